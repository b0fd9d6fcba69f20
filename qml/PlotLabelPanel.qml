import QtQuick

// The label panel of one plot row: its four signal slots, each with its colour, signal, scale and the two
// cursor read-outs.
Rectangle {
    id: panel
    objectName: "labelPanel" + plotIndex

    property int plotIndex: 0
    // The waveform window, for its number formats.
    property var waveWindow: null

    // A wheel over a read-out asks the window to scroll the plot list by one row (rows < 0: up).
    signal scrollRequested(int rows)

    color: "#fafafa"
    border.color: "#888888"
    border.width: 2

    Column {
        anchors.fill: parent
        anchors.margins: 1
        spacing: 0

        Repeater {
            model: 4
            PlotSlotRow {
                required property int index
                objectName: "slotRow" + index
                width: parent.width
                plotIndex: panel.plotIndex
                slotIdx: index
                waveWindow: panel.waveWindow
                onScrollRequested: rows => panel.scrollRequested(rows)
            }
        }
    }
}
