import QtQuick
import QtQuick.Controls
import KORVAN.AcMotorDebug 1.0

// "启动" of an AC motor mode page. It acts on the press with the state from before it (unchecked asks for a
// start, checked for a stop) and shows at once what that press asked for, whether or not the press ends in
// a click: released outside the button, the request is still sent.
Button {
    width: 100
    height: parent.height
    text: qsTr("启动")
    checkable: true

    onPressed: {
        AcMotorDebugQML.acMotorStart(checked)
        checked = !checked
    }
    // The click's own toggle would undo what the press already shows.
    onToggled: checked = !checked
}
