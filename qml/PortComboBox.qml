import QtQuick
import QtQuick.Controls
import KORVAN.BackEnd 1.0

// The serial port choice of the device pages: the back end's port list, refreshed whenever the combo gains
// or loses the focus. A refresh that changes the list keeps the port the user chose (or shows none when it
// is gone), so "打开", whose press takes the focus and so refreshes, opens the port that was shown.
ComboBox {
    id: combo

    property string chosenPort  // the entry shown before the list last changed

    model: BackEndQML.portNameList
    enabled: !BackEndQML.portStatus

    onActiveFocusChanged: BackEndQML.refleshPort()
    onActivated: chosenPort = currentText
    onModelChanged: {
        if (chosenPort !== "")
            currentIndex = find(chosenPort)
        chosenPort = currentText
    }
    Component.onCompleted: chosenPort = currentText
}
