import QtQuick

// One header cell of the parameter page's tables: a thin grey frame with its title centred.
Rectangle {
    property alias text: title.text

    color: "Transparent"
    border.width: 1
    border.color: "gray"
    z: 7

    Text {
        id: title
        anchors.centerIn: parent
        font.pixelSize: 12
        color: "black"
    }
}
