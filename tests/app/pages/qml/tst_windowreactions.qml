import QtQuick
import QtQuick.Controls
import QtTest
import KORVAN.BackEnd 1.0

// The main window's own reactions, seen through the recording back end: what each dialog button asks of the
// back end (and in which order with the dialogs it opens), the user table's signals that open dialogs, and
// the refresh of all five tables after a parameter update.
PagesCase {
    name: "MainWindowReactions"

    // Every button of every dialog the window opens for the back end: the calls it makes and the dialogs it
    // opens, in one order. Buttons that only acknowledge make none.
    function test_dialogButtonAsksTheBackEnd_data() {
        return [
            { tag: "firmware confirmed", dialog: "msgDiagConfirmWrFl1", button: Dialog.Ok,
              events: ["writeFileConfirmed1"] },
            { tag: "firmware cancelled", dialog: "msgDiagConfirmWrFl1", button: Dialog.Cancel, events: [] },
            { tag: "unmatched firmware confirmed", dialog: "msgDiagConfirmWrFl2", button: Dialog.Ok,
              events: ["writeFileConfirmed2"] },
            { tag: "unmatched firmware cancelled", dialog: "msgDiagConfirmWrFl2", button: Dialog.Cancel, events: [] },
            { tag: "handshake closed", dialog: "msgDiagWaitingCCC", button: Dialog.Close, events: ["stopWriteFile"] },
            // The writing dialog's one button stops a write under way and leaves the dialog open for the end;
            // after the end it closes the dialog (and the back end's wait for the user).
            { tag: "writing stopped", dialog: "msgDiagWritingFile", button: "buttonWritingFile", endTitle: "",
              stays: true, events: ["stopWriteFile"] },
            { tag: "writing closed after its end", dialog: "msgDiagWritingFile", button: "buttonWritingFile",
              endTitle: "写入失败: 用户停止", events: ["stopWriteFile"] },
            { tag: "parameter transfer closed", dialog: "msgDiagPara", button: Dialog.Close, events: ["stopPara"] },
            // The progress dialog opens with an empty title before the write starts, so a write that the
            // back end refuses without a word never shows the last transfer's closing text, and the text of
            // a refusal lands in the open dialog.
            { tag: "workbook write confirmed", dialog: "msgDiagConfirmParaFile2Ctrler", button: Dialog.Ok,
              events: ["open msgDiagPara ''", "paraFile2Ctrler"] },
            { tag: "workbook write cancelled", dialog: "msgDiagConfirmParaFile2Ctrler", button: Dialog.Cancel,
              events: [] },
            { tag: "table write confirmed", dialog: "msgDiagConfirmTable2Ctrler", button: Dialog.Ok,
              events: ["open msgDiagPara ''", "table2Ctrler"] },
            { tag: "missing file acknowledged", dialog: "msgDiagNoFile", button: Dialog.Ok, events: [] },
            { tag: "message acknowledged", dialog: "msgDiagMessage", button: Dialog.Ok, events: [] },
            { tag: "invalid input acknowledged", dialog: "msgDiagInputInvalid", button: Dialog.Ok, events: [] },
            { tag: "lost link acknowledged", dialog: "msgDiagComDisconnected", button: Dialog.Yes, events: [] },
            { tag: "download wait dismissed", dialog: "busyIndicator", button: Dialog.Yes, events: [] },
            { tag: "warning closed", dialog: "generalWarningDiaglog", button: Dialog.Close, events: [] }
        ]
    }

    SignalSpy { id: hides; signalName: "aboutToHide" }

    function test_dialogButtonAsksTheBackEnd(data) {
        find("msgDiagPara").title = "写入: OK!"  // what the previous transfer left
        BackEndQML.wrFileEndTitle = data.endTitle !== undefined ? data.endTitle : ""
        var dialog = find(data.dialog)
        dialog.open()
        events = []
        hides.target = dialog
        hides.clear()
        if (typeof data.button === "string") {
            // A button of the dialog's own, not a standard one.
            tryCompare(dialog, "opened", true)
            waitForRendering(window.contentItem)
            var button = find(data.button, dialog)
            tryCompare(button, "enabled", true)
            mouseClick(button)
        } else {
            clickPlacedDialogButton(dialog, data.button)
        }
        if (data.stays) {
            // Whatever the click set off has run, and none of it began to close the dialog.
            wait(0)
            compare(hides.count, 0)
            verify(dialog.visible)
            dialog.close()
        }
        tryCompare(dialog, "visible", false)
        compare(events, data.events)
        BackEndQML.wrFileEndTitle = ""
    }

    // The user table's signals: a missing workbook shows "文件不存在" with the file the table names; one that
    // is there but cannot be read says so with the reason given; a failed export shows the texts it is given;
    // a refused value shows the table's text.
    function test_userTableSignalOpensItsDialog_data() {
        return [
            { tag: "workbook missing",
              emit: function (m) { m.msgDiagPopup("文件不存在", "请确认文件路径是否正确\n/bench/para.xlsx: no such file") },
              dialog: "msgDiagMessage", title: "文件不存在",
              body: ["请确认文件路径是否正确\n/bench/para.xlsx: no such file"] },
            { tag: "workbook unreadable", emit: function (m) { m.paraFileUnreadable("not a zip package") },
              dialog: "msgDiagMessage", title: "文件无法读取", body: ["not a zip package"] },
            { tag: "export failed", emit: function (m) { m.msgDiagPopup("Fail", "写文件失败!") },
              dialog: "msgDiagMessage", title: "Fail", body: ["写文件失败!"] },
            { tag: "value refused", emit: function (m) { m.inputInvalidSigU("输入超限或不正确\ninput out of range") },
              dialog: "msgDiagInputInvalid", title: "参数表输入不正确", body: ["输入超限或不正确\ninput out of range"] }
        ]
    }

    function test_userTableSignalOpensItsDialog(data) {
        var dialog = find(data.dialog)
        compare(dialog.visible, false)
        data.emit(find("userParaTblModel"))
        tryCompare(dialog, "opened", true)
        compare(dialog.title, data.title)
        compare(bodyTexts(dialog), data.body)
        compare(BackEndQML.takeCalls(), [])
    }

    // A parameter update from the controller (a whole read) refreshes the user table first and then the four
    // read-only tables in their order.
    function test_parameterUpdateRefreshesAllFiveTables() {
        var models = ["userParaTblModel", "inSigTblModel", "outSigTblModel", "errInfoTblModel", "fctryParaTblModel"]
        var resets = []
        var recorders = []
        for (var i = 0; i < models.length; ++i) {
            let name = models[i]
            recorders.push(function () { resets.push(name) })
            find(name).modelReset.connect(recorders[i])
        }
        BackEndQML.userParaUpdate()
        for (i = 0; i < models.length; ++i)
            find(models[i]).modelReset.disconnect(recorders[i])
        compare(resets, models)
        compare(window.userParaValid, false, "an update is no workbook load")
        compare(BackEndQML.takeCalls(), [])
    }
}
