import QtQuick
import QtQuick.Controls
import QtTest
import KORVAN.CanSignalCapture 1.0
import KORVAN.DbcManager 1.0

// The waveform settings dialog: settings files and the recent list, DBC files, the plot layout.
WaveWindowCase {
    name: "WaveFormSettingsDialog"

    property var dialog: null

    SignalSpy {
        id: fileSpy
        target: CanSignalCaptureQML
        signalName: "settingsFileChanged"
    }

    function part(name) {
        var item = findChild(dialog.contentItem, name)
        if (item === null)
            item = findChild(dialog, name)
        verify(item !== null, "no " + name)
        return item
    }

    function openDialog() {
        dialog = child("waveFormSettingsDialog")
        mouseClick(child("settingsButton"))
        tryCompare(dialog, "opened", true)
        wait(0)
    }

    // What a user's choice in a file dialog hands over.
    function choose(fileDialog, url) {
        fileDialog.selectedFile = url
        fileDialog.close()
        fileDialog.accepted()
    }

    function cleanup() {
        if (dialog !== null && dialog.opened)
            dialog.close()
    }

    function test_cancelKeepsTheLayoutChangeButDoesNotSave() {
        waveRig.remove(waveRig.activeSettingsPath())
        openDialog()
        compare(dialog.title, "波形设置")
        var rows = part("rowCountSpin")
        rows.forceActiveFocus()
        keyClick(Qt.Key_Up)
        compare(CanSignalCaptureQML.plotRowCount, 5) // at once
        mouseClick(dialog.standardButton(Dialog.Cancel))
        verify(!dialog.opened)
        compare(CanSignalCaptureQML.plotRowCount, 5)
        verify(!waveRig.exists(waveRig.activeSettingsPath()))

        openDialog()
        mouseClick(dialog.standardButton(Dialog.Ok))
        verify(!dialog.opened)
        verify(waveRig.exists(waveRig.activeSettingsPath()))
    }

    function test_dialogFitsTheWindow() {
        window.width = 1280
        window.height = 800
        openDialog()
        compare(dialog.width, 1280)
        compare(dialog.height, 600)
        compare(dialog.x, 0)
        dialog.close()
        window.width = 1500
        openDialog()
        compare(dialog.width, 1344)
        compare(dialog.x, 78)
        compare(dialog.y, 100)
        dialog.close()
        window.width = 1280
    }

    function test_dbcListAddsAndRemoves() {
        openDialog()
        var list = part("dbcList")
        var remove = part("removeDbcButton")
        compare(list.count, 1)
        compare(remove.enabled, false)
        waveRig.copyDbc("second.dbc")
        waveRig.remove(waveRig.activeSettingsPath())
        choose(part("dbcFileDialog"), waveRig.url("second.dbc"))
        compare(DbcManagerQML.loadedDbcFiles, [waveRig.path("test.dbc"), waveRig.path("second.dbc")])
        verify(waveRig.exists(waveRig.activeSettingsPath())) // saved
        compare(remove.enabled, false) // until an entry is clicked
        tryVerify(() => list.itemAtIndex(0) !== null)
        mouseClick(list.itemAtIndex(0))
        compare(list.currentIndex, 0)
        compare(remove.enabled, true)
        waveRig.remove(waveRig.activeSettingsPath())
        mouseClick(remove)
        compare(DbcManagerQML.loadedDbcFiles, [waveRig.path("second.dbc")])
        verify(waveRig.exists(waveRig.activeSettingsPath()))
    }

    function test_fileButtonsSaveAsUntilAFileIsInUse() {
        openDialog()
        var label = part("settingsFileLabel")
        var save = part("saveSettingsButton")
        var saveAs = part("saveAsDialog")
        compare(CanSignalCaptureQML.settingsFile, "")
        compare(label.text, "(未打开, 使用默认)")
        compare(save.text, "保存(另存为...)")
        waveRig.remove(waveRig.activeSettingsPath())
        mouseClick(save)
        tryCompare(saveAs, "visible", true)
        verify(!waveRig.exists(waveRig.activeSettingsPath())) // asked for a name instead of saving
        compare(saveAs.fileMode, 2) // FileDialog.SaveFile
        compare(saveAs.defaultSuffix, "json")

        var named = waveRig.path("named.json")
        choose(saveAs, waveRig.url("named.json"))
        compare(CanSignalCaptureQML.settingsFile, named)
        compare(label.text, named)
        compare(save.text, "保存")
        verify(waveRig.exists(named))
        waveRig.remove(named)
        mouseClick(save)
        verify(waveRig.exists(named))

        // "打开..." takes a chosen file as it comes.
        var other = waveRig.writeFile("other.json", JSON.stringify({ plotRowCount: 7 }))
        choose(part("openSettingsDialog"), waveRig.url("other.json"))
        compare(CanSignalCaptureQML.settingsFile, other)
        compare(CanSignalCaptureQML.plotRowCount, 7)
        compare(part("rowCountSpin").value, 7)
    }

    // The items under an item (popups included, through the window's overlay) that pass a test.
    function itemsUnder(item, wanted, found) {
        if (wanted(item))
            found.push(item)
        for (var i = 0; i < item.children.length; ++i)
            itemsUnder(item.children[i], wanted, found)
        return found
    }

    function test_saveAsDialogAsksForANameToSaveUnder() {
        openDialog()
        var saveAs = part("saveAsDialog")
        var folder = waveRig.mkdir("bench")
        waveRig.mkdir("bench/sub")
        // Last time the dialog was left in a folder inside the one it opens in now.
        saveAs.currentFolder = waveRig.url("bench/sub")
        saveAs.open()
        tryCompare(saveAs, "visible", true)
        saveAs.close()
        CanSignalCaptureQML.saveSettingsAs(waveRig.url("bench/A.json"))

        mouseClick(part("saveAsButton"))
        tryCompare(saveAs, "visible", true)
        var nameBox = itemsUnder(window.contentItem, (item) => item.objectName === "fileNameTextField"
                                 && item.visible, [])
        compare(nameBox.length, 1)
        nameBox = nameBox[0]
        compare(nameBox.text, "") // neither "sub" nor any other entry's name
        compare(String(saveAs.currentFolder), String(waveRig.url("bench")))
        var buttons = itemsUnder(nameBox.parent, (item) => item.checkable !== undefined && item.visible, [])
        var texts = buttons.map((button) => button.text)
        verify(texts.indexOf("保存") >= 0 && texts.indexOf("Open") < 0, texts)
        var save = buttons[texts.indexOf("保存")]
        waitForRendering(nameBox)
        verify(save.enabled)

        // What is typed is the name, nothing more.
        mouseClick(nameBox)
        for (var c of "bench-B")
            keyClick(c)
        compare(nameBox.text, "bench-B")
        verify(save.enabled)
        mouseClick(save)
        tryCompare(saveAs, "visible", false)
        compare(CanSignalCaptureQML.settingsFile, folder + "/bench-B.json")
        verify(waveRig.exists(folder + "/bench-B.json"))
    }

    function test_missingDbcFilesAreNamedWithTheFolderToPutThemIn() {
        openDialog()
        var before = CanSignalCaptureQML.settingsFile
        var folder = waveRig.mkdir("moved")
        waveRig.writeFile("moved/plots.json", JSON.stringify({ dbcFiles: ["/nowhere/a.dbc", "/nowhere/b.dbc"] }))
        choose(part("openSettingsDialog"), waveRig.url("moved/plots.json"))
        var message = part("dbcMissingDialog")
        tryCompare(message, "visible", true)
        compare(message.title, "DBC 文件缺失")
        compare(message.text, "以下DBC文件找不到:")
        compare(message.informativeText, "a.dbc\nb.dbc\n\n请将DBC文件复制到设置文件所在目录:\n" + folder)
        compare(CanSignalCaptureQML.settingsFile, before)
        message.close()
    }

    function test_recentEntriesOpenUnderTheirOwnSpelling() {
        var plain = waveRig.path("plain.json")
        // Blanks, '#', '?' and Chinese in the path: a file URL glued together from text would lose or
        // change parts of it.
        var odd = waveRig.mkdir("设置 #1") + "/a b#?.json"
        CanSignalCaptureQML.saveSettingsAs(waveRig.url(plain))
        CanSignalCaptureQML.saveSettingsAs(waveRig.url(odd))
        openDialog()
        var list = part("recentList")
        var recent = CanSignalCaptureQML.recentSettingsFiles.slice()
        compare(recent[0], odd)
        compare(recent[1], plain)
        tryVerify(() => list.itemAtIndex(0) !== null)
        verify(list.itemAtIndex(0).highlighted)
        verify(!list.itemAtIndex(1).highlighted)

        // The entry already open opens again.
        fileSpy.clear()
        mouseClick(list.itemAtIndex(0))
        compare(fileSpy.count, 1)
        compare(CanSignalCaptureQML.settingsFile, odd)
        compare(CanSignalCaptureQML.recentSettingsFiles, recent)

        fileSpy.clear()
        mouseClick(list.itemAtIndex(1))
        compare(fileSpy.count, 1)
        compare(CanSignalCaptureQML.settingsFile, plain)
        recent.splice(1, 1)
        recent.unshift(plain)
        compare(CanSignalCaptureQML.recentSettingsFiles, recent)
        tryVerify(() => list.itemAtIndex(0) !== null)
        verify(list.itemAtIndex(0).highlighted)
    }

    function test_spinBoxesKeepTheirLimits() {
        openDialog()
        var rows = part("rowCountSpin")
        var height = part("heightSpin")
        CanSignalCaptureQML.plotRowCount = 12
        rows.forceActiveFocus()
        keyClick(Qt.Key_Up)
        compare(rows.value, 12)
        compare(CanSignalCaptureQML.plotRowCount, 12)
        CanSignalCaptureQML.plotRowCount = 1
        keyClick(Qt.Key_Down)
        compare(rows.value, 1)

        CanSignalCaptureQML.plotHeight = 100 // the capture takes it; the spin box offers no less than 104
        compare(height.value, 104)
        height.forceActiveFocus()
        keyClick(Qt.Key_Down)
        compare(height.value, 104)
        keyClick(Qt.Key_Up)
        compare(CanSignalCaptureQML.plotHeight, 105)
        CanSignalCaptureQML.plotHeight = 600
        keyClick(Qt.Key_Up)
        compare(height.value, 600)
    }
}
