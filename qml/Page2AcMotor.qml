import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Universal
import KORVAN.AcMotorDebug 1.0

// The AC motor page; its values and modes come with the motor debug page. Leaving it ends the debug cycle
// that the basic tab's "交流电机调试" started.
Page {
    id: pageAcMotor
    objectName: "pageAcMotor"
    width: 1280
    height: 800
    clip: true

    Button {
        id: buttonAcMotorBack
        objectName: "buttonAcMotorBack"
        width: 200
        text: qsTr("返回")
        onClicked: {
            AcMotorDebugQML.acMotorDebugDis()
            baseView.currentIndex = 0
        }
    }
}
