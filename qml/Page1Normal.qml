import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Universal
import QtQuick.Layouts
import KORVAN.BackEnd 1.0

// The overview page: the top bar with the link, the node address, the release download, the waveform window
// and the controller's identity, and below it the basic and the parameter tab.
Page {
    id: pageNormal
    objectName: "pageNormal"
    width: 1280
    height: 800

    // The model field reads "TYPE" until an identity read fills it; the user may overtype it.
    function downloadFiles() {
        productModel = buttonGetType.text !== "TYPE" ? buttonGetType.text : ""
        if (productModel !== "") {
            busyIndicator.open()
            BackEndQML.downloadFile(productModel)
        } else {
            console.log("Product model is empty, cannot proceed.")
        }
    }

    Rectangle {
        id: portSetts
        objectName: "portSetts"
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        height: 35
        color: "#eeeeee"

        Row {
            id: rowPortSetts
            objectName: "rowPortSetts"
            anchors.left: parent.left
            anchors.top: parent.top
            height: parent.height
            spacing: 2

            TextField {
                id: textFieldDebugDevice
                objectName: "textFieldDebugDevice"
                width: 250
                height: parent.height
                font.pixelSize: 12
                readOnly: true
                text: BackEndQML.debugDevice
                placeholderText: qsTr("请选择调试设备")
                onPressed: baseView.currentIndex = 3
            }
            Button {
                id: buttonLink
                objectName: "buttonLink"
                width: 100
                height: parent.height
                font.pixelSize: 12
                text: BackEndQML.portStatus ? qsTr("已连接") : qsTr("未连接")
                highlighted: BackEndQML.portStatus
                onClicked: BackEndQML.reLink()
            }
            Text {
                id: txtNodeId
                objectName: "txtNodeId"
                width: 60
                height: parent.height
                font.pixelSize: 12
                text: qsTr("从机地址")
                horizontalAlignment: Text.AlignHCenter
                verticalAlignment: Text.AlignVCenter
            }
            ComboBox {
                id: comboBoxNodeId
                objectName: "comboBoxNodeId"
                width: 60
                height: parent.height
                font.pixelSize: 12
                editable: true
                selectTextByMouse: true
                model: ["1", "2", "3", "4", "5", "6", "7", "8", "9", "0", "A"]
                currentIndex: 0
                // The address takes effect only when the focus leaves the combo.
                onActiveFocusChanged: {
                    if (!activeFocus)
                        BackEndQML.setNodeAddr(editText !== "" ? editText : currentText)
                }
            }
            Button {
                id: buttonDownloadFiles
                objectName: "buttonDownloadFiles"
                width: 80
                height: parent.height
                font.pixelSize: 12
                text: qsTr("获取固件")
                flat: false
                enabled: buttonGetType.text !== "TYPE"
                onClicked: pageNormal.downloadFiles()
            }
            Button {
                id: buttonWaveForm
                objectName: "buttonWaveForm"
                width: 80
                height: parent.height
                font.pixelSize: 12
                text: qsTr("波形")
                onClicked: {
                    waveFormWindow.show()
                    waveFormWindow.requestActivate()
                }
            }
            TextField {
                id: buttonGetType
                objectName: "buttonGetType"
                width: 200
                height: parent.height
                font.pixelSize: 12
                text: BackEndQML.type
                horizontalAlignment: TextInput.AlignHCenter
            }
            Button {
                id: buttonGetHV
                objectName: "buttonGetHV"
                width: 210
                height: parent.height
                font.pixelSize: 12
                text: BackEndQML.hwVer
                flat: false
                enabled: BackEndQML.portStatus
                onClicked: BackEndQML.getDevInfo()
            }
            Button {
                id: buttonGetSV
                objectName: "buttonGetSV"
                width: 210
                height: parent.height
                font.pixelSize: 12
                text: BackEndQML.softVer
                flat: false
                enabled: BackEndQML.portStatus
                onClicked: BackEndQML.getDevInfo()
            }
        }
    }

    TabBar {
        id: normalViewTabBar
        objectName: "normalViewTabBar"
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: portSetts.bottom
        height: 35
        currentIndex: normalView.currentIndex
        background: Rectangle {
            color: "#eeeeee"
        }

        TabButton {
            id: tabButtonBasic
            objectName: "tabButtonBasic"
            height: normalViewTabBar.height
            font.pixelSize: 14
            text: qsTr("常用功能")
        }
        TabButton {
            id: tabButtonPara
            objectName: "tabButtonPara"
            height: normalViewTabBar.height
            font.pixelSize: 14
            text: qsTr("参数设置")
        }
    }

    StackLayout {
        id: normalView
        objectName: "normalView"
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.top: normalViewTabBar.bottom
        currentIndex: normalViewTabBar.currentIndex

        Page1Normal1Basic {}
        Page1Normal2Para {}
    }
}
