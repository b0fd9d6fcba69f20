import QtQuick

// One read-only cell of the parameter page's tables. Its implicit size sets the table's column width and
// row height, so the cells line up with the header cells above them.
Rectangle {
    property alias text: label.text
    property alias horizontalAlignment: label.horizontalAlignment
    property alias elide: label.elide

    color: "Transparent"
    border.width: 1
    border.color: "gray"
    z: -1

    Text {
        id: label
        anchors.fill: parent
        font.pixelSize: 12
        color: "black"
        verticalAlignment: Text.AlignVCenter
    }
}
