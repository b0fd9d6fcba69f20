import QtQuick
import QtQuick.Controls
import Qt.labs.qmlmodels 1.0

// One of the four read-only tables (No, name, value, description) with its frame and fixed header. The
// instance names its parts: frame, header and table get the object names given here.
Rectangle {
    id: frame

    property alias model: table.model
    property alias headerName: header.objectName
    property alias tableName: table.objectName
    property string nameTitle  // header of the name column

    width: 424
    color: "Transparent"
    border.width: 3
    border.color: "gray"
    z: 10

    Rectangle {
        id: header
        anchors.left: parent.left
        anchors.top: parent.top
        width: parent.width
        height: 25
        color: "Transparent"
        z: 9

        property real colWidth1: 0.08
        property real colWidth2: 0.2
        property real colWidth3: 0.15
        property real colWidth4: 0.57

        Row {
            spacing: 0
            z: 8

            TableHeaderCell {
                width: header.width * header.colWidth1
                height: header.height
                text: qsTr("No")
            }
            TableHeaderCell {
                width: header.width * header.colWidth2
                height: header.height
                text: frame.nameTitle
            }
            TableHeaderCell {
                width: header.width * header.colWidth3
                height: header.height
                text: qsTr("值")
            }
            TableHeaderCell {
                width: header.width * header.colWidth4
                height: header.height
                text: qsTr("描述")
            }
        }
    }

    TableView {
        id: table
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: header.bottom
        anchors.bottom: parent.bottom
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        z: -1
        ScrollBar.vertical: TableScrollBar {}

        delegate: DelegateChooser {
            DelegateChoice {
                column: 0
                TableTextCell {
                    implicitWidth: header.width * header.colWidth1
                    implicitHeight: header.height
                    text: display
                    horizontalAlignment: Text.AlignHCenter
                }
            }
            DelegateChoice {
                column: 1
                TableTextCell {
                    implicitWidth: header.width * header.colWidth2
                    implicitHeight: header.height
                    text: display
                    horizontalAlignment: Text.AlignLeft
                    elide: Text.ElideMiddle
                }
            }
            DelegateChoice {
                column: 2
                TableTextCell {
                    implicitWidth: header.width * header.colWidth3
                    implicitHeight: header.height
                    text: display
                    horizontalAlignment: Text.AlignRight
                    elide: Text.ElideRight
                }
            }
            DelegateChoice {
                column: 3
                TableTextCell {
                    implicitWidth: header.width * header.colWidth4
                    implicitHeight: header.height
                    text: display
                    horizontalAlignment: Text.AlignLeft
                    elide: Text.ElideRight
                }
            }
        }
    }
}
