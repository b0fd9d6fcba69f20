import QtQuick
import QtTest

// A test case that owns one main window, loaded from the program's compiled "qrc:/main.qml", and finds its
// items by their objectName (each equal to the item's id).
TestCase {
    id: mainWindowCase
    when: windowShown

    property var window: null

    readonly property var modalDialogNames: [
        "msgDiagConfirmParaFile2Ctrler", "msgDiagConfirmTable2Ctrler", "msgDiagPara", "msgDiagConfirmWrFl1",
        "msgDiagConfirmWrFl2", "msgDiagNoFile", "msgDiagInputInvalid", "msgDiagWaitingCCC", "msgDiagWritingFile",
        "msgDiagComDisconnected", "busyIndicator", "msgDiagMessage", "generalWarningDiaglog"
    ]

    function openMainWindow() {
        var component = Qt.createComponent("qrc:/main.qml")
        verify(component.status === Component.Ready, component.errorString())
        window = component.createObject(null)
        verify(window !== null, "main window not created")
        window.requestActivate()
        tryVerify(function () { return window.active }, 5000, "the main window never became active")
    }

    function closeMainWindow() {
        if (window)
            window.destroy()
        window = null
    }

    // Items made by views and repeaters are found through the visual tree, dialogs and the objects in them
    // through the object tree.
    function find(name, root) {
        var item = root !== undefined ? findChild(root, name)
                                      : findChild(window.contentItem, name) || findChild(window, name)
        verify(item !== null, "no item named " + name)
        return item
    }

    // Types a text into the item that has the keyboard focus, one key after the other.
    function typeText(text) {
        for (var i = 0; i < text.length; ++i)
            keyClick(text.charAt(i))
    }

    // Closes every dialog from code, which runs none of their button handlers.
    function closeDialogs() {
        for (var i = 0; i < modalDialogNames.length; ++i)
            find(modalDialogNames[i]).close()
        for (i = 0; i < modalDialogNames.length; ++i)
            tryCompare(find(modalDialogNames[i]), "visible", false)
    }

    // The texts of a dialog's body, top to bottom.
    function bodyTexts(dialog) {
        var texts = []
        collectTexts(dialog.contentItem, texts)
        return texts
    }

    function collectTexts(item, texts) {
        if (item.text !== undefined && item.font !== undefined && item.children.length === 0)
            texts.push(item.text)
        for (var i = 0; i < item.children.length; ++i)
            collectTexts(item.children[i], texts)
    }

    // Every text of an open dialog lies inside it: the title is not cut short, each line of the body wraps
    // within the body, which ends above the buttons, and each button has room for its label.
    function verifyTextsInside(dialog) {
        verify(!dialog.header.truncated, "the title is cut: " + dialog.title)
        verify(dialog.header.width <= dialog.width, "the title runs out: " + dialog.title)
        var buttons = dialog.footer.contentChildren
        for (var b = 0; b < buttons.length; ++b) {
            var button = buttons[b]
            verify(button.height >= button.implicitHeight - 0.5, "a squeezed button: " + button.text)
            verify(button.availableWidth >= button.contentItem.implicitWidth - 0.5,
                   "a label wider than its button: " + button.text)
        }
        var texts = []
        collectTextItems(dialog.contentItem, texts)
        for (var i = 0; i < texts.length; ++i) {
            var t = texts[i]
            if (!t.visible)
                continue
            var p = t.mapToItem(dialog.contentItem, 0, 0)
            verify(t.contentWidth <= t.width + 0.5, "wider than its line: " + t.text)
            verify(p.x >= 0 && p.x + t.width <= dialog.availableWidth + 0.5, "beside the body: " + t.text)
            verify(p.y >= 0 && p.y + t.contentHeight <= dialog.availableHeight + 0.5, "below the body: " + t.text)
        }
    }

    function collectTextItems(item, texts) {
        if (item.text !== undefined && item.font !== undefined && item.children.length === 0)
            texts.push(item)
        for (var i = 0; i < item.children.length; ++i)
            collectTextItems(item.children[i], texts)
    }

    // A picture of the window for a look, when the test is given a folder for them (on an X server).
    function shoot(name) {
        if (shotDir === "")
            return
        waitForRendering(window.contentItem)
        var image = grabImage(window.contentItem.parent)
        image.save(shotDir + "/" + name + ".png")
    }

    // Chooses a file in a file dialog as a user does: opens the dialog on the file's folder and double-clicks
    // the file in the list.
    function chooseInFileDialog(dialog, fileUrl) {
        dialog.currentFolder = fileUrl.substring(0, fileUrl.lastIndexOf("/"))
        dialog.open()
        tryCompare(dialog, "visible", true)
        var list = null
        tryVerify(function () { list = findChild(window.contentItem.parent, "fileDialogListView"); return list })
        var entry = null
        tryVerify(function () {
            for (var i = 0; i < list.count; ++i) {
                var candidate = findChild(list, "fileDialogDelegate" + i)
                if (candidate && String(candidate.file) === fileUrl)
                    entry = candidate
            }
            return entry !== null
        }, 5000, "the file is not in the dialog's list")
        mouseDoubleClickSequence(entry)
        tryCompare(dialog, "visible", false)
    }

    // The dialogs that are open or opening.
    function shownDialogs() {
        return modalDialogNames.filter(function (name) { return find(name).visible })
    }

    // The dialogs that began to show since watchDialogs(), by name and in order: also one that showed and
    // closed again meanwhile, which shownDialogs() no longer sees.
    property var dialogsShown: []
    property var watchedDialogs: []

    function watchDialogs() {
        dialogsShown = []
        for (var i = 0; i < modalDialogNames.length; ++i) {
            let name = modalDialogNames[i]
            let dialog = find(name)
            if (watchedDialogs.indexOf(dialog) >= 0)
                continue
            watchedDialogs.push(dialog)
            dialog.aboutToShow.connect(function () { mainWindowCase.dialogsShown.push(name) })
        }
    }

    // Runs what the event queue holds now: a reaction that an action queued (a queued signal, a deferred
    // call) has happened when this returns. It waits for no time to pass.
    function settle() {
        wait(0)
    }

    // Waits until exactly these dialogs are open or opening: a dialog closing has ended its way out.
    function waitForShownDialogs(names) {
        tryVerify(function () { return JSON.stringify(shownDialogs()) === JSON.stringify(names) }, 5000,
                  "not only " + JSON.stringify(names) + " shown")
    }

    // A file URL's local path ("file:///tmp/a.xlsx" gives "/tmp/a.xlsx").
    function localPath(fileUrl) {
        return decodeURIComponent(String(fileUrl).replace(/^file:\/\//, ""))
    }

    // The item's rectangle in the window's coordinates.
    function windowRect(item) {
        var p = item.mapToItem(window.contentItem, 0, 0)
        return Qt.rect(p.x, p.y, item.width, item.height)
    }

    // A user's click: the dialog's own standard button, once the dialog has opened.
    function clickDialogButton(dialog, button) {
        tryCompare(dialog, "opened", true)
        var b = dialog.standardButton(button)
        verify(b !== null, "no such button")
        // The button box lays its buttons out after the dialog has opened; a click before that misses.
        tryVerify(function () {
            var p = b.mapToItem(window.contentItem, b.width / 2, b.height / 2)
            return p.x > dialog.x && p.x < dialog.x + dialog.width && p.y > dialog.y && p.y < dialog.y + dialog.height
        }, 5000, "the button never came to lie inside its dialog")
        mouseClick(b)
    }
}
