import QtQuick
import QtQuick.Controls
import Qt.labs.qmlmodels 1.0

// The tab "用户参数": the shown user parameters of the workbook, with the value column editable in place.
// The model checks an edited value against the row's limits and keeps it or shows the old one again.
Page {
    id: paraRW
    objectName: "paraRW"
    clip: true

    Rectangle {
        id: rctUser
        objectName: "rctUser"
        width: 1280
        anchors.top: parent.top
        anchors.topMargin: 0
        anchors.left: parent.left
        anchors.bottom: parent.bottom
        color: "Transparent"
        border.width: 3
        border.color: "gray"
        z: 10

        Rectangle {
            id: headerUser
            objectName: "headerUser"
            anchors.left: parent.left
            anchors.top: parent.top
            width: parent.width
            height: 25
            color: "Transparent"
            z: 9

            // Fractions of the width; the description column takes what the others leave.
            property real colWidth1: 0.08
            property real colWidth2: 0.15
            property real colWidth3: 0.1
            property real colWidth4: 0.08
            property real colWidth5: 1 - colWidth3 * 3 - colWidth1 - colWidth2 - colWidth4

            Row {
                spacing: 0
                z: 8

                TableHeaderCell {
                    width: headerUser.width * headerUser.colWidth1
                    height: headerUser.height
                    text: qsTr("No")
                }
                TableHeaderCell {
                    width: headerUser.width * headerUser.colWidth2
                    height: headerUser.height
                    text: qsTr("参数名")
                }
                TableHeaderCell {
                    width: headerUser.width * headerUser.colWidth3
                    height: headerUser.height
                    text: qsTr("值")
                }
                TableHeaderCell {
                    width: headerUser.width * headerUser.colWidth3
                    height: headerUser.height
                    text: qsTr("下限")
                }
                TableHeaderCell {
                    width: headerUser.width * headerUser.colWidth3
                    height: headerUser.height
                    text: qsTr("上限")
                }
                TableHeaderCell {
                    width: headerUser.width * headerUser.colWidth4
                    height: headerUser.height
                    text: qsTr("单位")
                }
                TableHeaderCell {
                    width: headerUser.width * headerUser.colWidth5
                    height: headerUser.height
                    text: qsTr("描述")
                }
            }
        }

        TableView {
            id: tableViewUser
            objectName: "tableViewUser"
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.top: headerUser.bottom
            anchors.bottom: parent.bottom
            clip: true
            boundsBehavior: Flickable.StopAtBounds
            z: -1
            ScrollBar.vertical: TableScrollBar {}
            model: userParaTblModel

            delegate: DelegateChooser {
                DelegateChoice {
                    column: 0
                    TableTextCell {
                        implicitWidth: headerUser.width * headerUser.colWidth1
                        implicitHeight: headerUser.height
                        text: display
                        horizontalAlignment: Text.AlignHCenter
                    }
                }
                DelegateChoice {
                    column: 1
                    TableTextCell {
                        implicitWidth: headerUser.width * headerUser.colWidth2
                        implicitHeight: headerUser.height
                        text: display
                        horizontalAlignment: Text.AlignHCenter
                    }
                }
                DelegateChoice {
                    column: 2
                    Rectangle {
                        objectName: "valueCell"
                        implicitWidth: headerUser.width * headerUser.colWidth3
                        implicitHeight: headerUser.height
                        color: "Transparent"
                        border.width: 1
                        border.color: txtValue.activeFocus ? "blue" : "gray"
                        z: -1

                        TextInput {
                            id: txtValue
                            objectName: "txtValue"
                            anchors.fill: parent
                            text: display
                            font.pixelSize: 12
                            font.bold: true
                            color: "black"
                            horizontalAlignment: TextInput.AlignRight
                            verticalAlignment: TextInput.AlignVCenter
                            selectByMouse: true
                            validator: RegularExpressionValidator {
                                regularExpression: /^-?\d+\.?\d*$/
                            }
                            // Reported only for a finished number; the model checks the row's limits.
                            onEditingFinished: userParaTblModel.editVal(String(text), row)
                        }
                    }
                }
                DelegateChoice {
                    column: 3
                    TableTextCell {
                        implicitWidth: headerUser.width * headerUser.colWidth3
                        implicitHeight: headerUser.height
                        text: display
                        horizontalAlignment: Text.AlignRight
                    }
                }
                DelegateChoice {
                    column: 4
                    TableTextCell {
                        implicitWidth: headerUser.width * headerUser.colWidth3
                        implicitHeight: headerUser.height
                        text: display
                        horizontalAlignment: Text.AlignRight
                    }
                }
                DelegateChoice {
                    column: 5
                    TableTextCell {
                        implicitWidth: headerUser.width * headerUser.colWidth4
                        implicitHeight: headerUser.height
                        text: display
                        horizontalAlignment: Text.AlignHCenter
                    }
                }
                DelegateChoice {
                    column: 6
                    TableTextCell {
                        implicitWidth: headerUser.width * headerUser.colWidth5
                        implicitHeight: headerUser.height
                        text: display
                        horizontalAlignment: Text.AlignLeft
                    }
                }
            }
        }
    }
}
