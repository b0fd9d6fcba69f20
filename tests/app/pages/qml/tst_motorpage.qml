import QtQuick
import QtQuick.Controls
import QtTest
import KORVAN.BackEnd 1.0
import KORVAN.AcMotorDebug 1.0
import KORVAN.ErrorCodeParser 1.0

// The AC motor page: its live values and codes, each mode's "设置" call, and the "启动" buttons.
PagesCase {
    name: "AcMotorPage"

    readonly property var modeTabs: ["油门模式", "速度模式", "扭矩模式", "角度自学习", "码盘调整", "电流闭环"]
    readonly property var inputNames: ["txtInAcc", "txtInRpm", "txtInTrq", "txtInId", "txtInIq"]
    readonly property var startNames: ["btStartAcc", "btStartSpd", "btStartNm", "btStartAngleCal",
                                       "btStartEncoderAdj", "btStartCurloop"]

    function initPage() {
        BackEndQML.portStatus = true
        AcMotorDebugQML.amWarnCode = "0"
        AcMotorDebugQML.amErrCode = "0"
        for (var i = 0; i < inputNames.length; ++i)
            find(inputNames[i]).text = ""
        for (i = 0; i < startNames.length; ++i)
            find(startNames[i]).checked = false
        AcMotorDebugQML.amCmdState = AcMotorDebugQML.CmdDone
        find("baseView").currentIndex = 1
        selectMode(0)
        mouseMove(find("buttonAcMotorBack"))
        takeAllCalls()
    }

    function selectMode(mode) {
        var bar = find("barDebugMode")
        mouseClick(bar.itemAt(mode))
        compare(find("swipeViewDebugMode").currentIndex, mode)
    }

    function test_backEndsTheDebugCycle() {
        mouseClick(find("buttonAcMotorBack"))
        compare(AcMotorDebugQML.takeCalls(), [["acMotorDebugDis"]])
        compare(find("baseView").currentIndex, 0)
    }

    function test_modeTabs() {
        var bar = find("barDebugMode")
        compare(bar.count, 6)
        for (var i = 0; i < 6; ++i)
            compare(bar.itemAt(i).text, modeTabs[i])
        compare(find("txtCurrentMode").text, "油门模式")
        AcMotorDebugQML.amCurrentMode = "未知模式"
        compare(find("txtCurrentMode").text, "未知模式")
        AcMotorDebugQML.amCurrentMode = "油门模式"
    }

    function test_valuesFollowTheDebugObject_data() {
        return [
            { tag: "bus voltage", prop: "amUdc", cell: "txtVdc", value: "48.25" },
            { tag: "bus current", prop: "amIdEst", cell: "txtIdc", value: "-0.50" },
            { tag: "phase current", prop: "amImag", cell: "txtImag", value: "12.00" },
            { tag: "phase voltage", prop: "amUmag", cell: "txtUmag", value: "30.10" },
            { tag: "accelerator", prop: "amAccPedal", cell: "txtAcc", value: "42" },
            { tag: "target speed", prop: "amReqSpeed", cell: "txtRpmRef", value: "1500" },
            { tag: "target torque", prop: "amReqTorque", cell: "txtTorqueRef", value: "1.50" },
            { tag: "d target", prop: "amIdref", cell: "txtIdRef", value: "-3.00" },
            { tag: "q target", prop: "amIqref", cell: "txtIqRef", value: "4.00" },
            { tag: "speed", prop: "amActualSpeed", cell: "txtRpm", value: "1490" },
            { tag: "angle", prop: "amDangle", cell: "txtAngle", value: "270" },
            { tag: "torque", prop: "amActualTorque", cell: "txtTorque", value: "1.45" },
            { tag: "d current", prop: "amIdfed", cell: "txtId", value: "-2.90" },
            { tag: "q current", prop: "amIqfed", cell: "txtIq", value: "3.95" },
            { tag: "encoder zero", prop: "amZeroAngle", cell: "txtAngleZero", value: "12" },
            { tag: "motor temperature", prop: "amMotorTmp", cell: "txtTempMotor", value: "55.00" },
            { tag: "controller temperature", prop: "amMosTmp", cell: "txtTempCtrlr", value: "41.50" }
        ]
    }

    function test_valuesFollowTheDebugObject(data) {
        AcMotorDebugQML[data.prop] = data.value
        compare(find(data.cell).text, data.value)
        // The target current is not reported by the controller.
        compare(find("txtIref").text, "0")
    }

    function test_codeColours_data() {
        return [
            { tag: "no warning", cell: "txtWarnCode2", prop: "amWarnCode", code: "0", colour: "#000000" },
            { tag: "warning", cell: "txtWarnCode2", prop: "amWarnCode", code: "12", colour: "#008000" },
            { tag: "no fault", cell: "txtErrCode2", prop: "amErrCode", code: "0", colour: "#000000" },
            { tag: "fault", cell: "txtErrCode2", prop: "amErrCode", code: "7", colour: "#ff0000" },
            { tag: "fault that is no number", cell: "txtErrCode2", prop: "amErrCode", code: "x1", colour: "#ff0000" }
        ]
    }

    function test_codeColours(data) {
        AcMotorDebugQML[data.prop] = data.code
        var cell = find(data.cell)
        compare(cell.text, data.code)
        compare(String(cell.color), data.colour)
    }

    function test_codeTooltip_data() {
        var unknown = "未定义故障\n故障代码: 99\n该故障码未在数据库中定义"
        return [
            { tag: "known fault", prop: "amErrCode", area: "mouseAreaErr2", tip: "errCodeTooltip2", code: "7",
              text: "故障代码: 7\n故障名称: 过流", calls: [["containsCode", "7"], ["getFullErrorCodeInfo", "7"]] },
            { tag: "unknown fault", prop: "amErrCode", area: "mouseAreaErr2", tip: "errCodeTooltip2", code: "99",
              text: unknown, calls: [["containsCode", "99"]] },
            { tag: "known warning", prop: "amWarnCode", area: "mouseAreaWarn2", tip: "warnCodeTooltip2", code: "7",
              text: "故障代码: 7\n故障名称: 过流", calls: [["containsCode", "7"], ["getFullErrorCodeInfo", "7"]] }
        ]
    }

    function test_codeTooltip(data) {
        ErrorCodeParserQML.setKnownCode("7", "故障代码: 7\n故障名称: 过流")
        AcMotorDebugQML[data.prop] = data.code
        var tip = find(data.tip)
        compare(tip.delay, 300)
        compare(ErrorCodeParserQML.takeCalls(), [])
        mouseMove(find(data.area))
        tryCompare(tip, "visible", true)
        compare(tip.text, data.text)
        compare(ErrorCodeParserQML.takeCalls(), data.calls)
        mouseMove(find("buttonAcMotorBack"))
        tryCompare(tip, "visible", false)
    }

    function test_zeroCodeHasNoTooltip() {
        mouseMove(find("mouseAreaErr2"))
        wait(400)
        compare(find("errCodeTooltip2").visible, false)
        compare(ErrorCodeParserQML.takeCalls(), [])
    }

    // Each mode's "设置" with what the user typed; the mode is the index of the page that holds the button.
    function test_setSendsTheModeAndItsSetPoints_data() {
        return [
            { tag: "throttle", mode: 0, button: "btSetAcc", typed: { txtInAcc: "55" }, call: ["acMotorSetAcc", 0, "55"] },
            { tag: "throttle at 100", mode: 0, button: "btSetAcc", typed: { txtInAcc: "100" }, call: ["acMotorSetAcc", 0, "100"] },
            { tag: "speed", mode: 1, button: "btSetSpd", typed: { txtInRpm: "-100" }, call: ["acMotorSetRpm", 1, "-100"] },
            { tag: "speed at the top", mode: 1, button: "btSetSpd", typed: { txtInRpm: "20000" }, call: ["acMotorSetRpm", 1, "20000"] },
            { tag: "torque", mode: 2, button: "btSetNm", typed: { txtInTrq: "1.5" }, call: ["acMotorSetTrq", 2, "1.5"] },
            { tag: "negative torque", mode: 2, button: "btSetNm", typed: { txtInTrq: "-0.25" }, call: ["acMotorSetTrq", 2, "-0.25"] },
            { tag: "angle learning", mode: 3, button: "btSetAngleCal", typed: {}, call: ["acMotorSetMode", 3] },
            { tag: "encoder adjustment", mode: 4, button: "btSetEncoderAdj", typed: {}, call: ["acMotorSetMode", 4] },
            { tag: "current loop", mode: 5, button: "btSetCurloop", typed: { txtInId: "-20", txtInIq: "30" },
              call: ["acMotorSetIdq", 5, "-20", "30"] },
            // The validators let these forms through; the object reads only plain numbers.
            { tag: "grouped speed", mode: 1, button: "btSetSpd", typed: { txtInRpm: "1,000" }, call: ["acMotorSetRpm", 1, "1000"] },
            { tag: "signed throttle", mode: 0, button: "btSetAcc", typed: { txtInAcc: "+5" }, call: ["acMotorSetAcc", 0, "5"] },
            { tag: "torque with exponent", mode: 2, button: "btSetNm", typed: { txtInTrq: "1e3" }, call: ["acMotorSetTrq", 2, "1000"] }
        ]
    }

    function test_setSendsTheModeAndItsSetPoints(data) {
        selectMode(data.mode)
        for (var name in data.typed) {
            typeInto(find(name), data.typed[name])
            compare(find(name).text, data.typed[name])
        }
        var set = find(data.button)
        verify(set.enabled)
        mouseClick(set)
        compare(AcMotorDebugQML.takeCalls(), [data.call])
    }

    // Texts a validator counts as unfinished stay in the field but are never sent: "设置" is disabled.
    function test_setRefusesUnfinishedSetPoints_data() {
        return [
            { tag: "empty throttle", mode: 0, button: "btSetAcc", typed: {} },
            { tag: "throttle 150", mode: 0, button: "btSetAcc", typed: { txtInAcc: "150" } },
            { tag: "empty speed", mode: 1, button: "btSetSpd", typed: {} },
            { tag: "lone minus", mode: 1, button: "btSetSpd", typed: { txtInRpm: "-" } },
            { tag: "speed 40000", mode: 1, button: "btSetSpd", typed: { txtInRpm: "40000" } },
            { tag: "torque 30000", mode: 2, button: "btSetNm", typed: { txtInTrq: "30000" } },
            { tag: "only the d current", mode: 5, button: "btSetCurloop", typed: { txtInId: "10" } },
            { tag: "q current 6000", mode: 5, button: "btSetCurloop", typed: { txtInId: "10", txtInIq: "6000" } }
        ]
    }

    function test_setRefusesUnfinishedSetPoints(data) {
        selectMode(data.mode)
        for (var name in data.typed) {
            typeInto(find(name), data.typed[name])
            compare(find(name).text, data.typed[name], "the text stands in the field")
        }
        var set = find(data.button)
        compare(set.enabled, false)
        mouseClick(set)
        compare(AcMotorDebugQML.takeCalls(), [])
    }

    function test_fieldsRefuseWhatCannotBecomeValid_data() {
        return [
            { tag: "throttle sign", field: "txtInAcc", mode: 0, keys: "-5", text: "5" },
            { tag: "throttle four digits", field: "txtInAcc", mode: 0, keys: "1000", text: "100" },
            { tag: "speed decimals", field: "txtInRpm", mode: 1, keys: "1.5", text: "15" },
            { tag: "speed six digits", field: "txtInRpm", mode: 1, keys: "200000", text: "20000" },
            { tag: "current letters", field: "txtInIq", mode: 5, keys: "1a2", text: "12" }
        ]
    }

    function test_fieldsRefuseWhatCannotBecomeValid(data) {
        selectMode(data.mode)
        typeInto(find(data.field), data.keys)
        compare(find(data.field).text, data.text)
    }

    function test_withoutALinkOnlyTheCommandsAreLocked() {
        BackEndQML.portStatus = false
        typeInto(find("txtInAcc"), "50")
        for (var i = 0; i < startNames.length; ++i)
            compare(find(startNames[i]).enabled, false, startNames[i])
        var sets = ["btSetAcc", "btSetSpd", "btSetNm", "btSetAngleCal", "btSetEncoderAdj", "btSetCurloop"]
        for (i = 0; i < sets.length; ++i)
            compare(find(sets[i]).enabled, false, sets[i])
        verify(find("buttonAcMotorBack").enabled)
        verify(find("barDebugMode").enabled)
        for (i = 0; i < inputNames.length; ++i)
            verify(find(inputNames[i]).enabled)
        BackEndQML.portStatus = true
        verify(find("btSetAcc").enabled)
        verify(find("btStartAcc").enabled)
    }

    // "启动" sends on the press, with the state from before it: unchecked asks for a start (false), checked
    // for a stop (true).
    function test_startActsOnThePress() {
        var start = find("btStartAcc")
        mousePress(start)
        compare(AcMotorDebugQML.takeCalls(), [["acMotorStart", false]])
        mouseRelease(start)
        compare(start.checked, true)
        compare(AcMotorDebugQML.takeCalls(), [])

        mouseClick(start)
        compare(AcMotorDebugQML.takeCalls(), [["acMotorStart", true]])
        compare(start.checked, false)
    }

    // Released outside, the press has still sent its request, and the button shows it.
    function test_startShowsWhatThePressSent() {
        var start = find("btStartSpd")
        selectMode(1)
        mousePress(start)
        mouseRelease(start, -20, -20)
        compare(AcMotorDebugQML.takeCalls(), [["acMotorStart", false]])
        compare(start.checked, true)

        mousePress(start)
        mouseRelease(start, -20, -20)
        compare(AcMotorDebugQML.takeCalls(), [["acMotorStart", true]])
        compare(start.checked, false)

        // The keyboard presses the same way.
        start.forceActiveFocus()
        keyClick(Qt.Key_Space)
        compare(AcMotorDebugQML.takeCalls(), [["acMotorStart", false]])
        compare(start.checked, true)
    }

    // The button that sent the last request says whether the controller has echoed it; a start taken back or
    // not echoed unchecks the button; the page says what became of the request, and "控制器无应答" only when
    // the controller answers nothing.
    function test_startShowsWhetherTheControllerEchoed_data() {
        var dropped = "控制器无应答，启动指令已取消"
        var notSent = "启动指令未能发出，已取消"
        var unconfirmed = "启动指令已发出但未获确认，已改发停止指令"
        var stopLate = "控制器无应答，停止指令将在通讯恢复后发送"
        var stopUnconfirmed = "控制器未确认停止指令，正在重发"
        var lost = "控制器已不再保持启动（可能已重启），电机已停止"
        var stopFailed = "控制器未确认停止指令，电机可能仍在运行"
        var yielded = "固件写入优先，启动指令已取消"
        return [
            { tag: "start waits", stop: false, state: AcMotorDebugQML.CmdStartPending, text: "启动中…", checked: true, note: "" },
            { tag: "start echoed", stop: false, state: AcMotorDebugQML.CmdDone, text: "启动", checked: true, note: "" },
            { tag: "start taken back", stop: false, state: AcMotorDebugQML.CmdStartDropped, text: "启动", checked: false, note: dropped },
            { tag: "start never sent", stop: false, state: AcMotorDebugQML.CmdStartNotSent, text: "启动", checked: false, note: notSent },
            { tag: "start not echoed", stop: false, state: AcMotorDebugQML.CmdStartUnconfirmed, text: "启动", checked: false, note: unconfirmed },
            { tag: "start no longer held", stop: false, state: AcMotorDebugQML.CmdStartLost, text: "启动", checked: false, note: lost },
            { tag: "start taken back for a firmware write", stop: false, state: AcMotorDebugQML.CmdStartYielded, text: "启动", checked: false, note: yielded },
            { tag: "stop waits", stop: true, state: AcMotorDebugQML.CmdStopPending, text: "停止中…", checked: false, note: "" },
            { tag: "stop unanswered", stop: true, state: AcMotorDebugQML.CmdStopNoAnswer, text: "停止中…", checked: false, note: stopLate },
            { tag: "stop not echoed", stop: true, state: AcMotorDebugQML.CmdStopUnconfirmed, text: "停止中…", checked: false, note: stopUnconfirmed },
            { tag: "stop given up", stop: true, state: AcMotorDebugQML.CmdStopFailed, text: "停止中…", checked: false, note: stopFailed },
            { tag: "stop echoed", stop: true, state: AcMotorDebugQML.CmdDone, text: "启动", checked: false, note: "" }
        ]
    }

    function test_startShowsWhetherTheControllerEchoed(data) {
        selectMode(1)
        var start = find("btStartSpd")
        mouseClick(start)
        compare(AcMotorDebugQML.takeCalls(), [["acMotorStart", false]])
        if (data.stop) {
            AcMotorDebugQML.amCmdState = AcMotorDebugQML.CmdDone
            mouseClick(start)
            compare(AcMotorDebugQML.takeCalls(), [["acMotorStart", true]])
        }
        AcMotorDebugQML.amCmdState = data.state
        compare(start.text, data.text)
        compare(start.checked, data.checked)
        var note = find("txtCmdNoAnswer")
        compare(note.visible, data.note !== "")
        if (data.note !== "")
            compare(note.text, data.note)
        // Another mode's button sent nothing, so it shows no request of its own.
        selectMode(0)
        compare(find("btStartAcc").text, "启动")
        compare(note.visible, data.note !== "", "the note stands for the whole page")
    }

    function test_eachModeKeepsItsOwnStartButton() {
        mouseClick(find("btStartAcc"))
        selectMode(1)
        var speedStart = find("btStartSpd")
        compare(speedStart.checked, false)
        AcMotorDebugQML.takeCalls()
        mouseClick(speedStart)
        compare(AcMotorDebugQML.takeCalls(), [["acMotorStart", false]])
        selectMode(0)
        compare(find("btStartAcc").checked, true)
    }

    // A stop asked for on one mode page (or by a lost link) shows every start button stopped.
    function test_stopShowsEveryStartButtonStopped() {
        mouseClick(find("btStartAcc"))
        selectMode(1)
        mouseClick(find("btStartSpd"))
        compare(find("btStartAcc").checked, true)
        AcMotorDebugQML.amCmdState = AcMotorDebugQML.CmdDone
        AcMotorDebugQML.amCmdState = AcMotorDebugQML.CmdStopNoAnswer  // as the link loss leaves it
        compare(find("btStartAcc").checked, false)
        compare(find("btStartSpd").checked, false)
    }

    // Leaving while a motor runs sends no stop; the button stays checked for the next visit.
    function test_backKeepsTheStartState() {
        selectMode(2)
        mouseClick(find("btStartNm"))
        AcMotorDebugQML.takeCalls()
        mouseClick(find("buttonAcMotorBack"))
        compare(AcMotorDebugQML.takeCalls(), [["acMotorDebugDis"]])
        find("baseView").currentIndex = 1
        compare(find("btStartNm").checked, true)
    }
}
