import QtQuick
import QtTest
import KORVAN.CanSignalCapture 1.0

// What the waveform window tests share: the window made from the application's own document, shown, and the
// capture put back into its start-up state before every test.
TestCase {
    id: testCase
    when: windowShown

    property var window: null

    // What a test file needs done before the window is made (start-up reads the settings before that).
    function beforeWindowIsMade() {}

    function initTestCase() {
        waveRig.reset()
        beforeWindowIsMade()
        var component = Qt.createComponent("qrc:/WaveFormWindow.qml")
        verify(component.status === Component.Ready, component.errorString())
        window = component.createObject(null)
        verify(window !== null)
        compare(window.visible, false) // created hidden; the main window shows it
        compare(window.title, "CAN 波形")
        window.show()
        waitForRendering(window.contentItem)
    }

    function cleanupTestCase() {
        window.destroy()
        window = null
    }

    function init() {
        waveRig.reset()
        window.requestActivate() // keys go to the active window
        wait(0)
    }

    // Visual children first (list view rows are only that), then the window's other objects (dialogs).
    function child(name) {
        var item = findChild(window.contentItem, name)
        if (item === null)
            item = findChild(window, name)
        verify(item !== null, "no " + name)
        return item
    }

    function slotRow(plot, slot) {
        var row = findChild(child("labelPanel" + plot), "slotRow" + slot)
        verify(row !== null)
        return row
    }

    function slotPart(plot, slot, name) {
        var part = findChild(slotRow(plot, slot), name)
        verify(part !== null, "no " + name)
        return part
    }

    function slotConfig(plot, slot) {
        return CanSignalCaptureQML.plotConfig(plot).slots[slot]
    }
}
