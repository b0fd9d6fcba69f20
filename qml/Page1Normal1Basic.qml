import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Universal
import KORVAN.BackEnd 1.0
import KORVAN.AcMotorDebug 1.0
import KORVAN.ErrorCodeParser 1.0

// The basic tab of the overview page: firmware file and write, CAN log folder, device series, the
// controller's status codes, its console text, the CAN message counters and the way into AC motor debugging.
Page {
    id: pageNormalBasic
    objectName: "pageNormalBasic"
    width: 1280
    height: 800
    title: ""

    property alias svMsglog: svMsglog

    // The description of a warning or fault code, or a note that the error table does not know it.
    function codeToolTipText(code) {
        if (ErrorCodeParserQML.containsCode(code))
            return ErrorCodeParserQML.getFullErrorCodeInfo(code)
        return ["未定义故障", "故障代码: " + code, "该故障码未在数据库中定义"].join("\n")
    }

    Row {
        id: row1
        objectName: "row1"
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.topMargin: 5
        height: 35
        spacing: 5

        TextField {
            id: txtFldBinFileName
            objectName: "txtFldBinFileName"
            width: row1.width - 100 - 150 - 6 * 55 - 100 - 5 * 9
            height: row1.height
            font.pixelSize: 12
            readOnly: true
            text: BackEndQML.appFilePath
            placeholderText: qsTr("点击选择写入文件")
            onPressed: fileDialogApp.open()
        }
        Button {
            id: buttonDownload
            objectName: "buttonDownload"
            width: 100
            height: row1.height
            font.pixelSize: 12
            text: qsTr("烧写程序")
            enabled: BackEndQML.portStatus && txtFldBinFileName.text !== "" && !autoParaRead
            onClicked: BackEndQML.writeFile(String(txtFldBinFileName.text))
        }
        Button {
            id: buttonOpenCanLog
            objectName: "buttonOpenCanLog"
            width: 100
            height: row1.height
            font.pixelSize: 12
            text: qsTr("CANlog")
            onClicked: BackEndQML.openAscLogDir()
        }
        ComboBox {
            id: comboBoxProductSeries
            objectName: "comboBoxProductSeries"
            width: 150
            height: row1.height
            font.pixelSize: 12
            model: BackEndQML.deviceSeriesList
            // Only a pick by the user selects a series; a new list from the back end only replaces the items.
            onActivated: BackEndQML.selectDeviceSeries(currentIndex)
        }
        Text {
            id: textStateCodeP
            objectName: "textStateCodeP"
            width: 55
            height: row1.height
            font.pixelSize: 12
            text: qsTr("状态码：")
            horizontalAlignment: Text.AlignHCenter
            verticalAlignment: Text.AlignVCenter
        }
        Text {
            id: textStateCode
            objectName: "textStateCode"
            width: 55
            height: row1.height
            font.pixelSize: 12
            text: BackEndQML.stateCode
            horizontalAlignment: Text.AlignHCenter
            verticalAlignment: Text.AlignVCenter
        }
        Text {
            id: textWarnCodeP
            objectName: "textWarnCodeP"
            width: 55
            height: row1.height
            font.pixelSize: 12
            text: qsTr("报警码：")
            horizontalAlignment: Text.AlignHCenter
            verticalAlignment: Text.AlignVCenter
        }
        Item {
            id: itemWarnCode
            objectName: "itemWarnCode"
            width: 55
            height: row1.height

            Text {
                id: textWarnCode
                objectName: "textWarnCode"
                anchors.fill: parent
                font.pixelSize: 12
                text: BackEndQML.warnCode
                color: text === "0" ? "black" : "green"
                horizontalAlignment: Text.AlignHCenter
                verticalAlignment: Text.AlignVCenter
            }
            ToolTip {
                id: toolTipWarnCode
                objectName: "toolTipWarnCode"
                delay: 300
                visible: mouseAreaWarnCode.containsMouse && textWarnCode.text !== "0"
                text: pageNormalBasic.codeToolTipText(textWarnCode.text)
            }
            MouseArea {
                id: mouseAreaWarnCode
                objectName: "mouseAreaWarnCode"
                anchors.fill: parent
                hoverEnabled: true
            }
        }
        Text {
            id: textErrCodeP
            objectName: "textErrCodeP"
            width: 55
            height: row1.height
            font.pixelSize: 12
            text: qsTr("故障码：")
            horizontalAlignment: Text.AlignHCenter
            verticalAlignment: Text.AlignVCenter
        }
        Item {
            id: itemErrCode
            objectName: "itemErrCode"
            width: 55
            height: row1.height

            Text {
                id: textErrCode
                objectName: "textErrCode"
                anchors.fill: parent
                font.pixelSize: 12
                text: BackEndQML.errCode
                color: text === "0" ? "black" : "red"
                horizontalAlignment: Text.AlignHCenter
                verticalAlignment: Text.AlignVCenter
            }
            ToolTip {
                id: toolTipErrCode
                objectName: "toolTipErrCode"
                delay: 300
                visible: mouseAreaErrCode.containsMouse && textErrCode.text !== "0"
                text: pageNormalBasic.codeToolTipText(textErrCode.text)
            }
            MouseArea {
                id: mouseAreaErrCode
                objectName: "mouseAreaErrCode"
                anchors.fill: parent
                hoverEnabled: true
            }
        }
    }

    Text {
        id: textCtrlInfo
        objectName: "textCtrlInfo"
        x: 20
        anchors.top: row1.bottom
        anchors.topMargin: 20
        width: 58
        height: 26
        font.pixelSize: 12
        text: qsTr("控制器信息")
    }
    Button {
        id: buttonClearMsglog
        objectName: "buttonClearMsglog"
        anchors.top: row1.bottom
        anchors.topMargin: 18
        anchors.right: svMsglog.right
        width: 100
        height: 20
        font.pixelSize: 12
        text: qsTr("清除")
        onClicked: BackEndQML.qsRcdTxtRdClear()
    }
    Text {
        id: textCanMsg
        objectName: "textCanMsg"
        x: 660
        anchors.top: row1.bottom
        anchors.topMargin: 20
        width: 58
        height: 26
        font.pixelSize: 12
        text: qsTr("总线报文")
    }
    Button {
        id: buttonClearCanMsg
        objectName: "buttonClearCanMsg"
        anchors.top: row1.bottom
        anchors.topMargin: 18
        anchors.right: rctCanMsg.right
        width: 100
        height: 20
        font.pixelSize: 12
        text: qsTr("清除")
        onClicked: tableModelCanMsg.clear()
    }

    ScrollView {
        id: svMsglog
        objectName: "svMsglog"
        x: 20
        anchors.top: row1.bottom
        anchors.topMargin: 40
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 60
        width: 600
        clip: true

        ScrollBar.vertical: ScrollBar {
            parent: svMsglog
            anchors.top: parent.top
            anchors.bottom: parent.bottom
            anchors.right: parent.right
            anchors.rightMargin: 2
            policy: ScrollBar.AlwaysOn
        }

        TextArea {
            id: textAreaMsglog
            objectName: "textAreaMsglog"
            font.pixelSize: 12
            wrapMode: TextEdit.Wrap
            placeholderText: qsTr("无记录")
            text: BackEndQML.qsRcdTxt
            selectByMouse: true
            selectByKeyboard: true
            readOnly: true
            cursorPosition: length - 1
            // Keys go to the controller's console; the text itself only shows what the controller prints.
            Keys.onPressed: function (event) {
                BackEndQML.fctKeyPress(event.key)
                event.accepted = false
            }
        }
    }

    CanMsgTable {
        id: rctCanMsg
        objectName: "rctCanMsg"
        x: 660
        anchors.top: row1.bottom
        anchors.topMargin: 40
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 60
        width: 600
        z: 10
        model: tableModelCanMsg
    }

    Row {
        id: rowDebug
        objectName: "rowDebug"
        anchors.top: svMsglog.bottom
        anchors.topMargin: 20
        anchors.left: svMsglog.left
        anchors.right: rctCanMsg.right
        height: 30
        spacing: 10

        Button {
            id: buttonAcMotor
            objectName: "buttonAcMotor"
            width: 190
            height: rowDebug.height
            font.pixelSize: 12
            text: qsTr("交流电机调试")
            enabled: BackEndQML.portStatus
            onClicked: {
                baseView.currentIndex = 1
                AcMotorDebugQML.acMotorDebugEn()
            }
        }
        Button {
            id: buttonDcMotor
            objectName: "buttonDcMotor"
            width: 190
            height: rowDebug.height
            font.pixelSize: 12
            text: qsTr("直流电机调试")
            enabled: false
        }
        Button {
            id: buttonDcMotor3in1
            objectName: "buttonDcMotor3in1"
            width: 190
            height: rowDebug.height
            font.pixelSize: 12
            text: qsTr("3合1直流电机调试")
            enabled: false
        }
        Text {
            id: textDebugInfo2
            objectName: "textDebugInfo2"
            width: 100
            height: rowDebug.height
            font.pixelSize: 12
            text: BackEndQML.debugInfoA
            horizontalAlignment: Text.AlignHCenter
            verticalAlignment: Text.AlignVCenter
        }
        Text {
            id: textDebugInfo
            objectName: "textDebugInfo"
            width: 100
            height: rowDebug.height
            font.pixelSize: 12
            text: BackEndQML.debugInfo
            horizontalAlignment: Text.AlignHCenter
            verticalAlignment: Text.AlignVCenter
        }
    }
}
