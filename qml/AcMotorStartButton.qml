import QtQuick
import QtQuick.Controls
import KORVAN.AcMotorDebug 1.0

// "启动" of an AC motor mode page. It acts on the press with the state from before it (unchecked asks for a
// start, checked for a stop) and shows at once what that press asked for, whether or not the press ends in
// a click: released outside the button, the request is still sent.
//
// The button that sent the last request shows how it stands: "启动中…" or "停止中…" until the controller
// echoes it. Whenever the motor is asked to stop (a stop pressed on any mode page, a start taken back, not
// echoed or no longer held by the controller, a lost link), every start button shows stopped.
Button {
    id: startButton

    // True while this button sent the last start or stop request of the page.
    property bool ownsCommand: false
    readonly property int commandState: ownsCommand ? AcMotorDebugQML.amCmdState : AcMotorDebugQML.CmdDone

    signal commandSent()

    width: 100
    height: parent.height
    text: {
        switch (commandState) {
        case AcMotorDebugQML.CmdStartPending:
            return qsTr("启动中…")
        case AcMotorDebugQML.CmdStopPending:
        case AcMotorDebugQML.CmdStopNoAnswer:
        case AcMotorDebugQML.CmdStopUnconfirmed:
        case AcMotorDebugQML.CmdStopFailed:
            return qsTr("停止中…")
        default:
            return qsTr("启动")
        }
    }
    checkable: true

    onPressed: {
        var wasChecked = checked
        AcMotorDebugQML.acMotorStart(wasChecked)
        commandSent()
        checked = !wasChecked
    }
    // The click's own toggle would undo what the press already shows.
    onToggled: checked = !checked
    Connections {
        target: AcMotorDebugQML
        function onAmCmdStateChanged() {
            switch (AcMotorDebugQML.amCmdState) {
            case AcMotorDebugQML.CmdDone:
            case AcMotorDebugQML.CmdStartPending:
                break
            default:
                startButton.checked = false
            }
        }
    }
}
