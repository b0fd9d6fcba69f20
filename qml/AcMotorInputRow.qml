import QtQuick
import QtQuick.Controls

// A set-point input of an AC motor mode page: a label and a field whose validator bounds what may be sent.
Row {
    property alias label: labelText.text
    property alias field: field
    property alias fieldName: field.objectName
    property alias validator: field.validator
    property alias placeholderText: field.placeholderText
    property int fontSize: 14

    // True while the field holds a number that its validator accepts in full; only then may it be sent.
    readonly property bool ready: field.acceptableInput

    // The number in the plain form the debug object reads: the validator lets group separators, a plus
    // sign or an exponent through ("1,000", "+5", "1e3"), which would otherwise reach the motor as 0.
    function plainText() {
        return String(Number.fromLocaleString(Qt.locale(field.validator.locale), field.text))
    }

    anchors.horizontalCenter: parent.horizontalCenter
    anchors.top: parent.top
    spacing: 10

    Text {
        id: labelText
        height: parent.height
        font.pixelSize: 14
        horizontalAlignment: Text.AlignLeft
        verticalAlignment: Text.AlignVCenter
    }
    TextField {
        id: field
        width: 100
        height: parent.height
        font.pixelSize: fontSize
        selectByMouse: true
    }
}
