import QtQuick
import QtQuick.Controls

// The shape that the main window's dialogs share: modal, centred in the window, a third of the window's
// width wide and a quarter of its width high, and closed only through its own buttons.
Dialog {
    modal: true
    closePolicy: Popup.NoAutoClose
    x: (parent.width - width) / 2
    y: (parent.height - height) / 2
    implicitWidth: parent.width / 3
    implicitHeight: parent.width / 4
}
