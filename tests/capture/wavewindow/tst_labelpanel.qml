import QtQuick
import QtTest
import KORVAN.CanSignalCapture 1.0
import KORVAN.DbcManager 1.0

// The label panel of each plot row: colour bars, the signal selector, the mid and amp fields, the read-outs,
// and the plot list they sit in.
WaveWindowCase {
    name: "PlotLabelPanel"

    SignalSpy {
        id: plotsSpy
        target: CanSignalCaptureQML
        signalName: "plotsChanged"
    }

    function motorData() {
        for (var t = 0; t <= 10000; t += 100)
            waveRig.motor(t, 200 + t / 100, 40) // Speed from 100 to 150, Temp 0
        CanSignalCaptureQML.fitAllData()
    }

    function test_emptySlotIsGreyWithoutReadoutsAndIgnoresItsBar() {
        var bar = slotPart(0, 1, "colourBar")
        compare(String(bar.color), "#c0c0c0")
        compare(slotPart(0, 1, "leftReadout").text, "")
        compare(slotPart(0, 1, "rightReadout").text, "")
        plotsSpy.clear()
        mouseClick(bar, 4, 12, Qt.LeftButton)
        mouseClick(bar, 4, 12, Qt.RightButton)
        compare(plotsSpy.count, 0)
        compare(CanSignalCaptureQML.autoScaleY, true)
    }

    function test_colourBarTogglesTheSlotAndFitsItsScale() {
        motorData()
        CanSignalCaptureQML.setPlotSignal(2, 3, "Motor.Speed")
        var bar = slotPart(2, 3, "colourBar")
        compare(String(bar.color), "#006400")
        mouseClick(bar, 4, 12, Qt.LeftButton)
        compare(slotConfig(2, 3).visible, false)
        compare(String(bar.color), "#c0c0c0")
        mouseClick(bar, 4, 12, Qt.LeftButton)
        compare(slotConfig(2, 3).visible, true)
        compare(String(bar.color), "#006400")
        // Right: the rounded fit of the window's data; automatic scaling stops so it stays.
        mouseClick(bar, 4, 12, Qt.RightButton)
        compare(CanSignalCaptureQML.autoScaleY, false)
        compare(slotConfig(2, 3).mid, 125)
        compare(slotConfig(2, 3).amp, 27.5)
        compare(slotPart(2, 3, "midEdit").text, "125.0")
        compare(slotPart(2, 3, "ampEdit").text, "27.5")
        compare(slotPart(2, 3, "midEdit").enabled, true)
    }

    function test_signalPopupFilter_data() {
        return [
            { tag: "empty: every signal", filter: "", names: ["Flt.F", "Flt.N", "Motor.Speed", "Motor.Temp"] },
            { tag: "any case", filter: "SPEED", names: ["Motor.Speed"] },
            { tag: "anywhere in the key", filter: "t.n", names: ["Flt.N"] },
            { tag: "trimmed", filter: "  flt. ", names: ["Flt.F", "Flt.N"] },
            { tag: "no match", filter: "xyz", names: [] }
        ]
    }

    function test_signalPopupFilter(data) {
        var edit = slotPart(0, 0, "sigEdit")
        var list = slotPart(0, 0, "sigList")
        edit.forceActiveFocus()
        edit.text = data.filter
        compare(list.count, data.names.length)
        for (var i = 0; i < data.names.length; ++i)
            compare(list.model[i], data.names[i])
        findChild(slotRow(0, 0), "sigPopup").close()
    }

    function test_choosingASignalSetsTheSlotAndSaves() {
        waveRig.remove(waveRig.activeSettingsPath())
        var edit = slotPart(1, 2, "sigEdit")
        var popup = findChild(slotRow(1, 2), "sigPopup")
        mouseClick(edit)
        verify(popup.opened)
        compare(edit.selectedText, edit.text)
        keyClick("t")
        keyClick("e")
        keyClick("m")
        var list = slotPart(1, 2, "sigList")
        compare(list.count, 1)
        tryVerify(() => list.itemAtIndex(0) !== null)
        mouseClick(list.itemAtIndex(0))
        compare(slotConfig(1, 2).name, "Motor.Temp")
        compare(edit.text, "Motor.Temp")
        verify(!popup.opened)
        verify(waveRig.exists(waveRig.activeSettingsPath()))

        // A typed name is taken when editing ends.
        waveRig.remove(waveRig.activeSettingsPath())
        edit.forceActiveFocus()
        edit.selectAll()
        keyClick(Qt.Key_Delete)
        for (var c of "Flt.N")
            keyClick(c)
        keyClick(Qt.Key_Return)
        compare(slotConfig(1, 2).name, "Flt.N")
        verify(waveRig.exists(waveRig.activeSettingsPath()))

        popup.close()

        // While a capture runs the selector is locked.
        CanSignalCaptureQML.running = true
        compare(edit.enabled, false)
    }

    function test_scaleFieldsStepByWheelAndKeys() {
        CanSignalCaptureQML.autoScaleY = false
        CanSignalCaptureQML.setPlotSignal(0, 0, "Motor.Speed")
        CanSignalCaptureQML.setPlotMid(0, 0, 10)
        CanSignalCaptureQML.setPlotAmp(0, 0, 2)
        var mid = slotPart(0, 0, "midEdit")
        var amp = slotPart(0, 0, "ampEdit")
        compare(mid.text, "10.00")
        compare(amp.text, "2")

        // Wheel: mid by 5 % of the amp, amp by 10 %.
        mouseWheel(mid, 10, 10, 0, 120)
        fuzzyCompare(slotConfig(0, 0).mid, 10.1, 1e-9)
        mouseWheel(mid, 10, 10, 0, -120)
        mouseWheel(mid, 10, 10, 0, -120)
        fuzzyCompare(slotConfig(0, 0).mid, 9.9, 1e-9)
        mouseWheel(amp, 10, 10, 0, 120)
        fuzzyCompare(slotConfig(0, 0).amp, 2.2, 1e-9)
        CanSignalCaptureQML.setPlotAmp(0, 0, 0.001)
        mouseWheel(amp, 10, 10, 0, -120)
        compare(slotConfig(0, 0).amp, 0.001) // never below 0.001

        // Keys: one unit of the last decimal shown.
        mid.forceActiveFocus()
        mid.text = "1.25"
        keyClick(Qt.Key_Up)
        compare(slotConfig(0, 0).mid, 1.26)
        mid.text = "7"
        keyClick(Qt.Key_Down)
        compare(slotConfig(0, 0).mid, 6)
        amp.forceActiveFocus()
        amp.text = "0.5"
        keyClick(Qt.Key_Down)
        compare(slotConfig(0, 0).amp, 0.4)

        // Typing: the value is taken when editing ends.
        mid.forceActiveFocus()
        mid.selectAll()
        keyClick(Qt.Key_Delete)
        for (var c of "-3.5")
            keyClick(c)
        keyClick(Qt.Key_Return)
        compare(slotConfig(0, 0).mid, -3.5)

        // Automatic scaling owns the scale: the fields are locked.
        CanSignalCaptureQML.autoScaleY = true
        compare(mid.enabled, false)
        var before = slotConfig(0, 0).mid
        mouseWheel(mid, 10, 10, 0, 120)
        compare(slotConfig(0, 0).mid, before)
    }

    function test_readoutsShowValuesAtTheCursorsOrTheWindowEdges() {
        motorData()
        CanSignalCaptureQML.setPlotSignal(0, 0, "Motor.Speed")
        var left = slotPart(0, 0, "leftReadout")
        var right = slotPart(0, 0, "rightReadout")
        compare(left.text, "100.0")
        compare(right.text, "150.0")
        CanSignalCaptureQML.cursor1Active = true // a quarter in: 2500 ms
        compare(left.text, "112.5")
        CanSignalCaptureQML.cursor2Active = true // three quarters: 7500 ms
        compare(right.text, "137.5")
        CanSignalCaptureQML.setCursor(0, 5000)
        compare(left.text, "125.0")
        CanSignalCaptureQML.setCursor(1, 9960) // nearest sample: 10000
        compare(right.text, "150.0")
    }

    function test_readoutWheelScrollsOneRowAndHidesRowsOutOfView() {
        CanSignalCaptureQML.plotRowCount = 12
        var list = child("plotList")
        tryVerify(() => list.itemAtIndex(0) !== null)
        var readout = slotPart(0, 0, "leftReadout")
        mouseWheel(readout, 10, 10, 0, -120)
        compare(list.contentY, 152)
        mouseWheel(slotPart(1, 0, "rightReadout"), 10, 10, 0, 120) // row 1 is at the top now
        compare(list.contentY, 0)
        mouseWheel(readout, 10, 10, 0, 120)
        compare(list.contentY, 0) // never above the first row
        window.scrollRows(100)
        compare(list.contentY, list.contentHeight - list.height) // never past the last row
        window.refreshPlots()
        // Rows that the list keeps beyond its view (its cache) have their plot hidden.
        var firstShown = Math.floor(list.contentY / 152)
        var hidden = 0
        for (var row = 0; row < 12; ++row) {
            var item = list.itemAtIndex(row)
            if (item === null)
                continue
            compare(item.children[1].visible, row >= firstShown, "row " + row)
            hidden += row < firstShown ? 1 : 0
        }
        verify(hidden > 0)
    }

    function test_scaleFieldsShowTheScaleTheWindowOpensWith() {
        CanSignalCaptureQML.autoScaleY = false
        CanSignalCaptureQML.setPlotSignal(3, 1, "Flt.F")
        CanSignalCaptureQML.setPlotMid(3, 1, 0.05)
        CanSignalCaptureQML.setPlotAmp(3, 1, 0.1234)
        // A window made now, as start-up makes it after the settings were applied.
        var component = Qt.createComponent("qrc:/WaveFormWindow.qml")
        var other = component.createObject(null)
        other.show()
        waitForRendering(other.contentItem)
        var row = findChild(findChild(other.contentItem, "labelPanel3"), "slotRow1")
        compare(findChild(row, "sigEdit").text, "Flt.F")
        compare(findChild(row, "midEdit").text, "0.05000")
        compare(findChild(row, "ampEdit").text, "0.124")
        other.destroy()
        window.requestActivate()
    }
}
