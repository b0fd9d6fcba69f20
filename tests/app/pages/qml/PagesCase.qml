import QtQuick
import QtQuick.Controls
import QtTest
import KORVAN.BackEnd 1.0
import KORVAN.AcMotorDebug 1.0
import KORVAN.DeviceFinder 1.0
import KORVAN.DeviceHandler 1.0
import KORVAN.ErrorCodeParser 1.0
import "../../mainwindow"

// A main-window case whose singletons are the recording fakes: each test starts with no link, two serial
// ports, the fakes' records empty and the overview page shown, then runs the case file's initPage().
MainWindowCase {
    // What the pages called and what they did to the dialogs, in one order.
    property var events: []

    function initTestCase() {
        // A workbook path left by another case file would be loaded as the window opens.
        BackEndQML.paraFilePath = ""
        openMainWindow()
        BackEndQML.called.connect(function (name, args) { events.push(name) })
        find("msgDiagPara").aboutToShow.connect(function () {
            events.push("open msgDiagPara '" + find("msgDiagPara").title + "'")
        })
        find("msgDiagConfirmTable2Ctrler").aboutToShow.connect(function () {
            events.push("open msgDiagConfirmTable2Ctrler")
        })
        initCase()
    }

    // What a case file adds to the start of its tests, once the window is open.
    function initCase() {
    }

    function cleanupTestCase() {
        closeMainWindow()
    }

    function init() {
        BackEndQML.portStatus = false
        BackEndQML.portNameList = ["ttyS0:Serial port one", "ttyUSB1:USB serial box"]
        BackEndQML.portsAfterRefresh = []
        window.userParaValid = false
        window.autoParaRead = false
        find("baseView").currentIndex = 0
        takeAllCalls()
        events = []
        initPage()
    }

    // What a case file adds to the start of each of its tests.
    function initPage() {
    }

    function cleanup() {
        closeDialogs()
        window.height = 800
    }

    function takeAllCalls() {
        BackEndQML.takeCalls()
        AcMotorDebugQML.takeCalls()
        DeviceFinderQML.takeCalls()
        DeviceHandlerQML.takeCalls()
        ErrorCodeParserQML.takeCalls()
    }

    // The back end's calls since the last look, leaving out the port-list refreshes that focus changes make.
    function backEndCalls() {
        return BackEndQML.takeCalls().filter(function (call) { return call[0] !== "refleshPort" })
    }

    // Clicks into a text field or an editable combo's text and replaces its text by typing.
    function typeInto(item, text) {
        var field = item.editable !== undefined ? item.contentItem : item
        mouseClick(field)
        verify(item.activeFocus, "no focus in " + item.objectName)
        field.selectAll()
        keyClick(Qt.Key_Delete)
        typeText(text)
    }

    // A dialog is placed in the window on the frame after it opens; a click before that misses its buttons.
    function clickPlacedDialogButton(dialog, button) {
        tryCompare(dialog, "opened", true)
        waitForRendering(window.contentItem)
        clickDialogButton(dialog, button)
    }

    // Moves the keyboard focus away from whatever holds it to an item that belongs to no page.
    function dropFocus() {
        if (!focusSink)
            focusSink = Qt.createQmlObject("import QtQuick; Item {}", window.contentItem)
        focusSink.forceActiveFocus()
    }

    property Item focusSink: null
}
