import QtQuick 2.15
import QtQuick.Controls 2.5
import QtQuick.Controls.Universal 2.12
import QtQuick.Layouts 1.15
import KORVAN.BackEnd 1.0

// The debug device page: one tab per kind of adapter or CAN box, each handing the user's choices to the back
// end's opening slot. Every slot is a toggle, so "打开" closes the link while one is open; the tab bar is
// locked meanwhile, so the link is closed through the tab that opened it. Leaving the page keeps the link.
Page {
    id: pagedebugDevice
    objectName: "pagedebugDevice"
    width: 1280
    height: 800
    clip: true

    TabBar {
        id: barDebugDevice
        objectName: "barDebugDevice"
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        height: 35
        enabled: !BackEndQML.portStatus
        currentIndex: swipeViewDebugDevice.currentIndex
        background: Rectangle {
            color: "#eeeeee"
        }

        Repeater {
            model: [qsTr("柯万蓝牙CAN盒"), qsTr("柯万CAN盒"), qsTr("灰匣"), qsTr("若比特CAN盒"), qsTr("泓岳CAN盒"),
                    qsTr("PCAN")]
            TabButton {
                height: barDebugDevice.height
                font.pixelSize: 12
                text: modelData
            }
        }
    }

    StackLayout {
        id: swipeViewDebugDevice
        objectName: "swipeViewDebugDevice"
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: barDebugDevice.bottom
        anchors.bottom: parent.bottom
        clip: true
        currentIndex: barDebugDevice.currentIndex

        Page4DebugDevice1KorvanBluetooth {}

        Page {
            objectName: "pageKorvanCan"
            clip: true

            SerialOpenRow {
                portName: "comboBoxCOM1"
                baudName: "comboBoxBaudrate1"
                openName: "buttonOpenCOM1"
                refreshName: "buttonReflsh1"
                backName: "buttonBackCOM1"
                baudItems: ["9600", "115200", "230400", "460800"]
                baudIndex: 2
                onOpenClicked: function (port, baud) {
                    BackEndQML.openPort1(port, baud)
                }
            }
            DeviceLabel {
                x: 550
                y: 100
                text: qsTr("带屏幕CAN盒")
            }
            DevicePicture {
                x: 50
                y: 150
                source: "qrc:/png/korvanCanTool1.png"
            }
            DevicePicture {
                x: 600
                y: 150
                source: "qrc:/png/korvanCanTool2.png"
            }
            DeviceLabel {
                x: 550
                y: 440
                text: qsTr("普通CAN盒")
            }
            DevicePicture {
                x: 350
                y: 450
                source: "qrc:/png/korvanCanTool3.png"
            }
        }

        Page {
            objectName: "pageHxa"
            clip: true

            SerialOpenRow {
                portName: "comboBoxCOM2"
                baudName: "comboBoxBaudrate2"
                openName: "buttonOpenCOM2"
                refreshName: "buttonReflsh2"
                backName: "buttonBackCOM2"
                baudItems: ["115200", "230400"]
                baudIndex: 0
                onOpenClicked: function (port, baud) {
                    BackEndQML.openPort2(port, baud)
                }
            }
            DeviceLabel {
                x: 550
                y: 150
                text: qsTr("灰匣")
            }
            DevicePicture {
                x: 350
                y: 200
                source: "qrc:/png/HXA.png"
            }
        }

        Page {
            objectName: "pageLbt"
            clip: true

            SerialOpenRow {
                portName: "comboBoxCOM3"
                baudName: "comboBoxBaudrate3"
                openName: "buttonOpenCOM3"
                refreshName: "buttonReflsh3"
                backName: "buttonBackCOM3"
                baudItems: ["115200", "250000"]
                baudIndex: 1
                onOpenClicked: function (port, baud) {
                    BackEndQML.openPort3(port, baud)
                }
            }
            DeviceLabel {
                x: 550
                y: 150
                text: qsTr("若比特CAN盒")
            }
            DevicePicture {
                x: 350
                y: 200
                source: "qrc:/png/LBT.png"
            }
        }

        DeviceZlgCanTab {}
        DevicePcanTab {}
    }
}
