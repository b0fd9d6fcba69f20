import QtQuick
import QtQuick.Controls
import QtTest
import KORVAN.BackEnd 1.0

// The parameter tab's file and controller row: what enables each action, the order of the dialogs and the
// back end's calls, and the automatic reading of one parameter.
PagesCase {
    name: "ParameterRow"

    function initPage() {
        BackEndQML.paraFilePath = ""
        find("textFieldAutoNo").text = ""
        var auto = find("buttonAutoRead")
        auto.checked = false
        find("normalView").currentIndex = 1
    }

    function test_enabling_data() {
        var path = "file:///nowhere/para.xlsx"
        // import, export, read, write, auto read
        return [
            { tag: "nothing", path: "", link: false, valid: false, auto: false, no: "", en: [0, 0, 0, 0, 0] },
            { tag: "path only", path: path, link: false, valid: false, auto: false, no: "", en: [1, 0, 0, 0, 0] },
            { tag: "loaded", path: path, link: false, valid: true, auto: false, no: "", en: [1, 1, 0, 0, 0] },
            { tag: "link, not loaded", path: path, link: true, valid: false, auto: false, no: "5", en: [1, 0, 0, 0, 0] },
            { tag: "link and loaded", path: path, link: true, valid: true, auto: false, no: "", en: [1, 1, 1, 1, 0] },
            { tag: "with a number", path: path, link: true, valid: true, auto: false, no: "5", en: [1, 1, 1, 1, 1] },
            { tag: "auto reading", path: path, link: true, valid: true, auto: true, no: "5", en: [1, 1, 0, 0, 1] },
            { tag: "auto, link lost", path: path, link: false, valid: true, auto: true, no: "5", en: [1, 1, 0, 0, 0] },
            { tag: "no link, number", path: path, link: false, valid: true, auto: false, no: "5", en: [1, 1, 0, 0, 0] }
        ]
    }

    function test_enabling(data) {
        BackEndQML.paraFilePath = data.path
        BackEndQML.portStatus = data.link
        window.userParaValid = data.valid
        window.autoParaRead = data.auto
        find("textFieldAutoNo").text = data.no
        var names = ["buttonFile2Form", "buttonForm2File", "buttonCtrlr2Form", "buttonForm2Ctrlr", "buttonAutoRead"]
        for (var i = 0; i < names.length; ++i)
            compare(find(names[i]).enabled, data.en[i] === 1, names[i])
        compare(find("textFieldPara").text, data.path)
        compare(find("textFieldPara").enabled, true)
    }

    function test_pathFieldOpensTheFileDialog() {
        var field = find("textFieldPara")
        compare(field.readOnly, true)
        compare(field.placeholderText, "点击选择参数文件")
        mouseClick(field)
        var dialog = find("fileDialogPara")
        tryCompare(dialog, "visible", true)
        dialog.close()
    }

    function test_readOpensTheProgressDialogFirst() {
        BackEndQML.paraFilePath = "file:///nowhere/para.xlsx"
        BackEndQML.portStatus = true
        window.userParaValid = true
        var progress = find("msgDiagPara")
        progress.title = "写入: OK!"  // what the previous transfer left
        mouseClick(find("buttonCtrlr2Form"))
        compare(events, ["open msgDiagPara ''", "paraRead"])
        // The read's progress texts become the dialog's title; its Close abandons the read.
        BackEndQML.paraReading("读取中...")
        compare(progress.title, "读取中...")
        BackEndQML.paraReading("Reading:50.0%")
        compare(progress.title, "Reading:50.0%")
        clickPlacedDialogButton(progress, Dialog.Close)
        tryCompare(progress, "visible", false)
        compare(backEndCalls(), [["paraRead"], ["stopPara"]])
    }

    function test_writeAsksForConfirmationFirst() {
        BackEndQML.paraFilePath = "file:///nowhere/para.xlsx"
        BackEndQML.portStatus = true
        window.userParaValid = true
        var confirm = find("msgDiagConfirmTable2Ctrler")
        mouseClick(find("buttonForm2Ctrlr"))
        compare(events, ["open msgDiagConfirmTable2Ctrler"])
        compare(bodyTexts(confirm), ["是否将表中的参数写入控制器？", "请核对无误写入！"])
        clickPlacedDialogButton(confirm, Dialog.Cancel)
        tryCompare(confirm, "visible", false)
        compare(backEndCalls(), [])

        events = []

        mouseClick(find("buttonForm2Ctrlr"))
        clickPlacedDialogButton(confirm, Dialog.Ok)
        // The transfer dialog opens first, so a refusal of the write lands in it.
        compare(events, ["open msgDiagConfirmTable2Ctrler", "open msgDiagPara ''", "table2Ctrler"])
        BackEndQML.paraWrting("Writing: 50.0%")
        compare(find("msgDiagPara").title, "Writing: 50.0%")
    }

    // What the number field holds after each key of the typed text: 2 to 447, no leading zero.
    function test_autoReadNumberField_data() {
        return [
            { tag: "lowest", keys: "2", text: "2" },
            { tag: "highest", keys: "447", text: "447" },
            { tag: "one past the highest", keys: "448", text: "44" },
            { tag: "four hundred and fifty", keys: "450", text: "45" },
            { tag: "a one may stand", keys: "1", text: "1" },
            { tag: "ten", keys: "10", text: "10" },
            { tag: "one hundred and ninety-nine", keys: "199", text: "199" },
            { tag: "four digits", keys: "1000", text: "100" },
            { tag: "zero", keys: "0", text: "" },
            { tag: "leading zero", keys: "05", text: "5" },
            { tag: "sign", keys: "-3", text: "3" },
            { tag: "letters", keys: "a7b", text: "7" },
            { tag: "three hundred and ninety-nine", keys: "399", text: "399" }
        ]
    }

    function test_autoReadNumberField(data) {
        var field = find("textFieldAutoNo")
        compare(field.placeholderText, "No")
        typeInto(field, data.keys)
        compare(field.text, data.text)
    }

    function test_autoReadSwitchesOnAndOff() {
        BackEndQML.paraFilePath = "file:///nowhere/para.xlsx"
        BackEndQML.portStatus = true
        window.userParaValid = true
        var field = find("textFieldAutoNo")
        var auto = find("buttonAutoRead")
        typeInto(field, "12")
        mouseClick(auto)
        compare(auto.checked, true)
        compare(window.autoParaRead, true)
        compare(field.readOnly, true)
        compare(find("buttonCtrlr2Form").enabled, false)
        compare(find("buttonForm2Ctrlr").enabled, false)
        compare(backEndCalls(), [["autoRead", true, "12"]])

        mouseClick(auto)
        compare(auto.checked, false)
        compare(window.autoParaRead, false)
        compare(field.readOnly, false)
        verify(find("buttonCtrlr2Form").enabled)
        compare(backEndCalls(), [["autoRead", false, "12"]])
    }

    // An unfinished "1" is passed as it stands; the back end reads parameter 2 then.
    function test_autoReadPassesAnUnfinishedNumber() {
        BackEndQML.paraFilePath = "file:///nowhere/para.xlsx"
        BackEndQML.portStatus = true
        window.userParaValid = true
        typeInto(find("textFieldAutoNo"), "1")
        mouseClick(find("buttonAutoRead"))
        compare(backEndCalls(), [["autoRead", true, "1"]])
    }

    function test_autoReadOutlivesALostLink() {
        BackEndQML.paraFilePath = "file:///nowhere/para.xlsx"
        BackEndQML.portStatus = true
        window.userParaValid = true
        var auto = find("buttonAutoRead")
        typeInto(find("textFieldAutoNo"), "7")
        mouseClick(auto)
        BackEndQML.portStatus = false
        compare(auto.enabled, false)
        compare(auto.checked, true)
        compare(window.autoParaRead, true)
        BackEndQML.portStatus = true
        compare(find("buttonCtrlr2Form").enabled, false)
        mouseClick(auto)
        compare(window.autoParaRead, false)
        compare(backEndCalls(), [["autoRead", true, "7"], ["autoRead", false, "7"]])
        verify(find("buttonCtrlr2Form").enabled)
    }
}
