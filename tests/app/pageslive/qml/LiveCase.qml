import QtQuick
import QtQuick.Controls
import QtTest
import "../../mainwindow"

// A main-window case on the real back end: the window opens once per file, and the rig's peers and link go
// at the end.
MainWindowCase {
    function initTestCase() {
        openMainWindow()
    }

    function cleanupTestCase() {
        liveRig.stop()
        closeMainWindow()
    }

    function cleanup() {
        liveRig.stop()
        closeDialogs()
    }

    // Pseudo-terminals are not among the system's serial ports, so the test gives the port combo its list;
    // then the user picks the port.
    function offerPort(comboName, path) {
        var combo = find(comboName)
        combo.model = [path + ":pseudo-terminal"]
        combo.currentIndex = 0
        combo.activated(0)
        compare(combo.currentText, path + ":pseudo-terminal")
    }

    function showDeviceTab(index) {
        mouseClick(find("textFieldDebugDevice"))
        compare(find("baseView").currentIndex, 3)
        mouseClick(find("barDebugDevice").itemAt(index))
        compare(find("swipeViewDebugDevice").currentIndex, index)
    }
}
