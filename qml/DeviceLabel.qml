import QtQuick

// A caption below a device tab's row: a 60 × 50 box whose text is centred both ways (a longer text spills
// out evenly on both sides).
Text {
    width: 60
    height: 50
    font.pixelSize: 12
    horizontalAlignment: Text.AlignHCenter
    verticalAlignment: Text.AlignVCenter
}
