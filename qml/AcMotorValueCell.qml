import QtQuick

// One live value of the AC motor page: its label and the text the debug object formats.
Row {
    property alias label: labelText.text
    property alias value: valueText.text
    property alias valueName: valueText.objectName

    width: 200
    height: 35

    Text {
        id: labelText
        width: 120
        height: parent.height
        font.pixelSize: 12
        color: "black"
        verticalAlignment: Text.AlignVCenter
    }
    Text {
        id: valueText
        width: 50
        height: parent.height
        font.pixelSize: 12
        color: "black"
        horizontalAlignment: Text.AlignRight
        verticalAlignment: Text.AlignVCenter
    }
}
