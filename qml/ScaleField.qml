import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import KORVAN.CanSignalCapture 1.0

// A mid or amp field of a signal slot: a real number, edited by typing, by the Up and Down keys (one unit of
// its last decimal) and by the wheel (the slot decides the step). Disabled while automatic scaling runs.
TextField {
    id: field

    // A value the user typed or stepped to.
    signal committed(real value)
    // The wheel turned away from the user (up) or towards the user.
    signal wheelTurned(bool up)

    // One unit of the last decimal shown, up (dir 1) or down (dir -1); no lower bound. Nothing happens while
    // the field is disabled or its text is not a number.
    function stepValue(dir) {
        if (!enabled)
            return
        var value = parseFloat(text)
        if (isNaN(value))
            return
        var dot = text.indexOf(".")
        var decimals = Math.min(dot < 0 ? 0 : text.length - dot - 1, 20)
        value += dir * Math.pow(10, -decimals)
        text = value.toFixed(decimals)
        committed(Number(text))
    }

    Layout.preferredWidth: 60
    Layout.fillHeight: true
    font.pixelSize: 8
    horizontalAlignment: TextInput.AlignRight
    enabled: !CanSignalCaptureQML.autoScaleY
    // A point as the decimal separator whatever the system's language, as the numbers are shown.
    validator: DoubleValidator { locale: "C" }

    onEditingFinished: committed(parseFloat(text))
    Keys.onUpPressed: stepValue(1)
    Keys.onDownPressed: stepValue(-1)

    MouseArea {
        anchors.fill: parent
        acceptedButtons: Qt.NoButton
        enabled: field.enabled
        onWheel: wheel => field.wheelTurned(wheel.angleDelta.y >= 0)
    }
}
