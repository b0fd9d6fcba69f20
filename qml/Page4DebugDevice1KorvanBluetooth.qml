import QtQuick 2.15
import QtQuick.Controls 2.5
import QtQuick.Controls.Universal 2.12
import QtQuick.Layouts 1.15
import KORVAN.BackEnd 1.0
import KORVAN.DeviceFinder 1.0
import KORVAN.DeviceHandler 1.0

// The tab "柯万蓝牙CAN盒" of the device page: the maker's Bluetooth CAN box, over its serial port (framed CAN
// mode) or over Bluetooth LE (search, pick, connect). The search and connection messages come from the
// Bluetooth objects; the link state from the back end. The mode cannot change while a link is open.
Page {
    id: pageKorvanBluetooth
    objectName: "pageKorvanBluetooth"
    clip: true

    property string errorMessage: DeviceFinderQML.error
    property string infoMessage: DeviceFinderQML.info
    property bool hasError: errorMessage !== ""
    property string errorMessage2: DeviceHandlerQML.error
    property string infoMessage2: DeviceHandlerQML.info
    property bool hasError2: errorMessage2 !== ""

    DevicePicture {
        x: 50
        y: 10
        source: "qrc:/png/korvanCanTool1.png"
    }
    DevicePicture {
        x: 600
        y: 10
        source: "qrc:/png/korvanCanTool2.png"
    }

    TabBar {
        id: barKorvanBTmode
        objectName: "barKorvanBTmode"
        anchors.left: parent.left
        anchors.right: parent.right
        y: 300
        height: 35
        enabled: !BackEndQML.portStatus
        currentIndex: viewKorvanBTmode.currentIndex
        background: Rectangle {
            color: "#eeeeee"
        }

        TabButton {
            objectName: "tabButtonSerialMode"
            height: barKorvanBTmode.height
            font.pixelSize: 12
            text: qsTr("串口模式")
        }
        TabButton {
            objectName: "tabButtonBluetoothMode"
            height: barKorvanBTmode.height
            font.pixelSize: 12
            text: qsTr("蓝牙模式")
        }
    }

    StackLayout {
        id: viewKorvanBTmode
        objectName: "viewKorvanBTmode"
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: barKorvanBTmode.bottom
        anchors.bottom: parent.bottom
        clip: true
        currentIndex: barKorvanBTmode.currentIndex

        Page {
            clip: true

            SerialOpenRow {
                portName: "comboBoxCOM"
                refreshName: "buttonReflsh"
                rateLabelName: "txtBdrate"
                baudName: "comboBoxBaudrate"
                openName: "buttonOpenCOM"
                backName: "buttonBackCOM"
                baudItems: ["9600", "115200", "230400", "460800"]
                baudIndex: 2
                onOpenClicked: function (port, baud) {
                    BackEndQML.openPort(port, baud)
                }
            }
        }

        Page {
            clip: true

            Row {
                anchors.horizontalCenter: parent.horizontalCenter
                anchors.top: parent.top
                anchors.topMargin: 50
                height: 35
                spacing: 2

                Button {
                    id: buttonBluetoothReflsh
                    objectName: "buttonBluetoothReflsh"
                    width: 95
                    height: parent.height
                    font.pixelSize: 12
                    text: qsTr("扫描蓝牙")
                    enabled: !DeviceFinderQML.scanning
                    onClicked: DeviceFinderQML.startSearch()
                }
                // Not editable: the back end finds the box by the entry exactly as the list gives it.
                ComboBox {
                    id: comboBoxBluetooth
                    objectName: "comboBoxBluetooth"
                    width: 300
                    height: parent.height
                    font.pixelSize: 12
                    model: DeviceFinderQML.devices
                    enabled: !BackEndQML.portStatus
                }
                Button {
                    id: buttonOpenBluetooth
                    objectName: "buttonOpenBluetooth"
                    width: 100
                    height: parent.height
                    font.pixelSize: 12
                    text: qsTr("连接蓝牙")
                    highlighted: BackEndQML.portStatus
                    onClicked: BackEndQML.openPortBlue(String(comboBoxBluetooth.currentText))
                }
                Button {
                    id: buttonCloseBluetooth
                    objectName: "buttonCloseBluetooth"
                    width: 100
                    height: parent.height
                    font.pixelSize: 12
                    text: qsTr("断开蓝牙")
                    onClicked: BackEndQML.closePortBlue(String(comboBoxBluetooth.currentText))
                }
                Button {
                    objectName: "buttonBackBluetooth"
                    width: 100
                    height: parent.height
                    text: qsTr("返回")
                    onClicked: baseView.currentIndex = 0
                }
                // The box ignores the test write unless a connection is ready; the handler then sends nothing.
                Button {
                    objectName: "buttonBluetoothTest"
                    width: 100
                    height: parent.height
                    text: qsTr("测试")
                    onClicked: DeviceHandlerQML.sendTest()
                }
            }

            Row {
                anchors.horizontalCenter: parent.horizontalCenter
                anchors.top: parent.top
                anchors.topMargin: 85
                height: 35

                Text {
                    id: txtBlueMsg
                    objectName: "txtBlueMsg"
                    width: 300
                    height: parent.height
                    font.pixelSize: 12
                    horizontalAlignment: Text.AlignHCenter
                    verticalAlignment: Text.AlignVCenter
                    text: hasError ? errorMessage : infoMessage
                    color: hasError ? "red" : "black"
                }
                Text {
                    id: txtBlueMsg2
                    objectName: "txtBlueMsg2"
                    width: 300
                    height: parent.height
                    font.pixelSize: 12
                    horizontalAlignment: Text.AlignHCenter
                    verticalAlignment: Text.AlignVCenter
                    text: hasError2 ? errorMessage2 : infoMessage2
                    color: hasError2 ? "red" : "black"
                }
            }
        }
    }
}
