import QtQuick
import QtQuick.Controls
import KORVAN.BackEnd 1.0

// The tab "泓岳CAN盒": a CAN adapter driven through "ControlCAN.dll". The device type passed is the index in
// the list below; the link adds 1 to make the adapter family's type number. The types marked
// "(NotSupport)" stay selectable and are passed like the others.
Page {
    id: pageZlgCan
    objectName: "pageZlgCan"
    clip: true

    Row {
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.top: parent.top
        anchors.topMargin: 50
        height: 35
        spacing: 2

        DeviceLabel {
            height: parent.height
            text: qsTr("设备类型")
        }
        ComboBox {
            id: comboBoxZlgDeviceType
            objectName: "comboBoxZlgDeviceType"
            width: 300
            height: parent.height
            font.pixelSize: 12
            selectTextByMouse: true
            currentIndex: 3
            model: ["ZCAN_PCI5121", "ZCAN_PCI9810", "ZCAN_USBCAN1", "ZCAN_USBCAN2", "ZCAN_PCI9820", "ZCAN_CAN232",
                "ZCAN_PCI5110", "ZCAN_CANLITE", "ZCAN_ISA9620", "ZCAN_ISA5420", "ZCAN_PC104CAN",
                "ZCAN_PYLONETUDP(NotSupport)", "ZCAN_PYLONETE(NotSupport)", "ZCAN_DNP9810", "ZCAN_PCI9840",
                "ZCAN_PC104CAN2", "ZCAN_PCI9820I", "ZCAN_PYLONETTCP(NotSupport)", "ZCAN_PCIE_9220",
                "ZCAN_PCI5010U", "ZCAN_USBCAN_E_U", "ZCAN_USBCAN_2E_U", "ZCAN_PCI5020U", "ZCAN_EG20T_CAN",
                "ZCAN_PCIE9221", "ZCAN_WIFICAN_TCP", "ZCAN_WIFICAN_UDP(NotSupport)", "ZCAN_PCIe9120",
                "ZCAN_PCIe9110", "ZCAN_PCIe9140", "ZCAN_USBCAN_4E_U(NotSupport)", "ZCAN_CANDTU_200UR(NotSupport)",
                "ZCAN_CANDTU_MINI(NotSupport)", "ZCAN_USBCAN_8E_U(NotSupport)", "ZCAN_CANREPLAY",
                "ZCAN_CANDTU_NET(NotSupport)", "ZCAN_CANDTU_100UR(NotSupport)", "ZCAN_PCIE_CANFD_100U",
                "ZCAN_PCIE_CANFD_200U", "ZCAN_PCIE_CANFD_400U", "ZCAN_USBCANFD_200U", "ZCAN_USBCANFD_100U",
                "ZCAN_USBCANFD_MINI", "ZCAN_CANFDCOM_100IE", "ZCAN_CANSCOPE", "ZCAN_CLOUD",
                "ZCAN_CANDTU_NET_400(NotSupport)", "ZCAN_CANFDNET_TCP", "ZCAN_CANFDNET_200U_TCP",
                "ZCAN_CANFDNET_UDP", "ZCAN_CANFDNET_200U_UDP(NotSupport)", "ZCAN_CANFDWIFI_TCP",
                "ZCAN_CANFDWIFI_100U_TCP", "ZCAN_CANFDWIFI_UDP(NotSupport)", "ZCAN_CANFDWIFI_100U_UDP(NotSupport)",
                "ZCAN_CANFDNET_400U_TCP", "ZCAN_CANFDNET_400U_UDP(NotSupport)", "ZCAN_CANFDBLUE_200U",
                "ZCAN_CANFDNET_100U_TCP", "ZCAN_CANFDNET_100U_UDP(NotSupport)", "ZCAN_CANFDNET_800U_TCP",
                "ZCAN_CANFDNET_800U_UDP(NotSupport)", "ZCAN_USBCANFD_800U", "ZCAN_PCIE_CANFD_100U_EX",
                "ZCAN_PCIE_CANFD_400U_EX", "ZCAN_PCIE_CANFD_200U_MINI", "ZCAN_PCIE_CANFD_200U_M2",
                "ZCAN_CANFDDTU_400_TCP", "ZCAN_CANFDDTU_400_UDP(NotSupport)", "ZCAN_CANFDWIFI_200U_TCP",
                "ZCAN_CANFDWIFI_200U_UDP(NotSupport)", "ZCAN_CANFDDTU_800ER_TCP",
                "ZCAN_CANFDDTU_800ER_UDP(NotSupport)", "ZCAN_CANFDDTU_800EWGR_TCP",
                "ZCAN_CANFDDTU_800EWGR_UDP(NotSupport)", "ZCAN_CANFDDTU_600EWGR_TCP",
                "ZCAN_CANFDDTU_600EWGR_UDP(NotSupport)"]
        }
        DeviceLabel {
            height: parent.height
            text: qsTr("CAN波特率")
        }
        RateComboBox {
            id: comboBoxCanBaudrate
            objectName: "comboBoxCanBaudrate"
            width: 100
            height: parent.height
            font.pixelSize: 12
            model: ["125000", "250000", "500000", "1000000"]
            currentIndex: 1
        }
        Button {
            objectName: "buttonOpenZlgCan"
            width: 100
            height: parent.height
            font.pixelSize: 12
            text: qsTr("打开")
            flat: false
            highlighted: BackEndQML.portStatus
            onClicked: BackEndQML.openZLGcan(comboBoxZlgDeviceType.currentIndex, comboBoxCanBaudrate.rate())
        }
        Button {
            objectName: "buttonBackZlgCan"
            width: 100
            height: parent.height
            text: qsTr("返回")
            onClicked: baseView.currentIndex = 0
        }
    }

    Text {
        anchors.horizontalCenter: parent.horizontalCenter
        y: 150
        font.pixelSize: 12
        text: qsTr("支持各兼容ZLG设备，注意替换ControlCAN.dll")
    }
}
