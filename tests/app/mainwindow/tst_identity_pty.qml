import QtQuick
import KORVAN.BackEnd 1.0

// End to end: the window, the back end and its serial link, and a real Modbus RTU controller (libmodbus,
// station 17) on the far end of a pseudo-terminal pair. The user types "A" as the node address, leaves the
// combo, presses a version button, and the window shows the controller's identity.
MainWindowCase {
    name: "IdentityOverPty"

    function initTestCase() {
        var failure = rig.startPtyController(17)
        compare(failure, "")
        openMainWindow()
    }

    function cleanupTestCase() {
        BackEndQML.setNodeAddr("1")
        rig.stopPtyController()
        closeMainWindow()
    }

    function test_nodeATypedThenIdentityShown() {
        verify(BackEndQML.portStatus)
        var combo = find("comboBoxNodeId")
        var sv = find("buttonGetSV")
        verify(sv.enabled)

        mouseClick(combo.contentItem)
        verify(combo.activeFocus)
        combo.contentItem.selectAll()
        keyClick("A")
        compare(combo.editText, "A")
        // The focus moves on to the model field.
        mouseClick(find("buttonGetType"))
        verify(!combo.activeFocus)

        mouseClick(sv)
        compare(sv.text, "SWver")
        verify(rig.tickUntilIdentityRead() > 0, "the identity read did not end")
        compare(sv.text, "SW:1.0.2.3")
        compare(find("buttonGetHV").text, "HW:2.A.0.1")
        compare(find("buttonGetType").text, "TW-MC48V")
        verify(find("buttonDownloadFiles").enabled)

        // The controller saw the three identity reads addressed to station 17 and nothing for station 1.
        var log = rig.controllerLog()
        verify(log.indexOf("slave=17 fn=3 addr=0xFFEE count=2 reply=yes") >= 0, log)
        verify(log.indexOf("slave=17 fn=3 addr=0xFFED count=2 reply=yes") >= 0, log)
        verify(log.indexOf("slave=17 fn=3 addr=0xFFEC count=16 reply=yes") >= 0, log)
        verify(log.indexOf("other") < 0, log)
    }
}
