import QtQuick
import QtQuick.Controls

// The vertical scroll bar of the parameter page's tables.
ScrollBar {
    anchors.right: parent.right
    anchors.rightMargin: 0
    background: Rectangle {
        color: "darkgray"
    }
    contentItem: Rectangle {
        implicitWidth: 6
        implicitHeight: 30
        radius: 3
        color: "gray"
    }
}
