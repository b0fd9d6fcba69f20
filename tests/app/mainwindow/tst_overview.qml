import QtQuick
import QtQuick.Controls
import QtTest
import KORVAN.BackEnd 1.0
import KORVAN.AcMotorDebug 1.0
import KORVAN.ErrorCodeParser 1.0

// The overview page and its basic tab, with the back end behind them talking to a controller fake.
MainWindowCase {
    id: overviewCase
    name: "Overview"

    function initTestCase() {
        openMainWindow()
    }

    function cleanupTestCase() {
        rig.setFakeLink(false, false)
        closeMainWindow()
    }

    function init() {
        rig.setFakeLink(false, false)
        window.autoParaRead = false
        find("baseView").currentIndex = 0
    }

    function cleanup() {
        closeDialogs()
        window.height = 800
    }

    // ------------------------------------------------------------------------------------------------
    // Top bar

    function test_linkStateShowsInTheTopBar() {
        var link = find("buttonLink")
        var hv = find("buttonGetHV")
        var sv = find("buttonGetSV")
        compare(link.text, "未连接")
        compare(link.highlighted, false)
        compare(find("textFieldDebugDevice").placeholderText, "请选择调试设备")
        compare(find("buttonGetType").text, "TYPE")
        compare(hv.text, "HWver")
        compare(sv.text, "SWver")
        compare(hv.enabled, false)
        compare(sv.enabled, false)

        verify(rig.setFakeLink(true, false))
        compare(link.text, "已连接")
        compare(link.highlighted, true)
        compare(find("textFieldDebugDevice").text, BackEndQML.debugDevice)
        verify(hv.enabled)
        verify(sv.enabled)

        // The link button toggles the link.
        mouseClick(link)
        compare(BackEndQML.portStatus, false)
        compare(link.text, "未连接")
        compare(sv.enabled, false)
    }

    function test_versionButtonReadsTheIdentity_data() {
        return [ { tag: "software", button: "buttonGetSV" }, { tag: "hardware", button: "buttonGetHV" } ]
    }

    function test_versionButtonReadsTheIdentity(data) {
        verify(rig.setFakeLink(true, false))
        mouseClick(find(data.button))
        verify(rig.tickUntilIdentityRead() > 0)
        compare(find("buttonGetSV").text, "SW:1.0.2.3")
        compare(find("buttonGetHV").text, "HW:2.A.0.1")
        compare(find("buttonGetType").text, "TW-MCU48")
        // The next read starts from the placeholders again.
        rig.setFakeLink(false, false)
    }

    function test_nodeAddressTakesEffectWhenTheFocusLeaves_data() {
        return [
            { tag: "typed A", typed: "A", station: 17 },
            { tag: "typed 5", typed: "5", station: 5 },
            { tag: "cleared: the current item", typed: "", station: 1 }
        ]
    }

    function test_nodeAddressTakesEffectWhenTheFocusLeaves(data) {
        var combo = find("comboBoxNodeId")
        compare(combo.currentText, "1")
        compare(combo.model.length, 11)
        compare(combo.model[10], "A")
        verify(rig.setFakeLink(true, false))

        combo.contentItem.forceActiveFocus()
        combo.contentItem.selectAll()
        keyClick(Qt.Key_Delete)
        if (data.typed !== "")
            keyClick(data.typed)
        compare(combo.editText, data.typed)
        // Still in the combo: nothing sent yet, so a read now goes to the station set before.
        verify(combo.activeFocus)
        find("buttonGetType").forceActiveFocus()
        verify(!combo.activeFocus)

        mouseClick(find("buttonGetSV"))
        rig.tickUntilIdentityRead()
        var sent = rig.fakeReceived()
        verify(sent.length > 0)
        compare(sent.charCodeAt(0), data.station)

        // Back to station 1 for the other cases.
        BackEndQML.setNodeAddr("1")
        combo.currentIndex = 0
        combo.editText = "1"
    }

    function test_downloadButtonFollowsTheModelField() {
        var download = find("buttonDownloadFiles")
        var model = find("buttonGetType")
        var busy = find("busyIndicator")
        compare(model.text, "TYPE")
        compare(download.enabled, false)

        // An overtyped empty model enables the button, but a click only logs.
        model.forceActiveFocus()
        model.selectAll()
        keyClick(Qt.Key_Delete)
        compare(model.text, "")
        verify(download.enabled)
        watchDialogs()
        mouseClick(download)
        settle()
        compare(window.productModel, "")
        compare(dialogsShown, [])
        compare(busy.visible, false)

        // A typed model is what the download asks for; the server has no release for it, which ends the
        // wait and says so.
        compare(rig.publishRelease("TW-MCU48"), "")
        model.forceActiveFocus()
        typeText("TW-X1")
        compare(model.text, "TW-X1")
        mouseClick(download)
        compare(window.productModel, "TW-X1")
        tryCompare(busy, "opened", true)
        var warning = find("generalWarningDiaglog")
        tryCompare(warning, "opened", true, 15000)
        compare(warning.title, "未找到匹配的型号")
        tryCompare(busy, "visible", false)

        // A new identity puts the controller's model back into the field.
        closeDialogs()
        verify(rig.setFakeLink(true, false))
        mouseClick(find("buttonGetSV"))
        rig.tickUntilIdentityRead()
        compare(model.text, "TW-MCU48")
    }

    // The controller's model fetches its release: firmware image and workbook become the current files, the
    // workbook fills the tables and the wait ends.
    function test_downloadFetchesTheModelsRelease() {
        compare(rig.publishRelease("TW-MCU48"), "")
        verify(rig.setFakeLink(true, false))
        mouseClick(find("buttonGetSV"))
        rig.tickUntilIdentityRead()
        compare(find("buttonGetType").text, "TW-MCU48")
        window.userParaValid = false

        mouseClick(find("buttonDownloadFiles"))
        compare(window.productModel, "TW-MCU48")
        var busy = find("busyIndicator")
        tryCompare(busy, "opened", true)
        tryCompare(busy, "visible", false, 15000)
        verify(/\/downloaded_bin_file\.bin$/.test(BackEndQML.appFilePath), BackEndQML.appFilePath)
        verify(/\/downloaded_xlsx_file\.xlsx$/.test(BackEndQML.paraFilePath), BackEndQML.paraFilePath)
        compare(find("txtFldBinFileName").text, BackEndQML.appFilePath)
        verify(window.userParaValid)
        compare(find("outSigTblModel").rowCount(), 110)
        compare(find("generalWarningDiaglog").visible, false)
        BackEndQML.saveAppFilePath("")
        BackEndQML.saveParaFilePath("")
    }

    function test_waveformButtonShowsTheWaveformWindow() {
        verify(waveFormWindow !== null)
        compare(waveFormWindow.visible, false)
        mouseClick(find("buttonWaveForm"))
        tryCompare(waveFormWindow, "visible", true)
        waveFormWindow.hide()
        window.requestActivate()
        tryVerify(function () { return window.active })
    }

    function test_pagesAndTabsSwitch() {
        var baseView = find("baseView")
        mouseClick(find("textFieldDebugDevice"))
        compare(baseView.currentIndex, 3)
        mouseClick(find("buttonBackCOM"))
        compare(baseView.currentIndex, 0)

        var tabs = find("normalViewTabBar")
        var stack = find("normalView")
        compare(stack.currentIndex, 0)
        compare(find("tabButtonBasic").text, "常用功能")
        compare(find("tabButtonPara").text, "参数设置")
        mouseClick(find("tabButtonPara"))
        compare(tabs.currentIndex, 1)
        compare(stack.currentIndex, 1)
        mouseClick(find("tabButtonBasic"))
        compare(stack.currentIndex, 0)
    }

    // ------------------------------------------------------------------------------------------------
    // Basic tab

    function test_firmwareButtonNeedsLinkFileAndNoAutoRead_data() {
        var rows = []
        for (var link = 0; link < 2; ++link)
            for (var file = 0; file < 2; ++file)
                for (var auto = 0; auto < 2; ++auto)
                    rows.push({ tag: "link " + link + ", file " + file + ", auto read " + auto,
                                link: link === 1, file: file === 1, auto: auto === 1,
                                enabled: link === 1 && file === 1 && auto === 0 })
        return rows
    }

    function test_firmwareButtonNeedsLinkFileAndNoAutoRead(data) {
        BackEndQML.saveAppFilePath(data.file ? "file:///nowhere/app.bin" : "")
        compare(find("txtFldBinFileName").text, data.file ? "file:///nowhere/app.bin" : "")
        rig.setFakeLink(data.link, false)
        window.autoParaRead = data.auto
        compare(find("buttonDownload").enabled, data.enabled)
    }

    // The firmware road as the window carries it: the write button asks the back end, whose answers open the
    // window's dialogs, and the user's answers go back to it. Seen from the controller: after Ok its identity
    // is read and it is asked into its bootloader ("WrflRqst"); closing the handshake aborts the transfer
    // (five CAN bytes, 0x18).
    function test_firmwareButtonAsksBeforeWriting_data() {
        return [
            { tag: "missing file", exists: false, answer: Dialog.Ok, dialog: "msgDiagNoFile", writes: false },
            { tag: "confirmed", exists: true, answer: Dialog.Ok, dialog: "msgDiagConfirmWrFl1", writes: true },
            { tag: "cancelled", exists: true, answer: Dialog.Cancel, dialog: "msgDiagConfirmWrFl1", writes: false }
        ]
    }

    function test_firmwareButtonAsksBeforeWriting(data) {
        var image = data.exists ? rig.makeFile("app.bin", "firmware image") : "file:///nowhere/app.bin"
        BackEndQML.saveAppFilePath(image)
        verify(rig.setFakeLink(true, false))
        mouseClick(find("buttonDownload"))
        var dialog = find(data.dialog)
        tryCompare(dialog, "opened", true)
        clickDialogButton(dialog, data.answer)
        tryCompare(dialog, "visible", false)

        var ticks = rig.tickUntilSent("WrflRqst", 400)
        if (!data.writes) {
            compare(ticks, -1)
            compare(rig.fakeReceived(), "")
        } else {
            verify(ticks >= 0, "the bootloader was never asked for")
            var waiting = find("msgDiagWaitingCCC")
            tryCompare(waiting, "opened", true)
            clickDialogButton(waiting, Dialog.Close)
            tryCompare(waiting, "visible", false)
            verify(rig.tickUntilSent("\u0018\u0018\u0018\u0018\u0018", 50) >= 0, "the transfer was not aborted")
        }
        BackEndQML.saveAppFilePath("")
    }

    // A confirmed write of a 32768-byte image (32 data blocks) on the fake's byte link, up to the handshake
    // dialog; with `bootloader` the fake's program hands over to a bootloader that takes the image.
    function startFirmwareWrite(bootloader) {
        var image = ""
        for (var i = 0; i < 32768; ++i)
            image += String.fromCharCode(65 + i % 26)
        BackEndQML.saveAppFilePath(rig.makeFile("app.bin", image))
        verify(rig.setFakeLink(true, false))
        if (bootloader)
            rig.setFakeBootloader()
        mouseClick(find("buttonDownload"))
        var confirm = find("msgDiagConfirmWrFl1")
        tryCompare(confirm, "opened", true)
        clickDialogButton(confirm, Dialog.Ok)
        // Identity, then the bootloader request (the hardware-version read while the type is unknown).
        var waiting = find("msgDiagWaitingCCC")
        for (i = 0; i < 400 && !waiting.visible; ++i)
            rig.tick(1)
        tryCompare(waiting, "opened", true)
    }

    // After a firmware case: no image chosen, and a link opened afresh, so that the closed link of the next case
    // shows no controller (a link the user closes keeps the texts of the controller it read).
    function endFirmwareCase() {
        BackEndQML.saveAppFilePath("")
        rig.setFakeLink(true, false)
    }

    SignalSpy { id: hides; signalName: "aboutToHide" }

    // The dialogs that are open, by name.
    function openDialogs() {
        var open = []
        for (var i = 0; i < modalDialogNames.length; ++i) {
            if (find(modalDialogNames[i]).visible)
                open.push(modalDialogNames[i])
        }
        return open
    }

    // How the write ended shows in the writing dialog as the user reads it, title and text, until the user
    // closes it: never "文件写入中" and the warning for before 100 %. A write that had begun and did not finish
    // says that the controller holds an incomplete image; one cut off by a pulled cable says the link is gone
    // as well, and is the only dialog the failure raises. The stop is one press, on the only button, and
    // leaves the dialog open. Each end half-way is set off at 50 %; the link's own 16 ms timer runs beside
    // the test's ticks, so a few more blocks may be acknowledged before it takes effect.
    function test_writingDialogShowsHowTheWriteEnded_data() {
        var incomplete = "控制器中的程序不完整，请重新写入\nthe controller holds an incomplete image: write it again"
        return [
            { tag: "finished", halfway: false, at50: function () { shoot("firmware-writing") },
              title: "写入完成", notice: "", status: "StatusFinish", line: "写入完成\nwrite finished" },
            { tag: "cancelled by the controller", halfway: true, at50: function () { rig.sayFromFake("\u0018\u0018") },
              title: "写入失败: 控制器取消了写入", notice: incomplete, status: "StatusAbort",
              line: "写入失败: 控制器取消了写入\nwrite failed: cancelled by the controller" },
            { tag: "stopped by the user", halfway: true, at50: function () {
                var button = find("buttonWritingFile")
                compare(button.text, "停止写入")
                mouseClick(button)
              },
              title: "写入失败: 用户停止", notice: incomplete, status: "StatusAbort",
              line: "写入失败: 用户停止\nwrite failed: stopped by the user" },
            { tag: "cable pulled", halfway: true, at50: function () { rig.dropFakeLink() },
              title: "写入失败: 通讯中断", notice: "请重新选择设备打开\nselect the device and open it again\n" + incomplete,
              status: "StatusError", line: "写入失败: 通讯中断\nwrite failed: link lost" }
        ]
    }

    function test_writingDialogShowsHowTheWriteEnded(data) {
        startFirmwareWrite(true)
        var writing = find("msgDiagWritingFile")
        var button = find("buttonWritingFile")
        verify(rig.tickUntilWritten(50, 2000) >= 0, "the transfer never got that far")
        tryCompare(writing, "opened", true)
        hides.target = writing
        hides.clear()
        compare(writing.title, "文件写入中")
        compare(find("textWritingNotice").text, "100%前请务必不要关闭控制器！")
        compare(find("textWritingProgress").text, "StatusTransmit...50%")
        verifyTextsInside(writing)
        data.at50()
        verify(rig.tickUntilWritten(101, 2000) >= 0, "the write never ended")
        rig.tick(20)  // the stop that follows every failed end runs out
        tryCompare(writing, "opened", true)
        compare(openDialogs(), ["msgDiagWritingFile"])
        compare(writing.title, data.title)
        compare(find("textWritingNotice").text, data.notice)
        compare(find("textWritingNotice").visible, data.notice !== "")
        var progress = /^(\w+)\.\.\.(\d+)%\n([^]*)$/.exec(find("textWritingProgress").text)
        verify(progress !== null, find("textWritingProgress").text)
        compare(progress[1], data.status)
        compare(progress[3], data.line)
        var percent = Number(progress[2])
        if (data.halfway)
            verify(percent >= 50 && percent < 100, percent)
        else
            compare(percent, 100)
        for (var height = 600; height <= 800; height += 200) {
            window.height = height
            verifyTextsInside(writing)
            shoot("firmware-" + data.tag.replace(/ /g, "-") + "-" + height)
        }

        // It stays until the user closes it with its one button, now a Close: it never began to close.
        settle()
        compare(hides.count, 0)
        verify(writing.visible)
        compare(button.text, "关闭")
        tryCompare(button, "enabled", true)
        mouseClick(button)
        tryCompare(writing, "visible", false)
        compare(openDialogs(), [])
        endFirmwareCase()
    }

    // The handshake dialog goes when its wait ends, however it ends: the bootloader answers (the writing dialog
    // follows), it never answers (the warning is left alone), the cable is pulled (the writing dialog tells
    // it, and no other dialog does), or the user closes it.
    function test_handshakeClosesWhenItsWaitEnds_data() {
        return [
            { tag: "bootloader answers", bootloader: true, end: function () {
                verify(rig.tickUntilWritten(0, 1000) >= 0, "the transfer never began")
              }, open: ["msgDiagWritingFile"], title: "文件写入中" },
            { tag: "no bootloader", bootloader: false, end: function () {
                verify(rig.tickUntilWritten(101, 2500) >= 0, "the wait never ended")
              }, open: ["generalWarningDiaglog"], title: "无法进入bootloader，请断电重启控制器后重试" },
            { tag: "cable pulled", bootloader: false, end: function () {
                rig.tick(100)
                rig.dropFakeLink()
              }, open: ["msgDiagWritingFile"], title: "写入失败: 通讯中断",
              notice: "请重新选择设备打开\nselect the device and open it again" },
            { tag: "closed by the user", bootloader: false, end: function () {
                clickDialogButton(find("msgDiagWaitingCCC"), Dialog.Close)
                verify(rig.tickUntilSent("\u0018\u0018\u0018\u0018\u0018", 50) >= 0, "the wait was not ended")
              }, open: [] }
        ]
    }

    function test_handshakeClosesWhenItsWaitEnds(data) {
        startFirmwareWrite(data.bootloader)
        var waiting = find("msgDiagWaitingCCC")
        verifyTextsInside(waiting)
        if (!data.bootloader)
            shoot("firmware-handshake")
        data.end()
        // Read at once: the program's own 16 ms timer runs on while the test waits for the dialogs to settle.
        var title = data.open.length > 0 ? find(data.open[0]).title : ""
        var notice = find("textWritingNotice").text
        tryCompare(waiting, "visible", false)
        compare(openDialogs(), data.open)
        if (data.open.length > 0) {
            var dialog = find(data.open[0])
            tryCompare(dialog, "opened", true)
            compare(title, data.title)
            if (data.notice !== undefined)
                compare(notice, data.notice)
            shoot("firmware-handshake-" + data.tag.replace(/ /g, "-"))
            // Closing what the end opened leaves nothing behind; a transfer under way is stopped first.
            watchDialogs()
            if (data.open[0] === "generalWarningDiaglog") {
                clickDialogButton(dialog, Dialog.Close)
            } else {
                var button = find("buttonWritingFile")
                if (!dialog.ended) {
                    mouseClick(button)
                    verify(rig.tickUntilWritten(101, 100) >= 0, "the stop never ended the write")
                }
                tryCompare(button, "enabled", true)
                mouseClick(button)
            }
            tryCompare(dialog, "visible", false)
            settle()
            compare(dialogsShown, [])
            compare(openDialogs(), [])
        }
        endFirmwareCase()
    }

    // The motor runs from the AC motor page; the user presses stop, which the controller leaves unechoed, and
    // confirms a firmware write while staying on the page. Within a second the handshake dialog shows what
    // the write waits for; its Close ends the write, told in front, and no bootloader request goes out.
    function test_writeHeldByTheMotorStopShowsItsWait() {
        var image = rig.makeFile("app.bin", "firmware image")
        BackEndQML.saveAppFilePath(image)
        verify(rig.setFakeLink(true, false))
        find("baseView").currentIndex = 1
        AcMotorDebugQML.acMotorSetRpm(1, "1500")
        AcMotorDebugQML.acMotorStart(false)
        AcMotorDebugQML.acMotorDebugEn()
        for (var i = 0; i < 600 && rig.fakeRegister(1002) !== 1; ++i)
            rig.tick(1)
        compare(rig.fakeRegister(1002), 1)
        rig.setFakeAnswersWrites(false)
        AcMotorDebugQML.acMotorStart(true)
        BackEndQML.writeFile(image)
        var confirm = find("msgDiagConfirmWrFl1")
        tryCompare(confirm, "opened", true)
        clickDialogButton(confirm, Dialog.Ok)
        tryCompare(confirm, "visible", false)

        var waiting = find("msgDiagWaitingCCC")
        for (i = 0; i < 63 && !waiting.visible; ++i)
            rig.tick(1)
        tryCompare(waiting, "opened", true)
        compare(waiting.title, "固件写入等待中")
        compare(find("textWaiting").text, BackEndQML.wrFileWaitText)
        verify(BackEndQML.wrFileWaitText.indexOf("停止指令") >= 0, BackEndQML.wrFileWaitText)
        verifyTextsInside(waiting)
        shoot("firmware-held-by-the-motor-stop")
        watchDialogs()
        clickDialogButton(waiting, Dialog.Close)
        tryCompare(waiting, "visible", false)
        var warning = find("generalWarningDiaglog")
        tryCompare(warning, "opened", true)
        verify(warning.title.indexOf("固件写入已停止，固件未写入") === 0, warning.title)
        compare(rig.tickUntilSent("WrflRqst", 300), -1)
        settle()
        compare(dialogsShown, ["generalWarningDiaglog"])
        compare(openDialogs(), ["generalWarningDiaglog"])

        // The stop is echoed at last; the page is left as the motor stands.
        rig.setFakeAnswersWrites(true)
        for (i = 0; i < 300 && AcMotorDebugQML.amCmdState !== AcMotorDebugQML.CmdDone; ++i)
            rig.tick(1)
        compare(rig.fakeRegister(1002), 0)
        AcMotorDebugQML.acMotorDebugDis()
        find("baseView").currentIndex = 0
        endFirmwareCase()
    }

    // A pulled cable when no write is under way (here after a finished one, its dialog still open) is the
    // link's failure alone, told by the window's own dialog.
    function test_cablePulledAfterAFinishedWriteIsToldAsLinkLost() {
        startFirmwareWrite(true)
        verify(rig.tickUntilWritten(101, 2000) >= 0, "the write never ended")
        var writing = find("msgDiagWritingFile")
        tryCompare(writing, "opened", true)
        compare(writing.title, "写入完成")
        rig.dropFakeLink()
        tryCompare(find("msgDiagComDisconnected"), "opened", true)
        compare(writing.title, "写入完成")
        endFirmwareCase()
    }

    function test_firmwareFieldOpensTheFileDialog() {
        var field = find("txtFldBinFileName")
        compare(field.placeholderText, "点击选择写入文件")
        verify(field.readOnly)
        var dialog = find("fileDialogApp")
        compare(dialog.title, "选择写入程序文件")
        compare(dialog.nameFilters, ["app Files (*.bin)"])
        mouseClick(field)
        tryCompare(dialog, "visible", true)
        dialog.close()
        tryCompare(dialog, "visible", false)
    }

    function test_motorButtons() {
        var ac = find("buttonAcMotor")
        compare(ac.text, "交流电机调试")
        compare(ac.enabled, false)
        compare(find("buttonDcMotor").enabled, false)
        compare(find("buttonDcMotor3in1").enabled, false)
        verify(rig.setFakeLink(true, false))
        verify(ac.enabled)
        compare(find("buttonDcMotor").enabled, false)
        compare(find("buttonDcMotor3in1").enabled, false)
        mouseClick(ac)
        compare(find("baseView").currentIndex, 1)
        mouseClick(find("buttonAcMotorBack"))
        compare(find("baseView").currentIndex, 0)
    }

    function test_codeColours_data() {
        return [
            { tag: "all zero", warn: 0, err: 0, warnColour: "black", errColour: "black" },
            { tag: "warning", warn: 5, err: 0, warnColour: "green", errColour: "black" },
            { tag: "fault", warn: 0, err: 17, warnColour: "black", errColour: "red" },
            { tag: "both", warn: 255, err: 1, warnColour: "green", errColour: "red" }
        ]
    }

    function test_codeColours(data) {
        verify(rig.setFakeLink(true, true))
        rig.sendCodes(3, data.warn, data.err)
        compare(find("textStateCode").text, "3")
        compare(find("textWarnCode").text, String(data.warn))
        compare(find("textErrCode").text, String(data.err))
        verify(Qt.colorEqual(find("textWarnCode").color, data.warnColour), String(find("textWarnCode").color))
        verify(Qt.colorEqual(find("textErrCode").color, data.errColour), String(find("textErrCode").color))
        rig.sendCodes(0, 0, 0)
    }

    function test_codeToolTips_data() {
        return [
            { tag: "warning, known", field: "Warn", warn: 17, err: 0,
              tip: "故障代码: 17\n故障名称: 过流\n保护动作: 封锁输出\n故障排除方法: 检查电机相线" },
            { tag: "fault, known", field: "Err", warn: 0, err: 33,
              tip: "故障代码: 33\n故障名称: 欠压\n保护动作: 降功率运行\n故障排除方法: 检查电池电压" },
            { tag: "warning, unknown", field: "Warn", warn: 99, err: 0,
              tip: "未定义故障\n故障代码: 99\n该故障码未在数据库中定义" },
            { tag: "fault, unknown", field: "Err", warn: 0, err: 99,
              tip: "未定义故障\n故障代码: 99\n该故障码未在数据库中定义" },
            { tag: "warning zero", field: "Warn", warn: 0, err: 33, tip: null },
            { tag: "fault zero", field: "Err", warn: 17, err: 0, tip: null }
        ]
    }

    function test_codeToolTips(data) {
        verify(rig.setFakeLink(true, true))
        rig.sendCodes(0, data.warn, data.err)
        var item = find("item" + data.field + "Code")
        var tip = find("toolTip" + data.field + "Code")
        compare(tip.delay, 300)
        mouseMove(item, item.width / 2, item.height / 2)
        if (data.tip === null) {
            wait(400)
            compare(tip.visible, false)
        } else {
            tryCompare(tip, "visible", true)
            compare(tip.text, data.tip)
        }
        mouseMove(window.contentItem, 5, 400)
        tryCompare(tip, "visible", false)
        rig.sendCodes(0, 0, 0)
    }

    function test_pickedSeriesDecidesWhichMessageCarriesTheCodes() {
        var combo = find("comboBoxProductSeries")
        compare(combo.model, ["General", "Hub"])
        compare(combo.currentIndex, 0)
        verify(rig.setFakeLink(true, true))

        // Under "General" the warning code is byte 3 of 0x87; 0x188 means nothing.
        rig.sendCanMessage(0x188, "0000000009000000")
        compare(find("textWarnCode").text, "0")

        combo.forceActiveFocus()
        keyClick(Qt.Key_Down)
        compare(combo.currentIndex, 1)
        rig.sendCanMessage(0x188, "0000000009000000")
        compare(find("textWarnCode").text, "9")
        rig.sendCodes(0, 4, 0)
        compare(find("textWarnCode").text, "9")

        keyClick(Qt.Key_Up)
        compare(combo.currentIndex, 0)
        rig.sendCodes(0, 0, 0)
        compare(find("textWarnCode").text, "0")
    }

    function test_consoleShowsTheControllerAndTakesKeys() {
        var log = find("textAreaMsglog")
        compare(log.placeholderText, "无记录")
        verify(log.readOnly)
        verify(rig.setFakeLink(true, false))
        rig.printConsole("boot ok\n>")
        tryCompare(log, "text", "boot ok\n>")
        compare(log.cursorPosition, log.length - 1)

        log.forceActiveFocus()
        keyClick(Qt.Key_H)
        keyClick(Qt.Key_1)
        keyClick(Qt.Key_Return)
        // The area only shows what the controller prints; the keys went to the controller.
        compare(log.text, "boot ok\n>")
        compare(rig.fakeReceived(), "h1\r")

        mouseClick(find("buttonClearMsglog"))
        tryCompare(log, "text", "")
    }

    function test_canTableColumnWidths() {
        var header = find("headerCanMsg")
        compare(header.width, 600)
        compare(header.height, 25)
        // Restated shares of 600: 0.17, 0.07, 0.05, 0.43, 0.12 and the rest, 0.16.
        var headerWidths = [102, 42, 30, 258, 72, 96]
        var cellWidths = [102, 42, 30, 258, 65, 89]
        var texts = ["ID", "IDE", "长度", "D0~D7", "计数", "间隔ms"]
        for (var c = 0; c < 6; ++c) {
            var cell = find("headerCellCanMsg" + c)
            fuzzyCompare(cell.width, headerWidths[c], 0.001, "header " + c)
            compare(bodyTexts({ contentItem: cell })[0], texts[c])
        }

        // The body cells, shown for one row of the same six columns.
        var view = find("tableViewCanMsg")
        var oneRow = createTemporaryQmlObject(
            "import Qt.labs.qmlmodels 1.0; TableModel {"
            + " TableModelColumn { display: \"id\" } TableModelColumn { display: \"ide\" }"
            + " TableModelColumn { display: \"len\" } TableModelColumn { display: \"data\" }"
            + " TableModelColumn { display: \"count\" } TableModelColumn { display: \"interval\" }"
            + " rows: [ { id: \"0x00000087\", ide: \"STD\", len: \"8\", data: \"00 03 11 05 00 00 00 00\","
            + " count: \"12\", interval: \"100\" } ] }", overviewCase)
        view.model = oneRow
        view.forceLayout()
        var x = 0
        for (c = 0; c < 6; ++c) {
            var body = find("cellCanMsg" + c, view)
            fuzzyCompare(body.width, cellWidths[c], 0.001, "cell " + c)
            fuzzyCompare(body.x, x, 0.001, "cell " + c)
            compare(body.height, 25)
            x += body.width
            // Where the text sits: the first four columns centred on the cell, the last two right-aligned
            // 2 pixels off the border.
            var text = body.children[0]
            if (c < 4) {
                compare(text.horizontalAlignment, Text.AlignHCenter, "cell " + c)
                fuzzyCompare(text.x + text.width / 2, body.width / 2, 0.001, "cell " + c)
            } else {
                compare(text.horizontalAlignment, Text.AlignRight, "cell " + c)
                fuzzyCompare(text.x + text.width, body.width - 2, 0.001, "cell " + c)
            }
        }
        view.model = find("tableModelCanMsg")
    }

    function test_receivedMessagesFillTheCanTable() {
        var view = find("tableViewCanMsg")
        var model = find("tableModelCanMsg")
        mouseClick(find("buttonClearCanMsg"))
        compare(model.rowCount(), 0)
        verify(rig.setFakeLink(true, true))

        rig.sendCanMessage(0x123, "0102")
        rig.sendCanMessage(0x123, "0a0b0c")
        rig.sendCanMessage(0x87, "0000000000000000")
        // Merged at once, shown with the table's next update.
        tryVerify(function() { return model.rowCount() === 2 }, 3000)
        tryCompare(view, "rows", 2)
        view.forceLayout()
        var row = []
        for (var c = 0; c < 6; ++c)
            row.push(bodyTexts({ contentItem: view.itemAtCell(Qt.point(c, 0)) })[0])
        compare(row, ["0x123", "std", "3", "0A 0B 0C 00 00 00 00 00", "2", row[5]])
        verify(Number(row[5]) >= 0 && Number(row[5]) <= 99000, row[5])

        mouseClick(find("buttonClearCanMsg"))
        compare(model.rowCount(), 0)
        tryCompare(view, "rows", 0)
    }

    function test_everyControlFitsTheWindow_data() {
        return [ { tag: "height 600", height: 600 }, { tag: "height 800", height: 800 } ]
    }

    function test_everyControlFitsTheWindow(data) {
        var names = ["textFieldDebugDevice", "buttonLink", "txtNodeId", "comboBoxNodeId", "buttonDownloadFiles",
                     "buttonWaveForm", "buttonGetType", "buttonGetHV", "buttonGetSV", "tabButtonBasic",
                     "tabButtonPara", "txtFldBinFileName", "buttonDownload", "buttonOpenCanLog",
                     "comboBoxProductSeries", "textStateCodeP", "textStateCode", "textWarnCodeP", "itemWarnCode",
                     "textErrCodeP", "itemErrCode", "textCtrlInfo", "buttonClearMsglog", "textCanMsg",
                     "buttonClearCanMsg", "svMsglog", "rctCanMsg", "buttonAcMotor", "buttonDcMotor",
                     "buttonDcMotor3in1", "textDebugInfo2", "textDebugInfo"]
        window.height = data.height
        tryCompare(find("pageNormalBasic"), "height", data.height - 70)
        var bottom = 0
        for (var i = 0; i < names.length; ++i) {
            var item = find(names[i])
            verify(item.visible, names[i])
            var r = windowRect(item)
            verify(r.width > 0 && r.height > 0, names[i])
            verify(r.x >= 0 && r.x + r.width <= 1280, names[i] + " " + JSON.stringify(r))
            verify(r.y >= 0 && r.y + r.height <= data.height, names[i] + " " + JSON.stringify(r))
            bottom = Math.max(bottom, r.y + r.height)
        }
        // The debug row keeps its 10-pixel margin to the window's bottom.
        compare(bottom, data.height - 10)
        // The log and the table take what height there is.
        compare(find("svMsglog").height, data.height - 70 - 5 - 35 - 40 - 60)
        compare(find("rctCanMsg").height, find("svMsglog").height)
    }
}
