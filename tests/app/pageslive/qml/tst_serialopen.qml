import QtQuick
import QtQuick.Controls
import QtTest
import KORVAN.BackEnd 1.0

// A serial link opened and closed from the device page over a pty pair: the box behind it receives the mode
// command of its tab (or none), at the baud rate chosen on the page.
LiveCase {
    name: "SerialOpenFromThePage"

    // The two mode commands: one box frame each (head aa aa, the message to the box with every aa, 55 and a5
    // escaped by a5, its sum, tail 55 55); the transparent one is followed by a single 00.
    readonly property string transparentMode: "aaaa44332211a5a55aa555a5aaa5aaa555a555ab080d0100bd555500"
    readonly property string framedMode: "aaaa44332211a5a55aa555a5aaa5aaa555a555a5aa080c0100bb5555"

    function test_openSendsTheModeCommand_data() {
        return [
            { tag: "box", tab: 1, mode: -1, combo: "comboBoxCOM1", baud: "comboBoxBaudrate1", pick: 3,
              open: "buttonOpenCOM1", device: "柯万CAN盒", sent: transparentMode, rate: 460800 },
            { tag: "Bluetooth box on its serial port", tab: 0, mode: 0, combo: "comboBoxCOM", baud: "comboBoxBaudrate",
              pick: 1, open: "buttonOpenCOM", device: "柯万蓝牙CAN盒", sent: framedMode, rate: 115200 },
            { tag: "grey box", tab: 2, mode: -1, combo: "comboBoxCOM2", baud: "comboBoxBaudrate2", pick: 1,
              open: "buttonOpenCOM2", device: "灰匣", sent: "", rate: 230400 },
            { tag: "other make", tab: 3, mode: -1, combo: "comboBoxCOM3", baud: "comboBoxBaudrate3", pick: 0,
              open: "buttonOpenCOM3", device: "若比特CAN盒", sent: "", rate: 115200 }
        ]
    }

    function test_openSendsTheModeCommand(data) {
        var path = liveRig.startPeer()
        verify(path !== "", liveRig.problem())
        showDeviceTab(data.tab)
        if (data.mode >= 0)
            mouseClick(find("tabButtonSerialMode"))
        offerPort(data.combo, path)
        find(data.baud).currentIndex = data.pick
        var open = find(data.open)
        mouseClick(open)

        verify(BackEndQML.portStatus, "the link did not open")
        compare(open.highlighted, true)
        compare(find("barDebugDevice").enabled, false)
        compare(find(data.combo).enabled, false)
        compare(BackEndQML.debugDevice, data.device)
        compare(liveRig.serialBaud(), data.rate)
        compare(liveRig.peerReceived(data.sent === "" ? 200 : 2000), data.sent)

        // The overview shows the device; back on the page, the same button closes the link.
        mouseClick(find(data.tab === 0 ? "buttonBackCOM" : "buttonBackCOM" + data.tab))
        compare(find("textFieldDebugDevice").text, data.device)
        showDeviceTabAgain(data.tab)
        mouseClick(open)
        compare(BackEndQML.portStatus, false)
        compare(open.highlighted, false)
        verify(find("barDebugDevice").enabled)
        compare(find("textFieldDebugDevice").text, "")
    }

    // While the link is open the tab bar is locked, so the page comes back on the tab that opened it.
    function showDeviceTabAgain(index) {
        mouseClick(find("textFieldDebugDevice"))
        compare(find("swipeViewDebugDevice").currentIndex, index)
    }

    function test_aPortThatCannotOpenLeavesTheLinkClosed() {
        showDeviceTab(2)
        offerPort("comboBoxCOM2", "/nonexistent/tty")
        mouseClick(find("buttonOpenCOM2"))
        compare(BackEndQML.portStatus, false)
        compare(find("buttonOpenCOM2").highlighted, false)
        verify(find("barDebugDevice").enabled)
        compare(BackEndQML.debugDevice, "")
    }
}
