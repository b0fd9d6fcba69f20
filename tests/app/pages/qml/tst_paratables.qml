import QtQuick
import QtQuick.Controls
import QtTest
import KORVAN.BackEnd 1.0

// The parameter tab on the real table models and a small workbook (user rows No 2 to 7, No 4 hidden; No 2
// holds 5 within 0 to 10, the others lie within -100 to 1000): loading it from the file row, editing values
// in the user table, exporting, and the read-only tables.
PagesCase {
    name: "ParameterTables"

    property var resets: ({})

    function initCase() {
        var models = ["userParaTblModel", "inSigTblModel", "outSigTblModel", "errInfoTblModel", "fctryParaTblModel"]
        for (var i = 0; i < models.length; ++i) {
            let name = models[i]
            find(name).modelReset.connect(function () { resets[name] = (resets[name] || 0) + 1 })
        }
    }

    function initPage() {
        // Every build loads workbooks: a model without the loader is a broken registration, and fails here
        // rather than passing as skipped.
        verify(typeof find("userParaTblModel").openParaFileName === "function",
               "the user table model offers no openParaFileName")
        find("normalView").currentIndex = 1
        find("barPara").currentIndex = 0
        BackEndQML.paraFilePath = workbookUrl
        waitForRendering(window.contentItem)
        importWorkbook()
        compare(window.userParaValid, true)
        resets = {}
    }

    function importWorkbook() {
        mouseClick(find("buttonFile2Form"))
        waitForRendering(find("tableViewUser"))
    }

    // The cell of the user table at a shown row and column.
    function userCell(row, column) {
        var model = find("userParaTblModel")
        return model.data(model.index(row, column))
    }

    function valueInput(row) {
        var table = find("tableViewUser")
        var cell = table.itemAtCell(Qt.point(2, row))
        verify(cell !== null, "no value cell in row " + row)
        return findChild(cell, "txtValue")
    }

    // "导入" loads the workbook again and refreshes all five tables, the read-only ones included.
    function test_importResetsAllFiveTables() {
        importWorkbook()
        compare(window.userParaValid, true)
        var models = ["userParaTblModel", "inSigTblModel", "outSigTblModel", "errInfoTblModel", "fctryParaTblModel"]
        for (var i = 0; i < models.length; ++i)
            verify(resets[models[i]] >= 1, models[i] + " was not reset")
        compare(find("tableViewUser").rows, 5)
        compare(userCell(2, 0), "5", "the hidden No 4 has no row")
        compare(find("tableViewIn").rows, 32)
        compare(find("tableViewOut").rows, 110)
        compare(find("tableViewErr").rows, 32)
        compare(find("tableViewFactory").rows, 16)
    }

    // A refused import (here the workbook is gone) keeps the workbook loaded before: its rows, the actions on
    // them, and the path, which goes back to that workbook's.
    function test_failedImportKeepsTheWorkbookLoadedBefore() {
        BackEndQML.portStatus = true
        find("textFieldAutoNo").text = "2"
        var missing = workbookUrl.replace("para.xlsx", "missing.xlsx")
        BackEndQML.paraFilePath = missing
        takeAllCalls()
        importWorkbook()
        // Named, with the reason the log gets.
        var message = find("msgDiagMessage")
        tryCompare(message, "visible", true)
        compare(message.title, "文件不存在")
        compare(find("textMessage").text,
                "请确认文件路径是否正确\n" + decodeURIComponent(missing.replace(/^file:\/\//, "")) + ": no such file")
        compare(window.userParaValid, true)
        compare(find("tableViewUser").rows, 5)
        compare(userCell(0, 2), "5")
        compare(backEndCalls(), [["saveParaFilePath", workbookUrl]])
        var names = ["buttonFile2Form", "buttonForm2File", "buttonCtrlr2Form", "buttonForm2Ctrlr", "buttonAutoRead"]
        for (var i = 0; i < names.length; ++i)
            verify(find(names[i]).enabled, names[i])
        find("textFieldAutoNo").text = ""
    }

    // What an edit of the value of No 2 (limits 0 and 10, value 5) leaves in the model.
    function test_valueEdit_data() {
        var refused = "输入超限或不正确\ninput out of range"
        return [
            { tag: "within", typed: "7.25", kept: "7.25" },
            { tag: "lower limit", typed: "0", kept: "0" },
            { tag: "upper limit", typed: "10", kept: "10" },
            { tag: "trailing point", typed: "3.", kept: "3." },
            { tag: "above", typed: "10.5", kept: "5", dialog: refused },
            { tag: "negative", typed: "-1", kept: "5", dialog: refused },
            { tag: "cleared", typed: "", kept: "5" },
            { tag: "lone minus", typed: "-", kept: "5" }
        ]
    }

    function test_valueEdit(data) {
        var input = valueInput(0)
        compare(input.text, "5")
        typeInto(input, data.typed)
        keyClick(Qt.Key_Return)
        compare(userCell(0, 2), data.kept)
        var dialog = find("msgDiagInputInvalid")
        if (data.dialog !== undefined) {
            tryCompare(dialog, "visible", true)
            compare(find("textInputInvalid").text, data.dialog)
            tryVerify(function () { return valueInput(0).text === "5" }, 2000, "the old value shows again")
        } else {
            compare(dialog.visible, false)
        }
    }

    function test_valueTextFieldTakesOnlyNumbers() {
        var input = valueInput(1)
        typeInto(input, "+1e5 2,5")
        compare(input.text, "1525", "sign, exponent, space and comma refused")
    }

    // The third shown row is No 5: the hidden No 4 lies before it.
    function test_editOfAShownRowChangesItsOwnParameter() {
        compare(userCell(2, 0), "5")
        var input = valueInput(2)
        typeInto(input, "42")
        keyClick(Qt.Key_Return)
        compare(userCell(2, 2), "42")
        compare(userCell(1, 2), "0.5")
        compare(userCell(3, 2), "5")
    }

    // The copy is shown in the file manager; where none can be started the window says where the copy is.
    function test_exportWritesBesideTheWorkbook_data() {
        return [
            { tag: "file manager", started: true },
            { tag: "no file manager", started: false }
        ]
    }

    function test_exportWritesBesideTheWorkbook(data) {
        fileReveal.takeRevealed()
        fileReveal.started = data.started
        var message = find("msgDiagMessage")
        var shows = 0
        var count = function () { ++shows }
        message.aboutToShow.connect(count)
        verify(find("buttonForm2File").enabled)
        mouseClick(find("buttonForm2File"))
        fileReveal.started = true
        message.aboutToShow.disconnect(count)
        var shown = fileReveal.takeRevealed()
        compare(shown.length, 1)
        verify(/para_\d{8}_\d{6}\.xlsx$/.test(shown[0]), shown[0])
        if (data.started) {
            compare(shows, 0)
            return
        }
        compare(shows, 1)
        tryCompare(message, "opened", true)
        compare(message.title, "导出成功")
        compare(find("textMessage").text, "文件已保存到:\n" + shown[0])
        message.close()
        tryCompare(message, "visible", false)
    }

    // A value of the automatic read refreshes the one row that shows it, in whichever table that is, and no
    // table is reset; a row no table shows (the hidden No 4) refreshes nothing.
    function test_automaticReadRefreshesOnlyItsRow_data() {
        return [
            { tag: "user row No 5", model: "userParaTblModel", shownRow: 2 },
            { tag: "first input signal", model: "inSigTblModel", shownRow: 0 },
            { tag: "last factory parameter", model: "fctryParaTblModel", shownRow: 15 },
            { tag: "hidden user row No 4", model: "", shownRow: -1 }
        ]
    }

    function test_automaticReadRefreshesOnlyItsRow(data) {
        var models = ["userParaTblModel", "inSigTblModel", "outSigTblModel", "errInfoTblModel", "fctryParaTblModel"]
        var changes = []
        var recorders = []
        for (var i = 0; i < models.length; ++i) {
            let name = models[i]
            recorders.push(function (topLeft, bottomRight) {
                changes.push(name + " " + topLeft.row + "-" + bottomRight.row + " " + topLeft.column + "-"
                             + bottomRight.column)
            })
            find(name).dataChanged.connect(recorders[i])
        }
        var rowNo = 4
        var expected = []
        if (data.model !== "") {
            var model = find(data.model)
            rowNo = Number(model.data(model.index(data.shownRow, 0)))
            expected = [data.model + " " + data.shownRow + "-" + data.shownRow + " 0-" + (model.columnCount() - 1)]
        }
        BackEndQML.paraRowUpdate(rowNo)
        for (i = 0; i < models.length; ++i)
            find(models[i]).dataChanged.disconnect(recorders[i])
        compare(changes, expected)
        compare(resets, {})
    }

    function test_readOnlyTablesLayout() {
        find("barPara").currentIndex = 1
        var frames = ["rctIn", "rctOut", "rctErr", "rctFactory"]
        for (var i = 0; i < frames.length; ++i)
            compare(find(frames[i]).width, 424)
        compare(find("rctIn").x, 0)
        compare(find("rctOut").x, 428)
        compare(find("rctErr").x, 856)
        compare(find("rctErr").height, 300)
        compare(find("rctFactory").y, 304)
        var tab = find("paraReadOnly")
        compare(find("rctFactory").y + find("rctFactory").height, tab.height)
        window.height = 600
        compare(find("rctErr").height, 300)
        compare(find("rctFactory").y + find("rctFactory").height, tab.height)
        // A name too long for its column keeps its beginning and end.
        var name = find("tableViewIn").itemAtCell(Qt.point(1, 0))
        compare(name.elide, Text.ElideMiddle)
    }
}
