import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import KORVAN.BackEnd 1.0

// The main window until the full page set arrives: choose and open a link, read the controller's identity
// and watch its status codes.
ApplicationWindow {
    id: window
    visible: true
    width: 1280
    height: 800
    minimumWidth: 1280
    maximumWidth: 1280
    minimumHeight: 600
    maximumHeight: 800
    title: qsTr("Tarnwick")

    // Link kinds that go through a serial port, with the slot that opens and closes each.
    readonly property var linkKinds: [
        { text: qsTr("柯万CAN盒"), kind: 1 },
        { text: qsTr("柯万蓝牙CAN盒"), kind: 2 },
        { text: qsTr("灰匣"), kind: 4 },
        { text: qsTr("若比特CAN盒"), kind: 5 }
    ]

    function portNameOf(text) {
        return text.split(":")[0]
    }

    function toggleLink() {
        var name = portNameOf(portCombo.editText.length > 0 ? portCombo.editText : portCombo.currentText)
        var bd = parseInt(baudCombo.editText.length > 0 ? baudCombo.editText : baudCombo.currentText)
        if (isNaN(bd))
            bd = 115200
        var kind = linkKinds[linkCombo.currentIndex].kind
        console.log("link toggle", kind, name, bd)
        if (kind === 1)
            BackEndQML.openPort1(name, bd)
        else if (kind === 2)
            BackEndQML.openPort(name, bd)
        else if (kind === 4)
            BackEndQML.openPort2(name, bd)
        else if (kind === 5)
            BackEndQML.openPort3(name, bd)
    }

    function applyNodeAddr() {
        BackEndQML.setNodeAddr(nodeCombo.editText.length > 0 ? nodeCombo.editText : nodeCombo.currentText)
    }

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: 12
        spacing: 8

        RowLayout {
            spacing: 8
            Label { text: qsTr("端口") ; font.pixelSize: 12 }
            ComboBox {
                id: portCombo
                Layout.preferredWidth: 320
                editable: true
                enabled: !BackEndQML.portStatus
                model: BackEndQML.portNameList
                font.pixelSize: 12
            }
            Button {
                text: qsTr("刷新")
                enabled: !BackEndQML.portStatus
                font.pixelSize: 12
                onClicked: BackEndQML.refleshPort()
            }
            Label { text: qsTr("波特率"); font.pixelSize: 12 }
            ComboBox {
                id: baudCombo
                Layout.preferredWidth: 120
                editable: true
                enabled: !BackEndQML.portStatus
                model: ["9600", "19200", "38400", "57600", "115200", "230400", "460800"]
                currentIndex: 4
                font.pixelSize: 12
            }
            Label { text: qsTr("设备"); font.pixelSize: 12 }
            ComboBox {
                id: linkCombo
                Layout.preferredWidth: 160
                enabled: !BackEndQML.portStatus
                model: window.linkKinds
                textRole: "text"
                font.pixelSize: 12
            }
            Button {
                id: openButton
                text: BackEndQML.portStatus ? qsTr("关闭") : qsTr("打开")
                font.pixelSize: 12
                onClicked: window.toggleLink()
            }
        }

        RowLayout {
            spacing: 8
            Label { text: qsTr("节点"); font.pixelSize: 12 }
            ComboBox {
                id: nodeCombo
                Layout.preferredWidth: 80
                editable: true
                model: ["1", "2", "3", "4", "5", "6", "7", "8", "9"]
                font.pixelSize: 12
                onActivated: window.applyNodeAddr()
                onAccepted: window.applyNodeAddr()
                onActiveFocusChanged: if (!activeFocus) window.applyNodeAddr()
            }
            Button {
                text: qsTr("读取")
                enabled: BackEndQML.portStatus
                font.pixelSize: 12
                onClicked: BackEndQML.getDevInfo()
            }
            Button {
                text: qsTr("CAN 波形")
                font.pixelSize: 12
                enabled: typeof waveFormWindow !== "undefined" && waveFormWindow !== null
                onClicked: {
                    waveFormWindow.show()
                    waveFormWindow.requestActivate()
                }
            }
        }

        GridLayout {
            columns: 2
            columnSpacing: 16
            rowSpacing: 6
            Label { text: qsTr("连接状态"); font.pixelSize: 12 }
            Label { objectName: "portStatusLabel"; text: BackEndQML.portStatus ? qsTr("已连接") : qsTr("未连接"); font.pixelSize: 12 }
            Label { text: qsTr("连接设备"); font.pixelSize: 12 }
            Label { objectName: "debugDeviceLabel"; text: BackEndQML.debugDevice; font.pixelSize: 12 }
            Label { text: qsTr("软件版本"); font.pixelSize: 12 }
            Label { objectName: "softVerLabel"; text: BackEndQML.softVer; font.pixelSize: 12 }
            Label { text: qsTr("硬件版本"); font.pixelSize: 12 }
            Label { objectName: "hwVerLabel"; text: BackEndQML.hwVer; font.pixelSize: 12 }
            Label { text: qsTr("型号"); font.pixelSize: 12 }
            Label { objectName: "typeLabel"; text: BackEndQML.type; font.pixelSize: 12 }
            Label { text: qsTr("状态码"); font.pixelSize: 12 }
            Label { objectName: "stateCodeLabel"; text: BackEndQML.stateCode; font.pixelSize: 12 }
            Label { text: qsTr("警告码"); font.pixelSize: 12 }
            Label { objectName: "warnCodeLabel"; text: BackEndQML.warnCode; font.pixelSize: 12 }
            Label { text: qsTr("故障码"); font.pixelSize: 12 }
            Label { objectName: "errCodeLabel"; text: BackEndQML.errCode; font.pixelSize: 12 }
        }

        Item { Layout.fillHeight: true }
    }

    Connections {
        target: BackEndQML
        function onPortDisconnected() {
            disconnectedDialog.open()
        }
    }

    Dialog {
        id: disconnectedDialog
        modal: true
        closePolicy: Popup.NoAutoClose
        anchors.centerIn: parent
        width: window.width / 3
        height: window.width / 4
        title: qsTr("提示")
        standardButtons: Dialog.Ok
        Label {
            anchors.centerIn: parent
            text: qsTr("连接已断开")
            font.pixelSize: 12
        }
    }
}
