import QtQuick
import QtQuick.Controls
import QtTest
import KORVAN.BackEnd 1.0
import KORVAN.CanSignalCapture 1.0

// The main window's frame and its dialogs: each back-end signal opens the right dialog with the right title
// and body, the dialogs share one shape, and the parameter dialog's title follows the progress texts.
MainWindowCase {
    id: dialogsCase
    name: "MainWindowDialogs"

    property string paraFilePathAtStart
    property bool userParaValidAtStart

    function initTestCase() {
        openMainWindow()
        paraFilePathAtStart = BackEndQML.paraFilePath
        userParaValidAtStart = window.userParaValid
    }

    function cleanupTestCase() {
        closeMainWindow()
    }

    // Texts a case put into the dialogs: [item, property, the text before].
    property var changedTexts: []

    function changeText(item, property, text) {
        changedTexts.push([item, property, item[property]])
        item[property] = text
    }

    function cleanup() {
        closeDialogs()
        while (changedTexts.length > 0) {
            var change = changedTexts.pop()
            change[0][change[1]] = change[2]
        }
        window.height = 800
        // Nothing that a case queued may run when a later case opens a link.
        BackEndQML.stopPara()
        // The path is kept across runs: the next window must not start with it.
        BackEndQML.saveParaFilePath("")
    }

    function test_windowAsStartUpShowsIt() {
        compare(window.title, "TARNWICK V64")
        compare(window.width, 1280)
        compare(window.height, 800)
        compare(window.minimumWidth, 1280)
        compare(window.maximumWidth, 1280)
        compare(window.minimumHeight, 600)
        compare(window.maximumHeight, 800)
        compare(window.quittingConfirmed, false)
        compare(window.autoParaRead, false)
        compare(window.productModel, "")
        // No workbook path was kept from an earlier run, so nothing was loaded.
        compare(paraFilePathAtStart, "")
        compare(userParaValidAtStart, false)

        var baseView = find("baseView")
        compare(baseView.currentIndex, 0)
        compare(baseView.count, 4)
        var pages = ["pageNormal", "pageAcMotor", "pageDcMotor", "pagedebugDevice"]
        for (var i = 0; i < pages.length; ++i) {
            var page = find(pages[i])
            compare(page.parent, baseView, pages[i])
            compare(page.width, 1280, pages[i])
            compare(page.height, 800, pages[i])
        }
        compare(baseView.children[3].objectName, "pagedebugDevice")
        verify(find("pageDcMotor").clip)
    }

    function test_signalOpensItsDialog_data() {
        return [
            { tag: "fileNoExit", emit: function () { BackEndQML.fileNoExit() },
              dialog: "msgDiagNoFile", title: "文件不存在", body: ["请确认文件路径是否正确"] },
            { tag: "paraFileNoExit", emit: function () { BackEndQML.paraFileNoExit() },
              dialog: "msgDiagNoFile", title: "文件不存在", body: ["请确认文件路径是否正确"] },
            { tag: "paraFileUnreadable", emit: function () { BackEndQML.paraFileUnreadable("not a zip package") },
              dialog: "msgDiagMessage", title: "文件无法读取", body: ["not a zip package"] },
            { tag: "confirmWriteFileSig", emit: function () { BackEndQML.confirmWriteFileSig() },
              dialog: "msgDiagConfirmWrFl1", title: "确认",
              body: ["写入文件期间，控制器将停止运行!", "请确认处于安全状态，请确认是否写入!"] },
            { tag: "writeFileCheckFailSig", emit: function () { BackEndQML.writeFileCheckFailSig() },
              dialog: "msgDiagConfirmWrFl2", title: "确认", body: ["下载文件与型号匹配失败", "请谨慎写入！"] },
            { tag: "rebootControler", emit: function () { BackEndQML.rebootControler() },
              dialog: "msgDiagWaitingCCC", title: "通讯握手中", body: ["如未自动开始，请重启控制器"] },
            { tag: "writingFileSig", emit: function () { BackEndQML.writingFileSig() },
              dialog: "msgDiagWritingFile", title: "文件写入中",
              body: ["100%前请务必不要关闭控制器！", BackEndQML.wrFileProcessPcnt] },
            { tag: "portDisconnected", emit: function () { BackEndQML.portDisconnected() },
              dialog: "msgDiagComDisconnected", title: "通讯中断", body: ["请重新选择设备打开"] },
            { tag: "warningMessage", emit: function () { BackEndQML.warningMessage("未能进入引导程序") },
              dialog: "generalWarningDiaglog", title: "未能进入引导程序", body: [] },
            { tag: "inputInvalidSig", emit: function () { BackEndQML.inputInvalidSig("参数12超出范围") },
              dialog: "msgDiagInputInvalid", title: "参数表输入不正确", body: ["参数12超出范围"] }
        ]
    }

    function test_signalOpensItsDialog(data) {
        var dialog = find(data.dialog)
        compare(dialog.visible, false)
        data.emit()
        tryCompare(dialog, "opened", true)
        compare(dialog.title, data.title)
        compare(bodyTexts(dialog), data.body)
        // Only this dialog opened.
        compare(shownDialogs(), [data.dialog])
    }

    function test_inputTextReplacesTheDefaultUntilTheNext() {
        var dialog = find("msgDiagInputInvalid")
        var text = find("textInputInvalid")
        // Before the first message the default text stands (an earlier case may have replaced it).
        verify(text.text === "请确认输入是否正确" || text.text === "参数12超出范围")
        BackEndQML.inputInvalidSig("第一条")
        tryCompare(dialog, "opened", true)
        compare(text.text, "第一条")
        clickDialogButton(dialog, Dialog.Ok)
        tryCompare(dialog, "visible", false)
        compare(text.text, "第一条")
        BackEndQML.inputInvalidSig("第二条")
        tryCompare(dialog, "opened", true)
        compare(text.text, "第二条")
        compare(text.font.pixelSize, 14)
        compare(text.wrapMode, Text.WordWrap)
    }

    function test_dialogsShareOneShape_data() {
        var rows = []
        for (var i = 0; i < modalDialogNames.length; ++i)
            rows.push({ tag: modalDialogNames[i], name: modalDialogNames[i] })
        return rows
    }

    function test_dialogsShareOneShape(data) {
        var dialog = find(data.name)
        dialog.open()
        tryCompare(dialog, "opened", true)
        verify(dialog.modal)
        compare(dialog.closePolicy, Popup.NoAutoClose)
        compare(dialog.width, window.width / 3)
        compare(dialog.height, window.width / 4)
        compare(dialog.x, (window.width - dialog.width) / 2)
        compare(dialog.y, (window.height - dialog.height) / 2)
        // A click outside does not close it; Escape does not either (a close would begin with aboutToHide).
        hides.target = dialog
        hides.clear()
        mouseClick(window.contentItem, 5, 5)
        keyClick(Qt.Key_Escape)
        settle()
        compare(hides.count, 0)
        verify(dialog.opened)
    }

    SignalSpy { id: hides; signalName: "aboutToHide" }

    function test_writingFileTakesOverFromTheHandshake() {
        var waiting = find("msgDiagWaitingCCC")
        var writing = find("msgDiagWritingFile")
        BackEndQML.rebootControler()
        tryCompare(waiting, "opened", true)
        var rejected = 0
        var count = function () { ++rejected }
        waiting.rejected.connect(count)
        BackEndQML.writingFileSig()
        tryCompare(writing, "opened", true)
        tryCompare(waiting, "visible", false)
        // Closed from code: the handshake dialog's own Close (which stops the write) did not run.
        compare(rejected, 0)
        waiting.rejected.disconnect(count)
        compare(find("textWritingProgress").text, BackEndQML.wrFileProcessPcnt)
    }

    function test_parameterDialogTitleFollowsTheProgressTexts() {
        var para = find("msgDiagPara")
        compare(para.title, "通讯中")
        para.open()
        hides.target = para
        hides.clear()
        BackEndQML.paraReading("正在读取...")
        compare(para.title, "正在读取...")
        BackEndQML.paraWrting("写入: OK!")
        compare(para.title, "写入: OK!")
        // The completion text stays until the user closes the dialog: nothing it set off closed the dialog.
        settle()
        compare(hides.count, 0)
        verify(para.visible)
        compare(para.title, "写入: OK!")
        clickDialogButton(para, Dialog.Close)
        tryCompare(para, "visible", false)
    }

    function test_refusedTableWriteNeverShowsThePreviousOk() {
        // The last write ended with "写入: OK!". A new write that the back end refuses without a word must not
        // show it again, so the title is cleared before the back end is asked; what the back end then says
        // (a refusal or the first progress text) replaces the empty title.
        var para = find("msgDiagPara")
        BackEndQML.paraWrting("写入: OK!")
        var confirm = find("msgDiagConfirmTable2Ctrler")
        compare(confirm.title, "参数表写入确认")
        compare(bodyTexts(confirm), ["是否将表中的参数写入控制器？", "请核对无误写入！"])
        var texts = []
        var record = function (t) { texts.push(t) }
        var titles = []
        var track = function () { titles.push(para.title) }
        BackEndQML.paraWrting.connect(record)
        para.titleChanged.connect(track)
        confirm.open()
        clickDialogButton(confirm, Dialog.Ok)
        BackEndQML.paraWrting.disconnect(record)
        para.titleChanged.disconnect(track)
        tryCompare(para, "opened", true)
        compare(titles[0], "")
        compare(para.title, texts.length > 0 ? texts[texts.length - 1] : "")
        verify(para.title !== "写入: OK!", para.title)
        // Closing the dialog abandons the write, also one still waiting for a link.
        clickDialogButton(para, Dialog.Close)
        tryCompare(para, "visible", false)
    }

    function test_cancelledTableWriteOpensNothing() {
        var confirm = find("msgDiagConfirmTable2Ctrler")
        confirm.open()
        clickDialogButton(confirm, Dialog.Cancel)
        tryCompare(confirm, "visible", false)
        compare(find("msgDiagPara").visible, false)
    }

    function test_downloadEndsCloseTheBusyDialog_data() {
        return [
            { tag: "noMatchingModelFound", emit: function () { BackEndQML.noMatchingModelFound() },
              log: "No matching productModel found, proceeding to parameter reading." },
            { tag: "fileSaved", emit: function () { BackEndQML.fileSaved("a.bin", "b.xlsx") },
              log: "文件保存成功a.binb.xlsx" }
        ]
    }

    function test_downloadEndsCloseTheBusyDialog(data) {
        var busy = find("busyIndicator")
        compare(busy.title, "联网下载文件中")
        compare(bodyTexts(busy), ["联网下载文件中...."])
        busy.open()
        tryCompare(busy, "opened", true)
        // Other endings of a download leave it open.
        hides.target = busy
        hides.clear()
        BackEndQML.fileDownloadFail()
        settle()
        compare(hides.count, 0)
        verify(busy.visible)
        rig.collectLogLines()
        data.emit()
        tryCompare(busy, "visible", false)
        compare(rig.takeLogLines(data.log.substring(0, 6)), [data.log])
    }

    SignalSpy { id: inSigReset; signalName: "modelReset" }
    SignalSpy { id: outSigReset; signalName: "modelReset" }
    SignalSpy { id: errInfoReset; signalName: "modelReset" }
    SignalSpy { id: fctryParaReset; signalName: "modelReset" }

    // However a workbook arrives after a good one (chosen in the file dialog, downloaded), the rows shown, the
    // path shown and the path kept for the next start name one file: a workbook that loads replaces the rows
    // of all five tables and becomes the path; a file that is refused leaves the good workbook's rows, path
    // and userParaValid, and its dialog names it and says why in the window's language, the log's reason
    // after it. The next start opens the workbook whose rows were shown.
    function test_workbookArrivingAfterAGoodOne_data() {
        var first = rig.makeWorkbook("first.xlsx", ["--user", "20"])
        var workbook = rig.makeWorkbook("downloaded_xlsx_file.xlsx")
        verify(first !== "" && workbook !== "", "no workbook fixture")
        // A file that is there (the file dialog takes no other) but is no workbook.
        var broken = rig.makeFile("broken.xlsx", "not a workbook")
        var chosen = function (url) { chooseInFileDialog(find("fileDialogPara"), url) }
        var downloaded = function (url) {
            BackEndQML.saveParaFilePath(url)
            BackEndQML.fileSaved("file:///nowhere/downloaded_bin_file.bin", url)
        }
        return [
            { tag: "workbook chosen in the file dialog", first: first, workbook: workbook, valid: true, arrive: chosen },
            { tag: "no workbook chosen in the file dialog", first: first, workbook: broken, valid: false, arrive: chosen },
            { tag: "workbook downloaded", first: first, workbook: workbook, valid: true, arrive: downloaded },
            { tag: "no workbook downloaded", first: first, workbook: broken, valid: false, arrive: downloaded }
        ]
    }

    function test_workbookArrivingAfterAGoodOne(data) {
        var userTable = find("userParaTblModel")
        window.openParaFile(data.first)
        verify(window.userParaValid)
        compare(BackEndQML.paraFilePath, data.first)
        var firstRows = userTable.rowCount()
        var firstName = userTable.data(userTable.index(firstRows - 1, 1))
        var models = ["inSigTblModel", "outSigTblModel", "errInfoTblModel", "fctryParaTblModel"]
        var spies = [inSigReset, outSigReset, errInfoReset, fctryParaReset]
        for (var i = 0; i < models.length; ++i) {
            spies[i].target = find(models[i])
            spies[i].clear()
        }

        rig.collectLogLines()
        watchDialogs()
        data.arrive(data.workbook)
        settle()
        var refusals = rig.takeLogLines("workbook not opened:")

        var kept = data.valid ? data.workbook : data.first
        compare(BackEndQML.paraFilePath, kept)
        compare(find("textFieldPara").text, kept)
        compare(window.paraFileLoaded, kept)
        verify(window.userParaValid)
        for (i = 0; i < models.length; ++i)
            compare(spies[i].count, data.valid ? 1 : 0, models[i])
        var message = find("msgDiagMessage")
        if (data.valid) {
            verify(userTable.rowCount() > firstRows)
            // The fixture's 32 input signals, 110 output signals, 32 error rows and 16 factory parameters.
            compare(find("inSigTblModel").rowCount(), 32)
            compare(find("outSigTblModel").rowCount(), 110)
            compare(find("errInfoTblModel").rowCount(), 32)
            compare(find("fctryParaTblModel").rowCount(), 16)
            compare(dialogsShown, [])
            compare(shownDialogs(), [])
            compare(refusals, [])
        } else {
            compare(userTable.rowCount(), firstRows)
            compare(userTable.data(userTable.index(firstRows - 1, 1)), firstName)
            tryCompare(message, "opened", true)
            compare(message.title, "文件无法读取")
            compare(bodyTexts(message)[0].split("\n"),
                    ["文件不是可读取的xlsx工作簿", localPath(data.workbook) + ": not a zip package"])
            compare(refusals, ["workbook not opened: \"" + localPath(data.workbook) + ": not a zip package\""])
            compare(dialogsShown, ["msgDiagMessage"])
            compare(shownDialogs(), ["msgDiagMessage"])
        }

        // The next start loads what the tables showed, and says nothing.
        var next = startAgain()
        compare(next.paraFileLoaded, kept)
        verify(next.userParaValid)
        compare(dialogsOf(next), [])
        next.destroy()
    }

    // A second main window, as the next start of the program makes it (the kept workbook path is the back
    // end's, which both share), once it has been drawn: whatever its start-up did or queued has happened.
    function startAgain() {
        var next = Qt.createComponent("qrc:/main.qml").createObject(null)
        verify(next !== null)
        verify(waitForRendering(next.contentItem), "the new window was never drawn")
        return next
    }

    // The dialogs of another main window that are open or opening.
    function dialogsOf(other) {
        return modalDialogNames.filter(function (name) { return findChild(other, name).visible })
    }

    // At start the workbook kept from the last run loads; one that is gone or can no longer be read is named
    // in its dialog with the reason log.txt gets, and forgotten (in the settings too), so the start after
    // that neither opens it nor says anything.
    function test_workbookKeptFromTheLastRunAtStart_data() {
        return [
            { tag: "still a workbook", kept: "workbook" },
            { tag: "no longer a workbook", kept: "broken", title: "文件无法读取",
              reason: ["文件不是可读取的xlsx工作簿", ": not a zip package"] },
            { tag: "gone", kept: "gone", title: "文件不存在", reason: ["请确认文件路径是否正确", ": no such file"] }
        ]
    }

    function test_workbookKeptFromTheLastRunAtStart(data) {
        var url = rig.makeWorkbook("kept.xlsx")
        verify(url !== "", "no workbook fixture")
        BackEndQML.saveParaFilePath(url)
        if (data.kept === "broken")
            verify(rig.makeFile("kept.xlsx", "no longer a workbook") === url)
        else if (data.kept === "gone")
            verify(rig.removeFile(url))
        rig.collectLogLines()
        var second = startAgain()
        var refusals = rig.takeLogLines("workbook not opened:")
        var message = findChild(second, "msgDiagMessage")
        if (data.kept === "workbook") {
            verify(second.userParaValid)
            compare(dialogsOf(second), [])
            compare(refusals, [])
            compare(BackEndQML.paraFilePath, url)
            compare(rig.setting("paraFilePath"), url)
        } else {
            verify(!second.userParaValid)
            compare(dialogsOf(second), ["msgDiagMessage"])
            tryCompare(message, "opened", true)
            compare(message.title, data.title)
            var named = localPath(url) + data.reason[1]
            compare(bodyTexts(message)[0].split("\n"), [data.reason[0], named])
            compare(refusals, ["workbook not opened: \"" + named + "\""])
            compare(BackEndQML.paraFilePath, "")
            compare(rig.setting("paraFilePath"), "")
        }
        second.destroy()

        var third = startAgain()
        compare(third.userParaValid, data.kept === "workbook")
        compare(dialogsOf(third), [])
        third.destroy()
    }

    // Wherever a workbook is opened (loading it into the tables, exporting its values, writing it to the
    // controller), one that is not there shows "文件不存在" (named, where the tables open it), and one that is
    // there but cannot be read says so with the load's reason (the one log.txt gets), not that it is missing.
    function test_workbookThatCannotBeReadSaysWhy_data() {
        var broken = rig.makeFile("no-workbook.xlsx", "not a workbook")
        var folder = broken.substring(0, broken.lastIndexOf("/"))
        var files = [
            { name: "missing", url: folder + "/missing.xlsx", missing: true, reason: "请确认文件路径是否正确" },
            { name: "no workbook", url: broken, missing: false, reason: "文件不是可读取的xlsx工作簿" },
            { name: "a folder", url: folder, missing: false, reason: "文件无法打开" }
        ]
        var openings = [
            { name: "loaded", named: true, open: function (url) { window.openParaFile(url) } },
            { name: "exported", named: true, open: function (url) { find("userParaTblModel").saveToFile(url) } },
            { name: "written to the controller", named: false, open: function (url) {
                BackEndQML.saveParaFilePath(url)
                verify(!BackEndQML.paraFile2Ctrler())
            } }
        ]
        var rows = []
        for (var f = 0; f < files.length; ++f) {
            for (var o = 0; o < openings.length; ++o)
                rows.push({ tag: files[f].name + ", " + openings[o].name, url: files[f].url,
                            missing: files[f].missing, named: openings[o].named, reason: files[f].reason,
                            open: openings[o].open })
        }
        return rows
    }

    function test_workbookThatCannotBeReadSaysWhy(data) {
        rig.collectLogLines()
        data.open(data.url)
        var refusals = rig.takeLogLines("workbook not opened:")
        compare(refusals.length, 1)
        var noFile = find("msgDiagNoFile")
        var message = find("msgDiagMessage")
        if (data.missing && !data.named) {
            tryCompare(noFile, "opened", true)
            compare(noFile.title, "文件不存在")
            compare(bodyTexts(noFile), ["请确认文件路径是否正确"])
            compare(message.visible, false)
        } else {
            tryCompare(message, "opened", true)
            compare(message.title, data.missing ? "文件不存在" : "文件无法读取")
            // The reason in the window's language, then the file and the reason the log gets.
            var lines = bodyTexts(message)[0].split("\n")
            compare(lines.length, 2)
            compare(lines[0], data.reason)
            verify(lines[1].startsWith(localPath(data.url) + ": "), lines[1])
            compare(refusals, ["workbook not opened: \"" + lines[1] + "\""])
            compare(noFile.visible, false)
        }
    }

    // An export that cannot be saved, pressed on the parameter page, names the copy and says why, in the
    // window's language and with the reason the log gets: into a folder nobody may write into, and on a full
    // disk (no file may grow).
    function test_failedExportNamesTheFileAndTheReason_data() {
        return [
            { tag: "read-only folder", readOnly: true, reason: "Permission denied" },
            { tag: "full disk", readOnly: false, reason: "" }
        ]
    }

    function test_failedExportNamesTheFileAndTheReason(data) {
        var workbook = data.readOnly ? rig.makeWorkbookInReadOnlyFolder("ro40_para.xlsx")
                                     : rig.makeWorkbook("to-export.xlsx")
        verify(workbook !== "", "no workbook fixture")
        window.openParaFile(workbook)
        verify(window.userParaValid)
        find("normalView").currentIndex = 1
        var exportButton = find("buttonForm2File")
        waitForRendering(exportButton)
        rig.collectLogLines()
        if (data.readOnly)
            rig.setUnprivileged(true)
        else
            verify(rig.setFullDisk(true))
        mouseClick(exportButton)
        rig.setUnprivileged(false)
        rig.setFullDisk(false)
        var logged = rig.takeLogLines("export not saved:")
        find("normalView").currentIndex = 0

        var message = find("msgDiagMessage")
        tryCompare(message, "opened", true)
        compare(message.title, "Fail")
        var lines = bodyTexts(message)[0].split("\n")
        compare(lines.length, 3)
        compare(lines.slice(0, 2), ["写文件失败!", "导出文件无法写入"])
        // The copy beside the workbook, "<name>_yyyyMMdd_HHmmss.xlsx", and why it was not saved.
        var copy = localPath(workbook).replace(/\.xlsx$/, "_")
        verify(new RegExp("^" + copy.replace(/[.*+?^${}()|[\]\\]/g, "\\$&") + "\\d{8}_\\d{6}\\.xlsx: .+").test(lines[2]),
               lines[2])
        if (data.reason !== "")
            verify(lines[2].endsWith(": " + data.reason), lines[2])
        compare(logged, ["export not saved: \"" + lines[2] + "\""])
        compare(shownDialogs(), ["msgDiagMessage"])
    }

    // A parameter transfer cut short is told in one dialog that says all that is known: a pulled cable in
    // the open transfer dialog, under the transfer's last text (a write's end text also comes as a warning,
    // which does not open a second dialog); a write the user stopped by closing that dialog in a dialog of
    // its own.
    function test_transferCutShortIsToldInOneDialog_data() {
        var write = function () {
            var confirm = find("msgDiagConfirmTable2Ctrler")
            confirm.open()
            clickDialogButton(confirm, Dialog.Ok)
        }
        var read = function () { mouseClick(find("buttonCtrlr2Form")) }
        var pull = function () { rig.pullFakeLink() }
        var close = function () { clickDialogButton(find("msgDiagPara"), Dialog.Close) }
        return [
            { tag: "write, cable pulled", start: write, cut: pull, dialog: "msgDiagPara", note: true },
            { tag: "read, cable pulled", start: read, cut: pull, dialog: "msgDiagPara", note: true },
            { tag: "write stopped", start: write, cut: close, dialog: "generalWarningDiaglog", note: false }
        ]
    }

    function test_transferCutShortIsToldInOneDialog(data) {
        window.openParaFile(rig.makeWorkbook("transfer.xlsx"))
        verify(window.userParaValid)
        verify(rig.setFakeLink(true, false))
        find("normalView").currentIndex = 1
        waitForRendering(find("buttonCtrlr2Form"))
        var texts = []
        var record = function (t) { texts.push(t) }
        BackEndQML.paraWrting.connect(record)
        BackEndQML.paraReading.connect(record)
        data.start()
        var para = find("msgDiagPara")
        tryCompare(para, "opened", true)
        verify(rig.tickUntilParaBlocks(3, 2000) >= 0, "the transfer never got that far")
        watchDialogs()
        data.cut()
        settle()
        BackEndQML.paraWrting.disconnect(record)
        BackEndQML.paraReading.disconnect(record)
        find("normalView").currentIndex = 0

        var dialog = find(data.dialog)
        tryCompare(dialog, "opened", true)
        // No other dialog began to show, and the one closed by the user has gone.
        compare(dialogsShown.filter(function (name) { return name !== data.dialog }), [])
        waitForShownDialogs([data.dialog])
        // The transfer's last text, which says how it ended, not a percentage.
        var last = texts[texts.length - 1]
        verify(!/^(Reading|Writing)/.test(last), last)
        compare(dialog.title, last)
        compare(dialog.note, data.note ? "通讯中断: 请重新选择设备打开" : "")
        if (data.note) {
            clickDialogButton(dialog, Dialog.Close)
            tryCompare(dialog, "visible", false)
            compare(dialog.note, "")
        }
        rig.setFakeLink(false, false)
    }

    // A lost link is told in the transfer dialog that is open (a parameter transfer, the firmware write or its
    // handshake), under the text that says what became of the transfer; with none open, in its own dialog.
    function test_lostLinkIsToldInTheOpenTransferDialog_data() {
        return [
            { tag: "parameter transfer", open: function () {
                changeText(find("msgDiagPara"), "title", "Writing: 47.6%")
                find("msgDiagPara").open()
            }, dialog: "msgDiagPara" },
            { tag: "firmware write", open: function () { BackEndQML.writingFileSig() }, dialog: "msgDiagWritingFile" },
            { tag: "firmware handshake", open: function () { BackEndQML.rebootControler() },
              dialog: "msgDiagWaitingCCC" },
            { tag: "no transfer", open: function () {}, dialog: "msgDiagComDisconnected" }
        ]
    }

    function test_lostLinkIsToldInTheOpenTransferDialog(data) {
        data.open()
        watchDialogs()
        BackEndQML.portDisconnected()
        settle()
        var dialog = find(data.dialog)
        tryCompare(dialog, "opened", true)
        compare(dialogsShown.filter(function (name) { return name !== data.dialog }), [])
        compare(shownDialogs(), [data.dialog])
        if (data.dialog === "msgDiagComDisconnected")
            compare(bodyTexts(dialog), ["请重新选择设备打开"])
        else
            compare(dialog.note, "通讯中断: 请重新选择设备打开")
    }

    // Every dialog's texts wrap inside it, and every dialog lies inside the window, at the window's smallest
    // and largest height, with the longest texts it is given: the longest progress and refusal texts as the
    // transfer dialog's title, the note of a lost link, a refusal that names a file deep in folders, a
    // range message of large numbers.
    function test_everyDialogTextStaysInsideItsDialog_data() {
        var rows = []
        var heights = [600, 800]
        for (var h = 0; h < heights.length; ++h) {
            for (var i = 0; i < modalDialogNames.length; ++i)
                rows.push({ tag: modalDialogNames[i] + " at " + heights[h], name: modalDialogNames[i],
                            height: heights[h] })
        }
        return rows
    }

    function test_everyDialogTextStaysInsideItsDialog(data) {
        window.height = data.height
        var folder = "/home/engineer/项目资料/控制器参数/TW-MC48V/2024-03-05_bench_run_with_a_long_folder_name"
        changeText(find("msgDiagPara"), "title", "用户参数超过1024个, 未写入\nmore than 1024 user parameters, nothing written")
        changeText(find("msgDiagPara"), "note", "通讯中断: 请重新选择设备打开")
        changeText(find("generalWarningDiaglog"), "title",
                   "通讯中断, 参数读取未完成\nLink closed, the parameters were not all read")
        changeText(find("msgDiagMessage"), "title", "文件无法读取")
        changeText(find("textMessage"), "text",
                   "文件不是可读取的xlsx工作簿\n" + folder + "/ro40_para_20240305_140709.xlsx: not a zip package")
        changeText(find("textInputInvalid"), "text", "1048575行超限或不正确,请谨慎使用\n1048575 Row out of range,"
                   + "值:-2147483648.000000,下限:-1000000.000000,上限:1000000.000000")
        var dialog = find(data.name)
        dialog.open()
        tryCompare(dialog, "opened", true)
        waitForRendering(window.contentItem)

        var box = Qt.rect(dialog.x, dialog.y, dialog.width, dialog.height)
        verify(box.x >= 0 && box.y >= 0 && box.x + box.width <= window.width && box.y + box.height <= window.height,
               "the dialog leaves the window: " + box)
        var texts = []
        collectTextItems(dialog.header, texts)
        collectTextItems(dialog.contentItem, texts)
        verify(texts.length > 0)
        for (var i = 0; i < texts.length; ++i) {
            var t = texts[i]
            var r = windowRect(t)
            verify(t.contentWidth <= t.width + 0.5 && t.contentHeight <= t.height + 0.5,
                   "\"" + t.text + "\" runs out of its " + t.width + " x " + t.height + " box")
            verify(r.x >= box.x && r.y >= box.y && r.x + r.width <= box.x + box.width
                   && r.y + r.height <= box.y + box.height, "\"" + t.text + "\" lies outside its dialog")
        }
    }

    // The shown texts of an item and of its children.
    function collectTextItems(item, texts) {
        if (!item || !item.visible)
            return
        if (item.text !== undefined && item.contentWidth !== undefined && item.text !== "")
            texts.push(item)
        for (var i = 0; i < item.children.length; ++i)
            collectTextItems(item.children[i], texts)
    }

    function test_closingWithoutNamedSettingsAsksNothing() {
        compare(CanSignalCaptureQML.settingsFile, "")
        var acceptedOnArrival = []
        // Connected after the window's own handler, so it sees what that one decided; it then keeps the
        // window open for the rest of the test.
        var onClosing = function (close) { acceptedOnArrival.push(close.accepted); close.accepted = false }
        window.closing.connect(onClosing)
        window.close()
        window.closing.disconnect(onClosing)
        compare(acceptedOnArrival, [true])
        compare(window.quittingConfirmed, false)
        compare(find("saveOnQuitDialog").visible, false)
    }
}
