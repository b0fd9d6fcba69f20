import QtQuick
import QtQuick.Controls
import KORVAN.BackEnd 1.0

// The control row of a serial device tab: port, refresh, baud rate, "打开" (a toggle: it closes the link
// while one is open) and "返回". The instance names the controls and makes the open call.
Row {
    id: row

    property alias portName: portCombo.objectName
    property alias refreshName: refreshButton.objectName
    property alias rateLabelName: rateLabel.objectName
    property alias baudName: baudCombo.objectName
    property alias openName: openButton.objectName
    property alias backName: backButton.objectName
    property alias baudItems: baudCombo.model
    property alias baudIndex: baudCombo.currentIndex

    signal openClicked(string port, int baud)

    anchors.horizontalCenter: parent.horizontalCenter
    anchors.top: parent.top
    anchors.topMargin: 50
    height: 35
    spacing: 2

    PortComboBox {
        id: portCombo
        width: 300
        height: parent.height
        font.pixelSize: 12
    }
    Button {
        id: refreshButton
        width: 95
        height: parent.height
        font.pixelSize: 12
        text: qsTr("刷新串口")
        onClicked: BackEndQML.refleshPort()
    }
    Text {
        id: rateLabel
        width: 60
        height: parent.height
        font.pixelSize: 12
        text: qsTr("波特率")
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
    }
    RateComboBox {
        id: baudCombo
        width: 100
        height: parent.height
        font.pixelSize: 12
        // The rate goes to the serial port at once, open or not, when the user leaves the field.
        onActiveFocusChanged: {
            if (!activeFocus)
                BackEndQML.setPortBaudrate(rate())
        }
    }
    Button {
        id: openButton
        width: 100
        height: parent.height
        font.pixelSize: 12
        text: qsTr("打开")
        flat: false
        highlighted: BackEndQML.portStatus
        onClicked: row.openClicked(portCombo.currentText, baudCombo.rate())
    }
    Button {
        id: backButton
        width: 100
        height: parent.height
        text: qsTr("返回")
        onClicked: baseView.currentIndex = 0
    }
}
