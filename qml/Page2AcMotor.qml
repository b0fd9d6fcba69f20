import QtQuick 2.15
import QtQuick.Controls 2.5
import QtQuick.Layouts 1.15
import QtQuick.Controls.Universal 2.12
import KORVAN.BackEnd 1.0
import KORVAN.AcMotorDebug 1.0
import KORVAN.ErrorCodeParser 1.0

// The AC motor debug page: the controller's live motor values, its warning and fault codes, and six debug
// modes whose set-points and start request go to the debug object. The basic tab's "交流电机调试" brings
// the page up and starts the debug cycle; "返回" is the one place that ends it.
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

    Row {
        id: rowTitle
        anchors.top: parent.top
        anchors.topMargin: 20
        anchors.left: parent.left
        anchors.leftMargin: 600

        Text {
            text: qsTr("交流电机调试")
            font.pixelSize: 21
            color: "black"
        }
    }

    Row {
        id: rowState2
        objectName: "rowState2"
        anchors.top: parent.top
        anchors.topMargin: 60
        anchors.left: parent.left
        anchors.leftMargin: 500
        height: 35
        spacing: 5

        Text {
            width: 70
            height: parent.height
            font.pixelSize: 14
            color: "black"
            verticalAlignment: Text.AlignVCenter
            text: qsTr("当前模式：")
        }
        Text {
            id: txtCurrentMode
            objectName: "txtCurrentMode"
            width: 100
            height: parent.height
            font.pixelSize: 14
            color: "black"
            verticalAlignment: Text.AlignVCenter
            text: AcMotorDebugQML.amCurrentMode
        }
        Text {
            width: 70
            height: parent.height
            font.pixelSize: 14
            color: "black"
            verticalAlignment: Text.AlignVCenter
            text: qsTr("报警码：")
        }
        AcMotorCodeCell {
            width: 50
            code: AcMotorDebugQML.amWarnCode
            alertColor: "green"
            textName: "txtWarnCode2"
            areaName: "mouseAreaWarn2"
            tooltipName: "warnCodeTooltip2"
        }
        Text {
            width: 70
            height: parent.height
            font.pixelSize: 14
            color: "black"
            verticalAlignment: Text.AlignVCenter
            text: qsTr("故障码：")
        }
        AcMotorCodeCell {
            width: 50
            code: AcMotorDebugQML.amErrCode
            alertColor: "red"
            textName: "txtErrCode2"
            areaName: "mouseAreaErr2"
            tooltipName: "errCodeTooltip2"
        }
    }

    Grid {
        id: grid1
        objectName: "grid1"
        anchors.top: rowState2.bottom
        anchors.topMargin: 70
        anchors.left: parent.left
        anchors.leftMargin: 40
        height: 250
        columns: 5
        rowSpacing: 20
        columnSpacing: 50

        AcMotorValueCell { label: qsTr("母线电压："); valueName: "txtVdc"; value: AcMotorDebugQML.amUdc }
        AcMotorValueCell { label: qsTr("母线电流："); valueName: "txtIdc"; value: AcMotorDebugQML.amIdEst }
        AcMotorValueCell { label: qsTr("相电流Imag（A）："); valueName: "txtImag"; value: AcMotorDebugQML.amImag }
        AcMotorValueCell { label: qsTr("相电压Umag（V）："); valueName: "txtUmag"; value: AcMotorDebugQML.amUmag }
        AcMotorValueCell { label: qsTr("油门模拟（%）："); valueName: "txtAcc"; value: AcMotorDebugQML.amAccPedal }
        AcMotorValueCell { label: qsTr("目标转速（rpm）："); valueName: "txtRpmRef"; value: AcMotorDebugQML.amReqSpeed }
        // The controller reports no target current.
        AcMotorValueCell { label: qsTr("目标电流（A）："); valueName: "txtIref"; value: "0" }
        AcMotorValueCell { label: qsTr("目标扭矩（Nm）："); valueName: "txtTorqueRef"; value: AcMotorDebugQML.amReqTorque }
        AcMotorValueCell { label: qsTr("D轴目标电流（A）："); valueName: "txtIdRef"; value: AcMotorDebugQML.amIdref }
        AcMotorValueCell { label: qsTr("Q轴目标电流（A）："); valueName: "txtIqRef"; value: AcMotorDebugQML.amIqref }
        AcMotorValueCell { label: qsTr("转速（rpm）："); valueName: "txtRpm"; value: AcMotorDebugQML.amActualSpeed }
        AcMotorValueCell { label: qsTr("电机角度（°）："); valueName: "txtAngle"; value: AcMotorDebugQML.amDangle }
        AcMotorValueCell { label: qsTr("输出扭矩（Nm）："); valueName: "txtTorque"; value: AcMotorDebugQML.amActualTorque }
        AcMotorValueCell { label: qsTr("D轴电流（A）："); valueName: "txtId"; value: AcMotorDebugQML.amIdfed }
        AcMotorValueCell { label: qsTr("Q轴电流（A）："); valueName: "txtIq"; value: AcMotorDebugQML.amIqfed }
        AcMotorValueCell { label: qsTr("码盘零位："); valueName: "txtAngleZero"; value: AcMotorDebugQML.amZeroAngle }
        AcMotorValueCell { label: qsTr("电机温度（℃）："); valueName: "txtTempMotor"; value: AcMotorDebugQML.amMotorTmp }
        AcMotorValueCell { label: qsTr("控制器温度（℃）："); valueName: "txtTempCtrlr"; value: AcMotorDebugQML.amMosTmp }
    }

    TabBar {
        id: barDebugMode
        objectName: "barDebugMode"
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: grid1.bottom
        anchors.topMargin: 20
        height: 35
        currentIndex: swipeViewDebugMode.currentIndex
        background: Rectangle {
            color: "#eeeeee"
        }

        Repeater {
            model: [qsTr("油门模式"), qsTr("速度模式"), qsTr("扭矩模式"), qsTr("角度自学习"), qsTr("码盘调整"),
                    qsTr("电流闭环")]
            TabButton {
                height: barDebugMode.height
                font.pixelSize: 12
                text: modelData
            }
        }
    }

    // The mode number of every call is the index of the page that holds the button.
    StackLayout {
        id: swipeViewDebugMode
        objectName: "swipeViewDebugMode"
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: barDebugMode.bottom
        anchors.bottom: parent.bottom
        clip: true
        currentIndex: barDebugMode.currentIndex

        property int commandMode: -1  // the page whose "启动" sent the last start or stop

        AcMotorModePage {
            objectName: "pageAcc"
            setButtonName: "btSetAcc"
            startButtonName: "btStartAcc"
            inputsReady: rowAcc.ready
            onSetClicked: AcMotorDebugQML.acMotorSetAcc(swipeViewDebugMode.currentIndex, rowAcc.plainText())

            AcMotorInputRow {
                id: rowAcc
                anchors.topMargin: 80
                height: 35
                label: qsTr("油门开度（%）")
                fieldName: "txtInAcc"
                placeholderText: qsTr("0~100")
                validator: IntValidator { bottom: 0; top: 100 }
            }
        }
        AcMotorModePage {
            objectName: "pageSpd"
            setButtonName: "btSetSpd"
            startButtonName: "btStartSpd"
            inputsReady: rowRpm.ready
            onSetClicked: AcMotorDebugQML.acMotorSetRpm(swipeViewDebugMode.currentIndex, rowRpm.plainText())

            AcMotorInputRow {
                id: rowRpm
                anchors.topMargin: 80
                height: 40
                label: qsTr("目标转速（rpm）")
                fieldName: "txtInRpm"
                validator: IntValidator { bottom: -20000; top: 20000 }
            }
        }
        AcMotorModePage {
            objectName: "pageTorque"
            setButtonName: "btSetNm"
            startButtonName: "btStartNm"
            inputsReady: rowTrq.ready
            onSetClicked: AcMotorDebugQML.acMotorSetTrq(swipeViewDebugMode.currentIndex, rowTrq.plainText())

            AcMotorInputRow {
                id: rowTrq
                anchors.topMargin: 80
                height: 40
                label: qsTr("目标扭矩（Nm）")
                fieldName: "txtInTrq"
                fontSize: 12
                validator: DoubleValidator { bottom: -20000; top: 20000 }
            }
        }
        AcMotorModePage {
            objectName: "pageAngleCal"
            setButtonName: "btSetAngleCal"
            startButtonName: "btStartAngleCal"
            onSetClicked: AcMotorDebugQML.acMotorSetMode(swipeViewDebugMode.currentIndex)
        }
        AcMotorModePage {
            objectName: "pageEncoderAdj"
            setButtonName: "btSetEncoderAdj"
            startButtonName: "btStartEncoderAdj"
            onSetClicked: AcMotorDebugQML.acMotorSetMode(swipeViewDebugMode.currentIndex)
        }
        AcMotorModePage {
            objectName: "pageCurloop"
            setButtonName: "btSetCurloop"
            startButtonName: "btStartCurloop"
            inputsReady: rowId.ready && rowIq.ready
            onSetClicked: AcMotorDebugQML.acMotorSetIdq(swipeViewDebugMode.currentIndex, rowId.plainText(),
                                                        rowIq.plainText())

            AcMotorInputRow {
                id: rowId
                anchors.topMargin: 60
                height: 40
                label: qsTr("D轴给定电流（A）")
                fieldName: "txtInId"
                validator: IntValidator { bottom: -5000; top: 5000 }
            }
            AcMotorInputRow {
                id: rowIq
                anchors.topMargin: 100
                height: 40
                label: qsTr("Q轴给定电流（A）")
                fieldName: "txtInIq"
                validator: IntValidator { bottom: -5000; top: 5000 }
            }
        }
    }

    // A start or stop that the controller did not echo within 2 s of the write that carried it, a start taken
    // back before any write carried it (a firmware write going first among the reasons) or no longer held by
    // the controller, beside the mode pages' button row
    // (centred, 250 wide, its middle 100 above the bottom), where no input row can be under it. "控制器无应答"
    // only when it answers nothing.
    Text {
        id: txtCmdNoAnswer
        objectName: "txtCmdNoAnswer"
        anchors.left: parent.horizontalCenter
        anchors.leftMargin: 145
        anchors.verticalCenter: parent.bottom
        anchors.verticalCenterOffset: -100
        font.pixelSize: 14
        color: "red"
        visible: text !== ""
        text: {
            switch (AcMotorDebugQML.amCmdState) {
            case AcMotorDebugQML.CmdStopNoAnswer:
                return qsTr("控制器无应答，停止指令将在通讯恢复后发送")
            case AcMotorDebugQML.CmdStopUnconfirmed:
                return qsTr("控制器未确认停止指令，正在重发")
            case AcMotorDebugQML.CmdStartDropped:
                return qsTr("控制器无应答，启动指令已取消")
            case AcMotorDebugQML.CmdStartNotSent:
                return qsTr("启动指令未能发出，已取消")
            case AcMotorDebugQML.CmdStartUnconfirmed:
                return qsTr("启动指令已发出但未获确认，已改发停止指令")
            case AcMotorDebugQML.CmdStartLost:
                return qsTr("控制器已不再保持启动（可能已重启），电机已停止")
            case AcMotorDebugQML.CmdStopFailed:
                return qsTr("控制器未确认停止指令，电机可能仍在运行")
            case AcMotorDebugQML.CmdStartYielded:
                return qsTr("固件写入优先，启动指令已取消")
            default:
                return ""
            }
        }
    }
}
