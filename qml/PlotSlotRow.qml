import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import KORVAN.CanSignalCapture 1.0
import KORVAN.DbcManager 1.0

// One signal slot of a plot row: colour bar, signal selector, mid and amp fields and the values at the two
// cursors (or at the window's edges while a cursor is off).
RowLayout {
    id: slotRow

    property int plotIndex: 0
    property int slotIdx: 0
    property bool slotVisible: true
    property var waveWindow: null

    signal scrollRequested(int rows)

    readonly property string signalName: sigEdit.text
    readonly property color slotColour: ["#000000", "#8B4513", "#0000FF", "#006400"][slotIdx]

    height: 25
    spacing: 1

    // Reads this slot from the capture. The scale fields are filled at once as well, so a window opened
    // after the settings were applied shows the scale the traces are drawn with.
    function reload() {
        var slots = CanSignalCaptureQML.plotConfig(plotIndex).slots
        if (!slots || slotIdx >= slots.length)
            return
        var s = slots[slotIdx]
        sigEdit.text = s.name
        midEdit.text = waveWindow.fmtMid(s.mid)
        ampEdit.text = waveWindow.fmtAmp(s.amp)
        slotVisible = s.visible
    }

    function pickSignal(name) {
        sigEdit.text = name
        CanSignalCaptureQML.setPlotSignal(plotIndex, slotIdx, name)
        CanSignalCaptureQML.saveSettings()
        sigPopup.close()
    }

    // The value shown at one cursor (0 left, 1 right), or at the window's edge while that cursor is off.
    function readout(cursorIdx) {
        // Every cursor move bumps the tick, and new data announce the window: reading both here re-evaluates
        // the bindings that call this, also while the value comes from a cursor.
        void CanSignalCaptureQML.cursorTick
        void CanSignalCaptureQML.viewT0
        if (signalName === "")
            return ""
        var active = cursorIdx === 0 ? CanSignalCaptureQML.cursor1Active : CanSignalCaptureQML.cursor2Active
        var v = active ? CanSignalCaptureQML.cursorValue(signalName, cursorIdx)
                       : CanSignalCaptureQML.valueAt(signalName, cursorIdx === 0 ? CanSignalCaptureQML.viewT0
                                                                                 : CanSignalCaptureQML.viewT1)
        return v.toFixed(1)
    }

    Component.onCompleted: reload()

    Connections {
        target: CanSignalCaptureQML
        function onPlotsChanged() { slotRow.reload() }
    }

    Rectangle {
        objectName: "colourBar"
        Layout.preferredWidth: 8
        Layout.fillHeight: true
        color: slotRow.signalName === "" || !slotRow.slotVisible ? "#C0C0C0" : slotRow.slotColour

        MouseArea {
            id: colourMouse
            anchors.fill: parent
            acceptedButtons: Qt.LeftButton | Qt.RightButton
            hoverEnabled: true
            onClicked: mouse => {
                if (slotRow.signalName === "")
                    return
                if (mouse.button === Qt.RightButton) {
                    CanSignalCaptureQML.recalcMidAmp(slotRow.plotIndex, slotRow.slotIdx)
                    CanSignalCaptureQML.autoScaleY = false
                } else {
                    CanSignalCaptureQML.toggleSlotVisible(slotRow.plotIndex, slotRow.slotIdx)
                }
            }
        }
        ToolTip.visible: colourMouse.containsMouse
        ToolTip.text: qsTr("单击切换显示/隐藏, 右键计算幅值中点")
    }

    Item {
        id: sigContainer
        Layout.preferredWidth: 120
        Layout.fillHeight: true

        TextField {
            id: sigEdit
            objectName: "sigEdit"
            anchors.fill: parent
            font.pixelSize: 10
            selectByMouse: true
            placeholderText: qsTr("选择信号...")
            enabled: !CanSignalCaptureQML.running
            onTextEdited: {
                if (!sigPopup.opened)
                    sigPopup.open()
            }
            onActiveFocusChanged: {
                if (activeFocus) {
                    selectAll()
                    sigPopup.open()
                }
            }
            onEditingFinished: {
                if (text !== "") {
                    CanSignalCaptureQML.setPlotSignal(slotRow.plotIndex, slotRow.slotIdx, text)
                    CanSignalCaptureQML.saveSettings()
                }
            }
        }

        Popup {
            id: sigPopup
            objectName: "sigPopup"
            y: sigEdit.height
            width: sigEdit.width
            height: Math.min(Math.max(sigList.contentHeight, 30), 200)
            padding: 1
            closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside

            ListView {
                id: sigList
                objectName: "sigList"
                anchors.fill: parent
                clip: true
                ScrollBar.vertical: ScrollBar {}
                // Case-insensitive, anywhere in the key; an empty filter lists every signal.
                model: {
                    var names = DbcManagerQML.signalNames
                    var f = sigEdit.text.toLowerCase().trim()
                    if (f === "")
                        return names
                    return names.filter(name => name.toLowerCase().indexOf(f) >= 0)
                }
                delegate: ItemDelegate {
                    required property string modelData
                    width: sigList.width
                    height: 20
                    padding: 2
                    text: modelData
                    font.pixelSize: 10
                    onClicked: slotRow.pickSignal(modelData)
                }
            }
        }
    }

    ScaleField {
        id: midEdit
        objectName: "midEdit"
        text: "0"
        onCommitted: value => CanSignalCaptureQML.setPlotMid(slotRow.plotIndex, slotRow.slotIdx, value)
        // The wheel moves mid by 5 % of the amp shown beside it.
        onWheelTurned: up => {
            var amp = parseFloat(ampEdit.text)
            if (isNaN(amp) || amp === 0)
                amp = 1
            var mid = parseFloat(text)
            if (isNaN(mid))
                mid = 0
            mid += up ? amp * 0.05 : -amp * 0.05
            text = String(mid)
            CanSignalCaptureQML.setPlotMid(slotRow.plotIndex, slotRow.slotIdx, mid)
        }
    }

    ScaleField {
        id: ampEdit
        objectName: "ampEdit"
        text: "100"
        onCommitted: value => CanSignalCaptureQML.setPlotAmp(slotRow.plotIndex, slotRow.slotIdx, value)
        // The wheel changes amp by 10 %, never below 0.001.
        onWheelTurned: up => {
            var amp = parseFloat(text)
            if (isNaN(amp))
                amp = 1
            amp = Math.max(amp + (up ? amp * 0.1 : -amp * 0.1), 0.001)
            text = String(amp)
            CanSignalCaptureQML.setPlotAmp(slotRow.plotIndex, slotRow.slotIdx, amp)
        }
    }

    Repeater {
        model: 2
        TextField {
            required property int index
            objectName: index === 0 ? "leftReadout" : "rightReadout"
            Layout.preferredWidth: 60
            Layout.fillHeight: true
            font.pixelSize: 8
            horizontalAlignment: TextInput.AlignRight
            readOnly: true
            text: slotRow.readout(index)

            MouseArea {
                id: readoutMouse
                anchors.fill: parent
                acceptedButtons: Qt.NoButton
                hoverEnabled: true
                onWheel: wheel => slotRow.scrollRequested(wheel.angleDelta.y > 0 ? -1 : 1)
            }
            ToolTip.visible: readoutMouse.containsMouse
            ToolTip.text: qsTr("在此区域鼠标上下滚动窗口")
        }
    }
}
