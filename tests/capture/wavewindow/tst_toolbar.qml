import QtQuick
import QtTest
import KORVAN.CanSignalCapture 1.0

// The toolbar, the progress strip and the header of the waveform window.
WaveWindowCase {
    name: "WaveFormToolbar"

    SignalSpy {
        id: windowSpy
        target: CanSignalCaptureQML
        signalName: "windowChanged"
    }

    function test_startStopRunsTheCaptureAndCutsAFollowedWidth() {
        var run = child("runButton")
        CanSignalCaptureQML.displaySeconds = 1500
        compare(run.text, "启动")
        mouseClick(run)
        compare(CanSignalCaptureQML.running, true)
        compare(run.text, "停止")
        compare(CanSignalCaptureQML.displaySeconds, 1200)
        compare(child("settingsButton").enabled, false)
        compare(slotPart(0, 0, "sigEdit").enabled, false)
        mouseClick(run)
        compare(CanSignalCaptureQML.running, false)
        compare(run.text, "启动")

        // Offline there is nothing to start.
        mouseClick(child("realtimeSwitch"))
        compare(CanSignalCaptureQML.realtimeMode, false)
        compare(run.enabled, false)
        compare(child("loadAscButton").visible, true)
    }

    function typeInto(field, text) {
        field.forceActiveFocus()
        field.selectAll()
        keyClick(Qt.Key_Delete)
        for (var i = 0; i < text.length; ++i)
            keyClick(text[i])
        compare(field.text, text)
    }

    function test_widthFieldCommit_data() {
        return [
            { tag: "a number", text: "37", follow: true, seconds: 37 },
            { tag: "zero", text: "0", follow: false, seconds: 1 },
            { tag: "empty", text: "", follow: false, seconds: 1 },
            { tag: "above 1200 while following", text: "5000", follow: true, seconds: 1200 },
            { tag: "above 1200 otherwise", text: "5000", follow: false, seconds: 5000 }
        ]
    }

    function test_widthFieldCommit(data) {
        CanSignalCaptureQML.followLatest = data.follow
        var field = child("secInput")
        compare(field.validator.top, data.follow ? 1200 : 999999)
        typeInto(field, data.text)
        keyClick(Qt.Key_Return)
        compare(CanSignalCaptureQML.displaySeconds, data.seconds)
        compare(field.text, String(data.seconds))

        // Leaving the field commits as well.
        typeInto(field, "12")
        child("fitAllButton").forceActiveFocus()
        compare(CanSignalCaptureQML.displaySeconds, 12)
        compare(field.text, "12")
    }

    // Every width the field takes shows whole: its text fits between the field's paddings, unscrolled.
    function test_widthFieldShowsEveryWidthWhole_data() {
        return [
            { tag: "the widest it takes", seconds: 999999 },
            { tag: "six eights", seconds: 888888 },
            { tag: "six fours", seconds: 444444 },
            { tag: "a log of 3333 s fitted", seconds: 0 },
            { tag: "the widest while following", seconds: 1200 }
        ]
    }

    function test_widthFieldShowsEveryWidthWhole(data) {
        var field = child("secInput")
        if (data.seconds > 0) {
            CanSignalCaptureQML.followLatest = data.seconds <= 1200
            CanSignalCaptureQML.displaySeconds = data.seconds
        } else {
            waveRig.motor(0, 200, 40)
            waveRig.motor(3333330, 200, 40)
            mouseClick(child("fitAllButton"))
            compare(child("spanLabel").text, "Δ:3333.330s")
        }
        var text = String(CanSignalCaptureQML.displaySeconds)
        compare(field.text, text)
        for (var focused = 0; focused < 2; ++focused) {
            if (focused) {
                field.forceActiveFocus()
                field.cursorPosition = text.length // the cursor after the last digit takes room too
            }
            waitForRendering(field)
            var room = field.width - field.leftPadding - field.rightPadding
            verify(field.contentWidth + field.cursorRectangle.width <= room,
                   text + " takes " + field.contentWidth + " px in " + room)
            // Between the paddings: the first digit starts and the cursor after the last one ends inside.
            verify(field.positionToRectangle(0).x >= 0, "the first digit is scrolled out")
            var end = field.positionToRectangle(text.length)
            verify(end.x + end.width <= room, "the last digit is scrolled out")
        }
        child("fitAllButton").forceActiveFocus()
    }

    function test_textThatIsNoNumberCommitsOneSecond() {
        var toolbar = child("toolbar")
        var field = child("secInput")
        field.text = "abc" // past the validator, as a paste of anything would be
        toolbar.commit()
        compare(CanSignalCaptureQML.displaySeconds, 1)
    }

    function test_cursorButtonsWaitWhileALiveViewFollows() {
        var left = child("cursor1Button")
        var right = child("cursor2Button")
        compare(left.enabled, false)
        compare(right.enabled, false)
        CanSignalCaptureQML.followLatest = false
        compare(left.enabled, true)
        mouseClick(left)
        compare(CanSignalCaptureQML.cursor1Active, true)
        mouseClick(right)
        compare(CanSignalCaptureQML.cursor2Active, true)
        // Following again switches both cursors off, and the buttons show it.
        mouseClick(child("followLatestBtn"))
        compare(CanSignalCaptureQML.followLatest, true)
        compare(left.checked, false)
        compare(right.checked, false)
        compare(left.enabled, false)
        // Offline, following does not hold the cursors.
        CanSignalCaptureQML.realtimeMode = false
        compare(left.enabled, true)
        compare(child("followLatestBtn").enabled, false)
    }

    function test_togglesShowChangesMadeElsewhere() {
        var follow = child("followLatestBtn")
        var gaps = child("compressGapsBtn")
        var auto = child("autoAmpBtn")
        var realtime = child("realtimeSwitch")
        compare(follow.checked, true)
        CanSignalCaptureQML.panWindow(-1000) // leaves follow mode
        compare(follow.checked, false)
        mouseClick(follow)
        compare(CanSignalCaptureQML.followLatest, true)

        compare(gaps.checked, false)
        mouseClick(gaps)
        compare(CanSignalCaptureQML.compressGaps, true)
        CanSignalCaptureQML.compressGaps = false
        compare(gaps.checked, false)

        compare(auto.checked, true)
        compare(child("loadMidAmpButton").enabled, false)
        mouseClick(auto)
        compare(CanSignalCaptureQML.autoScaleY, false)
        compare(child("loadMidAmpButton").enabled, true)
        CanSignalCaptureQML.autoScaleY = true
        compare(auto.checked, true)

        CanSignalCaptureQML.realtimeMode = false
        compare(realtime.checked, false)
        mouseClick(realtime)
        compare(CanSignalCaptureQML.realtimeMode, true)

        var points = child("showPointsBox")
        mouseClick(points)
        compare(CanSignalCaptureQML.showPoints, false)
    }

    function test_panAndFitButtons() {
        for (var t = 0; t <= 100000; t += 1000)
            waveRig.motor(t, 200, 40)
        mouseClick(child("fitAllButton"))
        compare(CanSignalCaptureQML.followLatest, false)
        compare(CanSignalCaptureQML.viewT0, 0)
        compare(CanSignalCaptureQML.viewT1, 100000)
        compare(CanSignalCaptureQML.displaySeconds, 100)
        // A quarter of the window per click.
        mouseClick(child("panForwardButton"))
        compare(CanSignalCaptureQML.viewT0, 25000)
        mouseClick(child("panBackButton"))
        mouseClick(child("panBackButton"))
        compare(CanSignalCaptureQML.viewT0, -25000)
        compare(CanSignalCaptureQML.viewT1, 75000)
    }

    // The pan buttons move a quarter of the window shown, however wide the width field says it is: a log of
    // 60 s loaded while following with 1200 s shows as [0, 59.99 s], and one click back keeps most of it in
    // view. Panned on until the window lies left of the log's start, a width typed in gives a window that
    // runs forwards from 0, and a cursor switched on lands in it.
    function test_panStepsAreQuartersOfTheWindowShown() {
        CanSignalCaptureQML.followLatest = true
        CanSignalCaptureQML.displaySeconds = 1200
        waveRig.writeMotorLog("minute.asc", 6000)
        CanSignalCaptureQML.realtimeMode = false
        var dialog = child("ascFileDialog")
        dialog.selectedFile = waveRig.url("minute.asc")
        dialog.accepted()
        tryCompare(CanSignalCaptureQML, "ascLoadProgress", 100, 30000)
        compare(CanSignalCaptureQML.displaySeconds, 1200)
        compare(CanSignalCaptureQML.viewT0, 0)
        compare(CanSignalCaptureQML.viewT1, 59990)

        mouseClick(child("panBackButton"))
        compare(CanSignalCaptureQML.viewT0, -14997)
        compare(CanSignalCaptureQML.viewT1, 44993)
        mouseClick(child("panForwardButton"))
        compare(CanSignalCaptureQML.viewT0, 0)
        compare(CanSignalCaptureQML.viewT1, 59990)

        for (var i = 0; i < 5; ++i)
            mouseClick(child("panBackButton"))
        verify(CanSignalCaptureQML.viewT1 < 0, "right edge " + CanSignalCaptureQML.viewT1)
        typeInto(child("secInput"), "30")
        keyClick(Qt.Key_Return)
        compare(CanSignalCaptureQML.viewT0, 0)
        compare(CanSignalCaptureQML.viewT1, 30000)
        compare(child("leftTimeLabel").text, "L: 0.000s")
        compare(child("rightTimeLabel").text, "R: 30.000s")
        mouseClick(child("cursor1Button"))
        compare(CanSignalCaptureQML.cursor1T, 7500)
        compare(child("leftTimeLabel").text, "L: 7.500s")
    }

    function test_loadMidAmpTakesTheScaleFromTheSettingsFile() {
        waveRig.writeFile(waveRig.activeSettingsPath(), JSON.stringify({
            autoScaleY: false,
            plots: [{ signals: [{ name: "Motor.Speed", visible: true, mid: 42.5, amp: 7 }] }]
        }))
        CanSignalCaptureQML.autoScaleY = false
        CanSignalCaptureQML.setPlotSignal(0, 0, "Motor.Speed")
        mouseClick(child("loadMidAmpButton"))
        compare(slotConfig(0, 0).mid, 42.5)
        compare(slotConfig(0, 0).amp, 7)
        compare(CanSignalCaptureQML.autoScaleY, false)
        compare(slotPart(0, 0, "midEdit").text, "42.50")
        compare(slotPart(0, 0, "ampEdit").text, "7")
    }

    function test_ascLogLoadsWithProgressAndOfflineName() {
        var log = waveRig.writeMotorLog("big.asc", 2000)
        waveRig.setAscSliceMs(-1) // 32 lines a slice
        var strip = child("ascProgressBar")
        CanSignalCaptureQML.realtimeMode = false
        var dialog = child("ascFileDialog")
        dialog.selectedFile = waveRig.url("big.asc")
        dialog.accepted()
        // The first slice has run; the rest comes from the event loop.
        verify(CanSignalCaptureQML.ascLoadProgress > 0 && CanSignalCaptureQML.ascLoadProgress < 100)
        compare(strip.visible, true)
        compare(child("ascProgressText").text, "加载ASC... " + CanSignalCaptureQML.ascLoadProgress + "%")
        tryCompare(CanSignalCaptureQML, "ascLoadProgress", 100, 30000)
        compare(strip.visible, false)
        compare(child("offlineLabel").text, "离线: " + log)
        compare(CanSignalCaptureQML.viewT1, 19990)
    }

    function test_headerShowsWindowEdgesOrCursorTimes() {
        for (var t = 0; t <= 8000; t += 100)
            waveRig.motor(t, 200, 40)
        CanSignalCaptureQML.fitAllData()
        compare(child("leftTimeLabel").text, "L: 0.000s")
        compare(child("rightTimeLabel").text, "R: 8.000s")
        compare(child("spanLabel").text, "Δ:8.000s")
        CanSignalCaptureQML.cursor1Active = true  // a quarter in
        CanSignalCaptureQML.setCursor(1, 7123)    // off: only the time moves
        compare(child("leftTimeLabel").text, "L: 2.000s")
        compare(child("rightTimeLabel").text, "R: 8.000s")
        CanSignalCaptureQML.cursor2Active = true
        CanSignalCaptureQML.setCursor(1, 1234)
        compare(child("rightTimeLabel").text, "R: 1.234s")
        compare(child("spanLabel").text, "Δ:0.766s")
    }

    function test_clearEmptiesTheCapture() {
        waveRig.motor(1000, 200, 40)
        CanSignalCaptureQML.cursor1Active = true
        mouseClick(child("clearButton"))
        compare(CanSignalCaptureQML.cursor1Active, false)
        compare(CanSignalCaptureQML.valueAt("Motor.Speed", 1000), 0)
    }
}
