import QtQuick
import QtQuick.Controls
import QtTest
import KORVAN.BackEnd 1.0
import KORVAN.DeviceFinder 1.0
import KORVAN.DeviceHandler 1.0

// The Bluetooth CAN box page on the real finder, handler and back end, the box played through the GATT
// client: a box found, connected from the page, the link open on the first tick after the box is ready, and
// closed again by the back end when the box goes, with the main window's disconnection dialog.
LiveCase {
    name: "BluetoothLinkFromThePage"

    function test_connectToReadyAndBackThroughPortDisconnected() {
        showDeviceTab(0)
        mouseClick(find("tabButtonBluetoothMode"))
        liveRig.discoverBox("KORVAN_BT", "AA:BB:CC:DD:EE:01")
        var combo = find("comboBoxBluetooth")
        compare(combo.currentText, "KORVAN_BT_AA:BB:CC:DD:EE:01")
        compare(find("txtBlueMsg").text, "Scanning done.")

        var connect = find("buttonOpenBluetooth")
        mouseClick(connect)
        verify(liveRig.gattCalls().indexOf("connect AA:BB:CC:DD:EE:01 0") >= 0, liveRig.gattCalls())
        liveRig.tick(3)
        compare(BackEndQML.portStatus, false, "connecting is not open yet")
        verify(find("barKorvanBTmode").enabled)
        verify(combo.enabled)

        liveRig.boxBecomesReady()
        compare(find("txtBlueMsg2").text, "OK")
        compare(BackEndQML.portStatus, false, "the link opens on the back end's next tick")
        liveRig.tick(1)
        compare(BackEndQML.portStatus, true)
        compare(connect.highlighted, true)
        compare(find("barKorvanBTmode").enabled, false)
        compare(find("barDebugDevice").enabled, false)
        compare(combo.enabled, false)
        compare(find("textFieldDebugDevice").text, "柯万蓝牙CAN盒(蓝牙模式)")

        liveRig.boxDrops()
        liveRig.tick(1)
        compare(BackEndQML.portStatus, false)
        var dialog = find("msgDiagComDisconnected")
        tryCompare(dialog, "visible", true)
        compare(dialog.title, "通讯中断")
        compare(find("txtBlueMsg2").text, "LowEnergy controller disconnected")
        compare(String(find("txtBlueMsg2").color), "#ff0000")
        compare(connect.highlighted, false)
        verify(find("barKorvanBTmode").enabled)
        verify(find("barDebugDevice").enabled)
        verify(combo.enabled)
        compare(find("textFieldDebugDevice").text, "")
    }

    // "断开蓝牙" abandons a connection that never became ready; the link stays closed.
    function test_disconnectAbandonsAConnectionUnderWay() {
        showDeviceTab(0)
        mouseClick(find("tabButtonBluetoothMode"))
        liveRig.discoverBox("HC-08", "11:22:33:44:55:66")
        mouseClick(find("buttonOpenBluetooth"))
        liveRig.tick(2)
        mouseClick(find("buttonCloseBluetooth"))
        liveRig.tick(2)
        compare(BackEndQML.portStatus, false)
        compare(BackEndQML.debugDevice, "")
        verify(liveRig.gattCalls().indexOf("disconnect") >= 0 || liveRig.gattCalls().indexOf("dropController") >= 0,
               liveRig.gattCalls())
    }
}
