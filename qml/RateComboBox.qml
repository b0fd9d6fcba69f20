import QtQuick
import QtQuick.Controls

// An editable rate combo of the device pages (baud rate or CAN bit rate, in whole numbers).
ComboBox {
    property alias lowest: rateValidator.bottom
    property alias highest: rateValidator.top

    // The typed number when there is one, else the selected item's; a text that is no number gives 0,
    // which no link accepts.
    function rate() {
        var text = editText !== "" ? editText : currentText
        try {
            return Number.fromLocaleString(Qt.locale(rateValidator.locale), text)
        } catch (e) {
            return 0
        }
    }

    editable: true
    selectTextByMouse: true
    validator: IntValidator {
        id: rateValidator
        bottom: 480
        top: 5000000
    }
}
