import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import KORVAN.BackEnd 1.0

// One debug mode of the AC motor page: its inputs (declared by the instance) and the row of "设置" and
// "启动". "设置" is enabled only while a link is open and every input holds a number its validator accepts
// in full, so no half-typed or out-of-range set-point reaches the motor. The stack that holds the mode pages
// keeps in `commandMode` the index of the page whose "启动" sent the last start or stop request.
Page {
    id: modePage

    property bool inputsReady: true
    property alias setButtonName: setButton.objectName
    property alias startButtonName: startButton.objectName

    signal setClicked()

    clip: true

    Row {
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 80
        height: 40
        spacing: 50

        Button {
            id: setButton
            width: 100
            height: parent.height
            text: qsTr("设置")
            enabled: BackEndQML.portStatus && modePage.inputsReady
            onClicked: modePage.setClicked()
        }
        AcMotorStartButton {
            id: startButton
            enabled: BackEndQML.portStatus
            ownsCommand: modePage.StackLayout.layout !== null
                         && modePage.StackLayout.layout.commandMode === modePage.StackLayout.index
            onCommandSent: modePage.StackLayout.layout.commandMode = modePage.StackLayout.index
        }
    }
}
