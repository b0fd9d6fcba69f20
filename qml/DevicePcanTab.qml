import QtQuick
import QtQuick.Controls
import KORVAN.BackEnd 1.0

// The tab "PCAN": a PCAN-USB adapter. The channel passed is the index of the selected item (0 to 2), on
// opening and on closing alike; text typed into the channel field does not count.
Page {
    id: pagePcan
    objectName: "pagePcan"
    clip: true

    Row {
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.top: parent.top
        anchors.topMargin: 50
        height: 35
        spacing: 2

        DeviceLabel {
            height: parent.height
            text: qsTr("PCAN通道")
        }
        RateComboBox {
            id: comboBoxPCanChannel
            objectName: "comboBoxPCanChannel"
            width: 50
            height: parent.height
            font.pixelSize: 12
            lowest: 1
            highest: 3
            model: ["1", "2", "3"]
            currentIndex: 0
        }
        DeviceLabel {
            height: parent.height
            text: qsTr("CAN波特率")
        }
        RateComboBox {
            id: comboBoxPCanBaudrate
            objectName: "comboBoxPCanBaudrate"
            width: 100
            height: parent.height
            font.pixelSize: 12
            model: ["125000", "250000", "500000", "1000000"]
            currentIndex: 1
        }
        Button {
            objectName: "buttonOpenPcan"
            width: 100
            height: parent.height
            font.pixelSize: 12
            text: qsTr("打开")
            flat: false
            highlighted: BackEndQML.portStatus
            onClicked: BackEndQML.openPcan(comboBoxPCanBaudrate.rate(), comboBoxPCanChannel.currentIndex)
        }
        Button {
            objectName: "buttonBackPcan"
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
        text: qsTr("只支持PCAN-USB,需要安装PEAK-System_Driver-Setup驱动,安装驱动后请重启电脑")
    }
}
