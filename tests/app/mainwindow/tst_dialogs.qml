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

    function cleanup() {
        closeDialogs()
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
        var names = modalDialogNames.concat(["generalWarningDiaglog"])
        for (var i = 0; i < names.length; ++i) {
            if (names[i] !== data.dialog)
                compare(find(names[i]).visible, false, names[i])
        }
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
        // A click outside does not close it; Escape does not either.
        mouseClick(window.contentItem, 5, 5)
        keyClick(Qt.Key_Escape)
        wait(50)
        verify(dialog.visible)
    }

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
        BackEndQML.paraReading("正在读取...")
        compare(para.title, "正在读取...")
        BackEndQML.paraWrting("写入: OK!")
        compare(para.title, "写入: OK!")
        // The completion text stays until the user closes the dialog.
        wait(50)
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
        BackEndQML.fileDownloadFail()
        wait(50)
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

    // However a workbook arrives, the five tables show it and userParaValid says whether it loaded; a file
    // that is no workbook is refused, and the user is told why.
    function test_arrivingWorkbookResetsEveryTableAndValidity_data() {
        var workbook = rig.makeWorkbook("downloaded_xlsx_file.xlsx")
        verify(workbook !== "", "no workbook fixture")
        // A file that is there (the file dialog takes no other) but is no workbook.
        var broken = rig.makeFile("broken.xlsx", "not a workbook")
        var chosen = function (url) { chooseInFileDialog(find("fileDialogPara"), url) }
        var downloaded = function (url) {
            BackEndQML.saveParaFilePath(url)
            BackEndQML.fileSaved("file:///nowhere/downloaded_bin_file.bin", url)
        }
        return [
            { tag: "workbook chosen in the file dialog", workbook: workbook, valid: true, arrive: chosen },
            { tag: "no workbook chosen in the file dialog", workbook: broken, valid: false, arrive: chosen },
            { tag: "workbook downloaded", workbook: workbook, valid: true, arrive: downloaded },
            { tag: "no workbook downloaded", workbook: broken, valid: false, arrive: downloaded }
        ]
    }

    function test_arrivingWorkbookResetsEveryTableAndValidity(data) {
        var models = ["inSigTblModel", "outSigTblModel", "errInfoTblModel", "fctryParaTblModel"]
        var spies = [inSigReset, outSigReset, errInfoReset, fctryParaReset]
        for (var i = 0; i < models.length; ++i) {
            spies[i].target = find(models[i])
            spies[i].clear()
        }
        // The opposite of what the arriving file must leave.
        window.userParaValid = !data.valid

        rig.collectLogLines()
        data.arrive(data.workbook)

        var refusals = rig.takeLogLines("workbook not opened:")
        compare(BackEndQML.paraFilePath, data.workbook)
        compare(window.userParaValid, data.valid)
        for (i = 0; i < models.length; ++i)
            compare(spies[i].count, 1, models[i])
        if (data.valid) {
            // The fixture's 32 input signals, 110 output signals, 32 error rows and 16 factory parameters.
            compare(find("inSigTblModel").rowCount(), 32)
            compare(find("outSigTblModel").rowCount(), 110)
            compare(find("errInfoTblModel").rowCount(), 32)
            compare(find("fctryParaTblModel").rowCount(), 16)
            wait(50)
            compare(find("msgDiagNoFile").visible, false)
            compare(find("msgDiagMessage").visible, false)
            compare(refusals, [])
        } else {
            var message = find("msgDiagMessage")
            tryCompare(message, "opened", true)
            compare(message.title, "文件无法读取")
            compare(refusals, ["workbook not opened: \"" + bodyTexts(message)[0] + "\""])
            compare(find("msgDiagNoFile").visible, false)
        }
    }

    // Wherever a workbook is opened (loading it into the tables, exporting its values, writing it to the
    // controller), one that is not there shows "文件不存在", and one that is there but cannot be read says so
    // with the load's reason (the one log.txt gets), not that it is missing.
    function test_workbookThatCannotBeReadSaysWhy_data() {
        var broken = rig.makeFile("no-workbook.xlsx", "not a workbook")
        var folder = broken.substring(0, broken.lastIndexOf("/"))
        var files = [
            { name: "missing", url: folder + "/missing.xlsx", missing: true },
            { name: "no workbook", url: broken, missing: false },
            { name: "a folder", url: folder, missing: false }
        ]
        var openings = [
            { name: "loaded", open: function (url) { window.openParaFile(url) } },
            { name: "exported", open: function (url) { find("userParaTblModel").saveToFile(url) } },
            { name: "written to the controller", open: function (url) {
                BackEndQML.saveParaFilePath(url)
                verify(!BackEndQML.paraFile2Ctrler())
            } }
        ]
        var rows = []
        for (var f = 0; f < files.length; ++f) {
            for (var o = 0; o < openings.length; ++o)
                rows.push({ tag: files[f].name + ", " + openings[o].name, url: files[f].url,
                            missing: files[f].missing, open: openings[o].open })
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
        if (data.missing) {
            tryCompare(noFile, "opened", true)
            compare(noFile.title, "文件不存在")
            compare(bodyTexts(noFile), ["请确认文件路径是否正确"])
            compare(message.visible, false)
        } else {
            tryCompare(message, "opened", true)
            compare(message.title, "文件无法读取")
            var reason = bodyTexts(message)[0]
            verify(reason.length > 0)
            compare(refusals, ["workbook not opened: \"" + reason + "\""])
            compare(noFile.visible, false)
        }
    }

    // An export that cannot be saved (here a full disk: no file may grow) shows the texts it is given.
    function test_failedExportShowsWhyInItsDialog() {
        var workbook = rig.makeWorkbook("to-export.xlsx")
        verify(workbook !== "", "no workbook fixture")
        window.openParaFile(workbook)
        verify(window.userParaValid)
        verify(rig.setFullDisk(true))
        var saved = find("userParaTblModel").saveToFile(workbook)
        rig.setFullDisk(false)
        verify(!saved)
        var message = find("msgDiagMessage")
        tryCompare(message, "opened", true)
        compare(message.title, "Fail")
        compare(bodyTexts(message), ["写文件失败!"])
        compare(find("msgDiagNoFile").visible, false)
    }

    function test_workbookKeptFromTheLastRunLoadsAtStart() {
        BackEndQML.saveParaFilePath(rig.makeWorkbook("kept.xlsx"))
        var second = Qt.createComponent("qrc:/main.qml").createObject(null)
        verify(second !== null)
        verify(second.userParaValid)
        second.destroy()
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
