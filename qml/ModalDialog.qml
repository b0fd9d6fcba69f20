import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Universal

// The shape that the main window's dialogs share: modal, centred in the window, a third of the window's
// width wide and a quarter of its width high (higher when its texts need it, never higher than the window),
// and closed only through its own buttons. Its title wraps inside it, and a note may stand under the title.
//
// Whenever it opens, the window that holds it comes in front of the program's other windows (the waveform
// window among them) and becomes active, so a failure or a question is never hidden behind another window.
// A dialog that is already open and now has a failure to tell comes in front again through present().
Dialog {
    id: dialog

    // A second message under the title, such as a link lost while the dialog showed a transfer; hidden while
    // empty, and gone when the dialog closes.
    property string note: ""
    // Open or opening, not closing: a text for the dialog now still reaches the user in it.
    property bool showing: false

    // Brings the dialog's window in front and opens the dialog; an open dialog stays as it is.
    function present() {
        raiseWindow()
        open()
    }

    function raiseWindow() {
        var shownIn = parent ? parent.Window.window : null
        if (shownIn) {
            shownIn.raise()
            shownIn.requestActivate()
        }
    }

    modal: true
    closePolicy: Popup.NoAutoClose
    x: (parent.width - width) / 2
    y: (parent.height - height) / 2
    implicitWidth: parent.width / 3
    implicitHeight: Math.min(parent.height, Math.max(parent.width / 4, contentHeight + topPadding + bottomPadding
        + (implicitHeaderHeight > 0 ? implicitHeaderHeight + spacing : 0)
        + (implicitFooterHeight > 0 ? implicitFooterHeight + spacing : 0)))

    onAboutToShow: {
        showing = true
        raiseWindow()
    }
    // A button ends the showing before the dialog's own handler runs (handlers declared here run before those
    // of the dialog that uses this type, and the button's signal comes before the dialog starts to close):
    // what that handler makes the program say is no longer for this dialog.
    onAccepted: showing = false
    onRejected: showing = false
    onAboutToHide: showing = false
    onClosed: note = ""

    // The style's header, with the title wrapped at the dialog's width instead of cut off, and the note.
    header: Column {
        objectName: "dialogHeader"
        topPadding: 18
        leftPadding: 24
        rightPadding: 24
        spacing: 10
        visible: dialog.title !== "" || dialog.note !== ""

        Label {
            objectName: "dialogTitle"
            width: parent.width - parent.leftPadding - parent.rightPadding
            text: dialog.title
            visible: text !== ""
            wrapMode: Text.Wrap
            font.pixelSize: 20
        }
        Label {
            objectName: "dialogNote"
            width: parent.width - parent.leftPadding - parent.rightPadding
            text: dialog.note
            visible: text !== ""
            wrapMode: Text.Wrap
            font.pixelSize: 14
        }
    }
}
