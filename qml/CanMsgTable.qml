import QtQuick
import QtQuick.Controls
import Qt.labs.qmlmodels 1.0

// The framed table of counted CAN messages: a header of six columns over a table view of the counter model.
// The column widths are shares of the header's width; the count and interval cells are 7 pixels narrower
// than their headers.
Rectangle {
    id: canMsgTable

    property alias model: tableViewCanMsg.model

    border.width: 2
    border.color: "gray"
    color: "Transparent"

    Rectangle {
        id: headerCanMsg
        objectName: "headerCanMsg"
        width: 600
        height: 25
        color: "transparent"

        property real colWidth1: 0.17
        property real colWidth2: 0.07
        property real colWidth3: 0.05
        property real colWidth4: 0.43
        property real colWidth5: 0.12
        property real colWidth6: 1 - colWidth1 - colWidth2 - colWidth3 - colWidth4 - colWidth5

        Row {
            Repeater {
                model: [
                    { text: qsTr("ID"), share: headerCanMsg.colWidth1 },
                    { text: qsTr("IDE"), share: headerCanMsg.colWidth2 },
                    { text: qsTr("长度"), share: headerCanMsg.colWidth3 },
                    { text: qsTr("D0~D7"), share: headerCanMsg.colWidth4 },
                    { text: qsTr("计数"), share: headerCanMsg.colWidth5 },
                    { text: qsTr("间隔ms"), share: headerCanMsg.colWidth6 }
                ]
                delegate: Rectangle {
                    required property var modelData
                    required property int index
                    objectName: "headerCellCanMsg" + index
                    width: headerCanMsg.width * modelData.share
                    height: headerCanMsg.height
                    color: "transparent"
                    border.width: 1
                    border.color: "gray"

                    Text {
                        anchors.centerIn: parent
                        font.pixelSize: 12
                        color: "black"
                        text: parent.modelData.text
                    }
                }
            }
        }
    }

    // A cell that shows its text as plain text.
    component TextCell: Rectangle {
        id: textCell
        required property string display
        required property int column
        property alias horizontalAlignment: cellText.horizontalAlignment
        objectName: "cellCanMsg" + column
        implicitHeight: headerCanMsg.height
        color: "transparent"
        border.width: 1
        border.color: "gray"

        Text {
            id: cellText
            anchors.fill: parent
            // Right-aligned digits keep off the border; centred text stays on the cell's centre.
            anchors.rightMargin: horizontalAlignment === Text.AlignRight ? 2 : 0
            font.pixelSize: 12
            color: "black"
            text: textCell.display
            horizontalAlignment: Text.AlignHCenter
            verticalAlignment: Text.AlignVCenter
        }
    }

    // A cell whose text can be selected with the mouse (and so copied): the identifier and the data bytes.
    component SelectableCell: Rectangle {
        id: selectableCell
        required property string display
        required property int column
        objectName: "cellCanMsg" + column
        implicitHeight: headerCanMsg.height
        color: "transparent"
        border.width: 1
        border.color: cellInput.activeFocus ? "blue" : "gray"

        TextInput {
            id: cellInput
            anchors.fill: parent
            font.pixelSize: 12
            color: "black"
            readOnly: true
            selectByMouse: true
            text: selectableCell.display
            horizontalAlignment: TextInput.AlignHCenter
            verticalAlignment: TextInput.AlignVCenter
        }
    }

    TableView {
        id: tableViewCanMsg
        objectName: "tableViewCanMsg"
        anchors.top: headerCanMsg.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        z: -1

        ScrollBar.vertical: ScrollBar {
            parent: tableViewCanMsg
            anchors.top: parent.top
            anchors.bottom: parent.bottom
            anchors.right: parent.right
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

        delegate: DelegateChooser {
            DelegateChoice {
                column: 0
                SelectableCell {
                    implicitWidth: headerCanMsg.width * headerCanMsg.colWidth1
                }
            }
            DelegateChoice {
                column: 1
                TextCell {
                    implicitWidth: headerCanMsg.width * headerCanMsg.colWidth2
                }
            }
            DelegateChoice {
                column: 2
                TextCell {
                    implicitWidth: headerCanMsg.width * headerCanMsg.colWidth3
                }
            }
            DelegateChoice {
                column: 3
                SelectableCell {
                    implicitWidth: headerCanMsg.width * headerCanMsg.colWidth4
                }
            }
            DelegateChoice {
                column: 4
                TextCell {
                    implicitWidth: headerCanMsg.width * headerCanMsg.colWidth5 - 7
                    horizontalAlignment: Text.AlignRight
                }
            }
            DelegateChoice {
                column: 5
                TextCell {
                    implicitWidth: headerCanMsg.width * headerCanMsg.colWidth6 - 7
                    horizontalAlignment: Text.AlignRight
                }
            }
        }
    }
}
