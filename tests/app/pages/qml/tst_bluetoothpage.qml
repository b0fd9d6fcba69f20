import QtQuick
import QtQuick.Controls
import QtTest
import KORVAN.BackEnd 1.0
import KORVAN.DeviceFinder 1.0
import KORVAN.DeviceHandler 1.0

// The Bluetooth CAN box tab of the device page: searching, connecting and disconnecting a box, the two
// message lines, and the serial mode's open.
PagesCase {
    name: "BluetoothPage"

    readonly property var boxes: ["KORVAN_BOX_AA:BB:CC:DD:EE:01", "HC-08_Box_11:22:33:44:55:66"]

    function initPage() {
        DeviceFinderQML.scanning = false
        DeviceFinderQML.devices = boxes
        DeviceFinderQML.error = ""
        DeviceFinderQML.info = ""
        DeviceHandlerQML.error = ""
        DeviceHandlerQML.info = ""
        find("baseView").currentIndex = 3
        find("swipeViewDebugDevice").currentIndex = 0
        find("comboBoxBluetooth").currentIndex = 0
        mouseClick(find("tabButtonBluetoothMode"))
        compare(find("viewKorvanBTmode").currentIndex, 1)
        takeAllCalls()
    }

    function test_searchButtonFollowsTheSearch() {
        var scan = find("buttonBluetoothReflsh")
        compare(scan.text, "扫描蓝牙")
        mouseClick(scan)
        compare(DeviceFinderQML.takeCalls(), [["startSearch"]])
        DeviceFinderQML.scanning = true
        compare(scan.enabled, false)
        mouseClick(scan)
        compare(DeviceFinderQML.takeCalls(), [])
        DeviceFinderQML.scanning = false
        verify(scan.enabled)
    }

    // The combo's entry goes to the back end as the list gives it, name with "_" included.
    function test_connectAndDisconnectPassTheEntryUnchanged_data() {
        return [
            { tag: "first box", index: 0, entry: "KORVAN_BOX_AA:BB:CC:DD:EE:01" },
            { tag: "name with underscore", index: 1, entry: "HC-08_Box_11:22:33:44:55:66" }
        ]
    }

    function test_connectAndDisconnectPassTheEntryUnchanged(data) {
        var combo = find("comboBoxBluetooth")
        compare(combo.editable, false)
        compare(combo.count, 2)
        combo.currentIndex = data.index
        mouseClick(find("buttonOpenBluetooth"))
        mouseClick(find("buttonCloseBluetooth"))
        compare(backEndCalls(), [["openPortBlue", data.entry], ["closePortBlue", data.entry]])
    }

    function test_connectWithNoBoxListedPassesNothing() {
        DeviceFinderQML.devices = []
        mouseClick(find("buttonOpenBluetooth"))
        compare(backEndCalls(), [["openPortBlue", ""]])
    }

    function test_testWrite() {
        mouseClick(find("buttonBluetoothTest"))
        compare(DeviceHandlerQML.takeCalls(), [["sendTest"]])
    }

    // Each line shows its object's error in red while there is one, else its info in black.
    function test_messageLines_data() {
        return [
            { tag: "search info", obj: "finder", error: "", info: "Scanning for devices...", line: "txtBlueMsg",
              text: "Scanning for devices...", colour: "#000000" },
            { tag: "search error", obj: "finder", error: "No devices found.", info: "Scanning done.", line: "txtBlueMsg",
              text: "No devices found.", colour: "#ff0000" },
            { tag: "connection info", obj: "handler", error: "", info: "Service discovered.", line: "txtBlueMsg2",
              text: "Service discovered.", colour: "#000000" },
            { tag: "connection error", obj: "handler", error: "0xFFE1 characteristic not found.", info: "OK",
              line: "txtBlueMsg2", text: "0xFFE1 characteristic not found.", colour: "#ff0000" }
        ]
    }

    function test_messageLines(data) {
        var source = data.obj === "finder" ? DeviceFinderQML : DeviceHandlerQML
        source.info = data.info
        source.error = data.error
        var line = find(data.line)
        compare(line.text, data.text)
        compare(String(line.color), data.colour)
    }

    // Until the box is ready the link counts as closed; once the back end reports it open the tab bars and
    // the device combo lock and "连接蓝牙" is highlighted; a lost box brings the main window's dialog.
    function test_linkStateAndItsLoss() {
        var connect = find("buttonOpenBluetooth")
        mouseClick(connect)
        compare(backEndCalls(), [["openPortBlue", boxes[0]]])
        verify(find("barKorvanBTmode").enabled)
        verify(find("comboBoxBluetooth").enabled)

        BackEndQML.portStatus = true
        compare(connect.highlighted, true)
        compare(find("barKorvanBTmode").enabled, false)
        compare(find("barDebugDevice").enabled, false)
        compare(find("comboBoxBluetooth").enabled, false)
        verify(find("buttonCloseBluetooth").enabled)

        BackEndQML.portStatus = false
        BackEndQML.portDisconnected()
        var dialog = find("msgDiagComDisconnected")
        tryCompare(dialog, "visible", true)
        compare(dialog.title, "通讯中断")
        compare(connect.highlighted, false)
        verify(find("barKorvanBTmode").enabled)
        verify(find("comboBoxBluetooth").enabled)
    }

    function test_serialModeOpensTheBoxInFramedMode() {
        mouseClick(find("tabButtonSerialMode"))
        compare(find("viewKorvanBTmode").currentIndex, 0)
        compare(find("txtBdrate").text, "波特率")
        var baud = find("comboBoxBaudrate")
        compare(baud.model, ["9600", "115200", "230400", "460800"])
        find("comboBoxCOM").currentIndex = 1
        mouseClick(find("buttonOpenCOM"))
        compare(backEndCalls(), [["openPort", "ttyUSB1:USB serial box", 230400]])
        BackEndQML.portStatus = true
        compare(find("buttonOpenCOM").highlighted, true)
        compare(find("comboBoxCOM").enabled, false)
        mouseClick(find("tabButtonBluetoothMode"))
        compare(find("viewKorvanBTmode").currentIndex, 0, "the mode cannot change while a link is open")
    }

    function test_backReturnsToTheOverview_data() {
        return [ { tag: "serial mode", mode: 0, back: "buttonBackCOM" },
                 { tag: "Bluetooth mode", mode: 1, back: "buttonBackBluetooth" } ]
    }

    function test_backReturnsToTheOverview(data) {
        find("barKorvanBTmode").currentIndex = data.mode
        var back = find(data.back)
        compare(back.text, "返回")
        mouseClick(back)
        compare(find("baseView").currentIndex, 0)
        compare(backEndCalls(), [])
    }
}
