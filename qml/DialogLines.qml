import QtQuick

// The body of a dialog: its lines one under the other, each wrapped at the dialog's width, so no text runs
// past the dialog's border whatever its length or language.
Column {
    property var lines: []

    width: parent ? parent.width : 0
    spacing: 2

    Repeater {
        model: lines

        Text {
            required property string modelData
            width: parent.width
            text: modelData
            wrapMode: Text.Wrap
        }
    }
}
