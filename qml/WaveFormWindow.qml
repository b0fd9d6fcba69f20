import QtQuick
import QtQuick.Controls
import QtQuick.Dialogs
import QtQuick.Layouts
import KORVAN.CanSignalCapture 1.0
import KORVAN.WaveFormPlot 1.0

// The CAN waveform window, created hidden at start-up and shown from the main window: capture and view
// controls, the .asc loading progress, the cursor times, and one row per plot (a label panel with the four
// signal slots beside the painted plot). Every value lives in the capture object; the window only shows it
// and hands every action on.
Window {
    id: root
    objectName: "waveFormWindow"
    title: qsTr("CAN 波形")
    width: 1280
    height: 800
    visible: false
    color: "#FFFFFF"
    flags: Qt.Window

    readonly property var slotColours: ["#000000", "#8B4513", "#0000FF", "#006400"]
    readonly property color emptySlotColour: "#C0C0C0"

    // The times that the header shows: each cursor's time while it is on, else the window's edge.
    readonly property real leftTimeMs: CanSignalCaptureQML.cursor1Active ? CanSignalCaptureQML.cursor1T
                                                                         : CanSignalCaptureQML.viewT0
    readonly property real rightTimeMs: CanSignalCaptureQML.cursor2Active ? CanSignalCaptureQML.cursor2T
                                                                          : CanSignalCaptureQML.viewT1

    // A mid value as shown: fewer decimals the larger it is, at least three significant digits below 0.1.
    function fmtMid(v) {
        if (v === 0)
            return "0"
        var a = Math.abs(v)
        var decimals
        if (a >= 1000)
            decimals = 0
        else if (a >= 100)
            decimals = 1
        else if (a >= 10)
            decimals = 2
        else if (a >= 1)
            decimals = 3
        else if (a >= 0.1)
            decimals = 4
        else
            decimals = 3 - Math.floor(Math.log10(a))
        // toFixed takes at most 100 decimals; nothing smaller is worth showing in a 60-pixel field.
        return v.toFixed(Math.min(decimals, 100))
    }

    // An amp value as shown: rounded up in magnitude to three significant digits, so the band shown is never
    // narrower than the band drawn.
    function fmtAmp(v) {
        if (v === 0)
            return "0"
        var a = Math.abs(v)
        var e = Math.floor(Math.log10(a))
        // Scale by an exact power of ten, and take a product within rounding noise of a whole number as that
        // number, so 0.123 stays 0.123 instead of creeping up to 0.124.
        var p = Math.pow(10, Math.abs(2 - e))
        var scaled = e <= 2 ? a * p : a / p
        var whole = Math.round(scaled)
        var n = Math.abs(scaled - whole) <= 1e-9 * scaled ? whole : Math.ceil(scaled)
        var r = e <= 2 ? n / p : n * p
        if (v < 0)
            r = -r
        var s = String(r)
        if (s.indexOf("e") >= 0)
            s = r.toFixed(Math.min(Math.max(0, 2 - e), 100))
        if (s.indexOf(".") >= 0) {
            s = s.replace(/0+$/, "")
            s = s.replace(/\.$/, "")
        }
        return s === "" ? "0" : s
    }

    // Shows and repaints the plots of the rows in view; rows scrolled away keep their plot hidden.
    function refreshPlots() {
        var rowH = CanSignalCaptureQML.plotHeight + 2
        var count = plotList.count
        var first = Math.max(0, Math.floor(plotList.contentY / rowH))
        var last = Math.min(count - 1, Math.ceil((plotList.contentY + plotList.height) / rowH))
        for (var i = 0; i < count; ++i) {
            var row = plotList.itemAtIndex(i)
            if (!row || row.children.length < 2)
                continue
            var plot = row.children[1]
            plot.visible = i >= first && i <= last
            if (plot.visible)
                plot.update()
        }
    }

    // One plot row up (rows < 0) or down, never past either end of the list.
    function scrollRows(rows) {
        var rowH = CanSignalCaptureQML.plotHeight + 2
        var maxY = Math.max(0, plotList.contentHeight - plotList.height)
        plotList.contentY = Math.min(Math.max(plotList.contentY + rows * rowH, 0), maxY)
    }

    WaveFormToolbar {
        id: toolbar
        anchors.top: parent.top
        anchors.left: parent.left
        anchors.right: parent.right
        onSettingsRequested: settingsDlg.open()
        onAscFileRequested: ascFileDialog.open()
    }

    Rectangle {
        id: ascProgressBar
        objectName: "ascProgressBar"
        anchors.top: toolbar.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        height: 20
        color: "#f0f0f0"
        z: 100
        visible: CanSignalCaptureQML.ascLoadProgress > 0 && CanSignalCaptureQML.ascLoadProgress < 100

        ProgressBar {
            anchors.fill: parent
            anchors.margins: 2
            from: 0
            to: 1
            value: CanSignalCaptureQML.ascLoadProgress / 100
        }
        Text {
            objectName: "ascProgressText"
            anchors.centerIn: parent
            text: qsTr("加载ASC... ") + CanSignalCaptureQML.ascLoadProgress + "%"
            font.pixelSize: 10
        }
    }

    Rectangle {
        id: labelHeader
        anchors.top: toolbar.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        height: 22
        border.color: "#cccccc"
        border.width: 1

        RowLayout {
            anchors.fill: parent
            anchors.margins: 2
            spacing: 1

            Item { Layout.preferredWidth: 8 }
            Repeater {
                model: [{ text: qsTr("信号"), width: 121 }, { text: qsTr("中点"), width: 60 },
                    { text: qsTr("幅值"), width: 60 }, { text: "L", width: 60 }, { text: "R", width: 60 }]
                Label {
                    required property var modelData
                    Layout.preferredWidth: modelData.width
                    text: modelData.text
                    font.pixelSize: 9
                    horizontalAlignment: Text.AlignHCenter
                }
            }
            Item { Layout.preferredWidth: 15 }
            Label {
                objectName: "leftTimeLabel"
                text: "L: " + (root.leftTimeMs / 1000).toFixed(3) + "s"
                font.pixelSize: 9
            }
            Item { Layout.fillWidth: true }
            Label {
                objectName: "spanLabel"
                text: "Δ:" + (Math.abs(root.rightTimeMs - root.leftTimeMs) / 1000).toFixed(3) + "s"
                font.pixelSize: 9
            }
            Item { Layout.fillWidth: true }
            Label {
                objectName: "rightTimeLabel"
                text: "R: " + (root.rightTimeMs / 1000).toFixed(3) + "s"
                font.pixelSize: 9
            }
        }
    }

    ScrollView {
        id: chartScrollView
        anchors.top: labelHeader.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        clip: true

        ListView {
            id: plotList
            objectName: "plotList"
            interactive: false
            spacing: 2
            model: CanSignalCaptureQML.plotRowCount

            delegate: Row {
                id: plotRow
                required property int index
                width: plotList.width
                height: CanSignalCaptureQML.plotHeight
                spacing: 2

                PlotLabelPanel {
                    width: 375
                    height: plotRow.height
                    plotIndex: plotRow.index
                    waveWindow: root
                    onScrollRequested: rows => root.scrollRows(rows)
                }
                WaveFormPlotQML {
                    objectName: "wavePlot" + plotRow.index
                    plotIndex: plotRow.index
                    width: plotRow.width - 377
                    height: plotRow.height
                    focus: true
                }
            }

            onContentYChanged: root.refreshPlots()
            onHeightChanged: root.refreshPlots()
            onWidthChanged: root.refreshPlots()
        }
    }

    WaveFormSettingsDialog {
        id: settingsDlg
    }

    FileDialog {
        id: ascFileDialog
        objectName: "ascFileDialog"
        title: qsTr("选择ASC文件")
        nameFilters: [qsTr("ASC Files (*.asc)"), qsTr("All Files (*.*)")]
        onAccepted: CanSignalCaptureQML.loadAscFile(selectedFile)
    }

    Connections {
        target: CanSignalCaptureQML
        // New data and cursor moves are always followed by windowChanged: one refresh each.
        function onWindowChanged() { root.refreshPlots() }
        function onPlotsChanged() { root.refreshPlots() }
    }
}
