import QtQuick
import QtQuick.Controls
import QtTest
import KORVAN.BackEnd 1.0

// The debug device page: each tab's "打开" call with its exact arguments, the rate and port rules, and what
// an open link locks.
PagesCase {
    name: "DevicePage"

    // The adapter family's device types, in the order of their type numbers 1 to 77.
    readonly property var zlgTypes: [
        "ZCAN_PCI5121", "ZCAN_PCI9810", "ZCAN_USBCAN1", "ZCAN_USBCAN2", "ZCAN_PCI9820", "ZCAN_CAN232",
        "ZCAN_PCI5110", "ZCAN_CANLITE", "ZCAN_ISA9620", "ZCAN_ISA5420", "ZCAN_PC104CAN",
        "ZCAN_PYLONETUDP(NotSupport)", "ZCAN_PYLONETE(NotSupport)", "ZCAN_DNP9810", "ZCAN_PCI9840",
        "ZCAN_PC104CAN2", "ZCAN_PCI9820I", "ZCAN_PYLONETTCP(NotSupport)", "ZCAN_PCIE_9220", "ZCAN_PCI5010U",
        "ZCAN_USBCAN_E_U", "ZCAN_USBCAN_2E_U", "ZCAN_PCI5020U", "ZCAN_EG20T_CAN", "ZCAN_PCIE9221",
        "ZCAN_WIFICAN_TCP", "ZCAN_WIFICAN_UDP(NotSupport)", "ZCAN_PCIe9120", "ZCAN_PCIe9110", "ZCAN_PCIe9140",
        "ZCAN_USBCAN_4E_U(NotSupport)", "ZCAN_CANDTU_200UR(NotSupport)", "ZCAN_CANDTU_MINI(NotSupport)",
        "ZCAN_USBCAN_8E_U(NotSupport)", "ZCAN_CANREPLAY", "ZCAN_CANDTU_NET(NotSupport)",
        "ZCAN_CANDTU_100UR(NotSupport)", "ZCAN_PCIE_CANFD_100U", "ZCAN_PCIE_CANFD_200U", "ZCAN_PCIE_CANFD_400U",
        "ZCAN_USBCANFD_200U", "ZCAN_USBCANFD_100U", "ZCAN_USBCANFD_MINI", "ZCAN_CANFDCOM_100IE", "ZCAN_CANSCOPE",
        "ZCAN_CLOUD", "ZCAN_CANDTU_NET_400(NotSupport)", "ZCAN_CANFDNET_TCP", "ZCAN_CANFDNET_200U_TCP",
        "ZCAN_CANFDNET_UDP", "ZCAN_CANFDNET_200U_UDP(NotSupport)", "ZCAN_CANFDWIFI_TCP", "ZCAN_CANFDWIFI_100U_TCP",
        "ZCAN_CANFDWIFI_UDP(NotSupport)", "ZCAN_CANFDWIFI_100U_UDP(NotSupport)", "ZCAN_CANFDNET_400U_TCP",
        "ZCAN_CANFDNET_400U_UDP(NotSupport)", "ZCAN_CANFDBLUE_200U", "ZCAN_CANFDNET_100U_TCP",
        "ZCAN_CANFDNET_100U_UDP(NotSupport)", "ZCAN_CANFDNET_800U_TCP", "ZCAN_CANFDNET_800U_UDP(NotSupport)",
        "ZCAN_USBCANFD_800U", "ZCAN_PCIE_CANFD_100U_EX", "ZCAN_PCIE_CANFD_400U_EX", "ZCAN_PCIE_CANFD_200U_MINI",
        "ZCAN_PCIE_CANFD_200U_M2", "ZCAN_CANFDDTU_400_TCP", "ZCAN_CANFDDTU_400_UDP(NotSupport)",
        "ZCAN_CANFDWIFI_200U_TCP", "ZCAN_CANFDWIFI_200U_UDP(NotSupport)", "ZCAN_CANFDDTU_800ER_TCP",
        "ZCAN_CANFDDTU_800ER_UDP(NotSupport)", "ZCAN_CANFDDTU_800EWGR_TCP", "ZCAN_CANFDDTU_800EWGR_UDP(NotSupport)",
        "ZCAN_CANFDDTU_600EWGR_TCP", "ZCAN_CANFDDTU_600EWGR_UDP(NotSupport)"
    ]

    readonly property var portCombos: ["comboBoxCOM", "comboBoxCOM1", "comboBoxCOM2", "comboBoxCOM3"]

    function initPage() {
        find("baseView").currentIndex = 3
        selectTab(0)
        find("barKorvanBTmode").currentIndex = 0
        for (var i = 0; i < portCombos.length; ++i)
            find(portCombos[i]).currentIndex = 0
        var starts = [["comboBoxBaudrate", 2], ["comboBoxBaudrate1", 2], ["comboBoxBaudrate2", 0],
                      ["comboBoxBaudrate3", 1], ["comboBoxCanBaudrate", 1], ["comboBoxPCanBaudrate", 1],
                      ["comboBoxPCanChannel", 0], ["comboBoxZlgDeviceType", 3]]
        for (i = 0; i < starts.length; ++i) {
            var combo = find(starts[i][0])
            combo.currentIndex = starts[i][1]
            if (combo.editable)
                combo.editText = combo.currentText
        }
        dropFocus()
        takeAllCalls()
    }

    function selectTab(index) {
        mouseClick(find("barDebugDevice").itemAt(index))
        compare(find("swipeViewDebugDevice").currentIndex, index)
    }

    function test_tabs() {
        var bar = find("barDebugDevice")
        var texts = ["柯万蓝牙CAN盒", "柯万CAN盒", "灰匣", "若比特CAN盒", "泓岳CAN盒", "PCAN"]
        compare(bar.count, texts.length)
        for (var i = 0; i < texts.length; ++i)
            compare(bar.itemAt(i).text, texts[i])
    }

    // "打开" on each tab as it comes up: the first port, the baud or bit rate selected at start.
    function test_openCallsTheTabsSlot_data() {
        return [
            { tag: "box serial mode", tab: 0, open: "buttonOpenCOM", call: ["openPort", "ttyS0:Serial port one", 230400] },
            { tag: "box", tab: 1, open: "buttonOpenCOM1", call: ["openPort1", "ttyS0:Serial port one", 230400] },
            { tag: "grey box", tab: 2, open: "buttonOpenCOM2", call: ["openPort2", "ttyS0:Serial port one", 115200] },
            { tag: "other make", tab: 3, open: "buttonOpenCOM3", call: ["openPort3", "ttyS0:Serial port one", 250000] },
            { tag: "ControlCAN", tab: 4, open: "buttonOpenZlgCan", call: ["openZLGcan", 3, 250000] },
            { tag: "PCAN", tab: 5, open: "buttonOpenPcan", call: ["openPcan", 250000, 0] }
        ]
    }

    function test_openCallsTheTabsSlot(data) {
        selectTab(data.tab)
        var open = find(data.open)
        compare(open.text, "打开")
        compare(open.highlighted, false)
        mouseClick(open)
        compare(backEndCalls(), [data.call])
        // The slot is a toggle: with the link open the same click closes it, with the same arguments.
        BackEndQML.portStatus = true
        compare(open.highlighted, true)
        mouseClick(open)
        compare(backEndCalls(), [data.call])
    }

    // The rate passed: the typed text when there is one, else the selected item; no check beyond the
    // validator, which refuses more than 5000000 while typing but lets a short number stand.
    function test_ratePassed_data() {
        return [
            { tag: "item chosen", tab: 1, combo: "comboBoxBaudrate1", pick: 3, open: "buttonOpenCOM1", call: ["openPort1", "ttyS0:Serial port one", 460800] },
            { tag: "typed", tab: 1, combo: "comboBoxBaudrate1", typed: "921600", open: "buttonOpenCOM1", call: ["openPort1", "ttyS0:Serial port one", 921600] },
            { tag: "emptied", tab: 2, combo: "comboBoxBaudrate2", typed: "", open: "buttonOpenCOM2", call: ["openPort2", "ttyS0:Serial port one", 115200] },
            { tag: "unfinished", tab: 3, combo: "comboBoxBaudrate3", typed: "48", open: "buttonOpenCOM3", call: ["openPort3", "ttyS0:Serial port one", 48] },
            { tag: "eight digits", tab: 3, combo: "comboBoxBaudrate3", typed: "50000000", open: "buttonOpenCOM3", call: ["openPort3", "ttyS0:Serial port one", 5000000] },
            { tag: "CAN rate typed", tab: 4, combo: "comboBoxCanBaudrate", typed: "800000", open: "buttonOpenZlgCan", call: ["openZLGcan", 3, 800000] },
            { tag: "CAN rate chosen", tab: 4, combo: "comboBoxCanBaudrate", pick: 3, open: "buttonOpenZlgCan", call: ["openZLGcan", 3, 1000000] },
            { tag: "PCAN rate typed", tab: 5, combo: "comboBoxPCanBaudrate", typed: "33333", open: "buttonOpenPcan", call: ["openPcan", 33333, 0] },
            { tag: "PCAN rate emptied", tab: 5, combo: "comboBoxPCanBaudrate", typed: "", open: "buttonOpenPcan", call: ["openPcan", 250000, 0] }
        ]
    }

    function test_ratePassed(data) {
        selectTab(data.tab)
        var combo = find(data.combo)
        if (data.pick !== undefined) {
            combo.currentIndex = data.pick
            combo.editText = combo.currentText
        } else {
            typeInto(combo, data.typed)
        }
        mouseClick(find(data.open))
        var calls = backEndCalls().filter(function (call) { return call[0] !== "setPortBaudrate" })
        compare(calls, [data.call])
    }

    // A serial tab's baud goes to the back end when the user leaves the field, with the link open or not.
    function test_baudTakesEffectWhenTheFocusLeaves_data() {
        return [
            { tag: "box serial mode", tab: 0, combo: "comboBoxBaudrate", link: false },
            { tag: "box", tab: 1, combo: "comboBoxBaudrate1", link: false },
            { tag: "grey box, link open", tab: 2, combo: "comboBoxBaudrate2", link: true },
            { tag: "other make", tab: 3, combo: "comboBoxBaudrate3", link: false }
        ]
    }

    function test_baudTakesEffectWhenTheFocusLeaves(data) {
        selectTab(data.tab)
        BackEndQML.portStatus = data.link
        var combo = find(data.combo)
        verify(combo.enabled)
        typeInto(combo, "57600")
        compare(backEndCalls(), [])
        dropFocus()
        compare(backEndCalls(), [["setPortBaudrate", 57600]])
    }

    function test_rateCombosOfTheAdaptersHaveNoFocusCall() {
        selectTab(4)
        typeInto(find("comboBoxCanBaudrate"), "500000")
        dropFocus()
        selectTab(5)
        typeInto(find("comboBoxPCanBaudrate"), "500000")
        dropFocus()
        compare(backEndCalls(), [])
    }

    function test_portCombosRefreshTheListOnEveryFocusChange_data() {
        return [
            { tag: "box serial mode", tab: 0, combo: "comboBoxCOM" },
            { tag: "box", tab: 1, combo: "comboBoxCOM1" },
            { tag: "grey box", tab: 2, combo: "comboBoxCOM2" },
            { tag: "other make", tab: 3, combo: "comboBoxCOM3" }
        ]
    }

    function test_portCombosRefreshTheListOnEveryFocusChange(data) {
        selectTab(data.tab)
        var combo = find(data.combo)
        compare(combo.model, BackEndQML.portNameList)
        combo.forceActiveFocus()
        compare(BackEndQML.takeCalls(), [["refleshPort"]])
        dropFocus()
        compare(BackEndQML.takeCalls(), [["refleshPort"]])
    }

    function test_refreshButtonsRefreshTheList() {
        var buttons = ["buttonReflsh", "buttonReflsh1", "buttonReflsh2", "buttonReflsh3"]
        for (var tab = 0; tab <= 3; ++tab) {
            selectTab(tab)
            var refresh = find(buttons[tab])
            compare(refresh.text, "刷新串口")
            BackEndQML.portsAfterRefresh = ["ttyS" + tab + ":Port " + tab]
            mouseClick(refresh)
            compare(BackEndQML.portNameList, ["ttyS" + tab + ":Port " + tab])
        }
        // The ports of every serial tab come from the one list.
        for (var i = 0; i < portCombos.length; ++i)
            compare(find(portCombos[i]).model, ["ttyS3:Port 3"])
    }

    // A new list arriving while the user leaves the port combo for "打开" keeps the port the user chose.
    function test_openUsesThePortShownEvenWhenTheListChanges() {
        selectTab(1)
        var combo = find("comboBoxCOM1")
        mouseClick(combo)
        var popup = combo.popup
        tryCompare(popup, "opened", true)
        combo.currentIndex = 1
        combo.activated(1)
        popup.close()
        compare(combo.currentText, "ttyUSB1:USB serial box")
        BackEndQML.portsAfterRefresh = ["ttyACM0:New port", "ttyS0:Serial port one", "ttyUSB1:USB serial box"]
        mouseClick(find("buttonOpenCOM1"))
        compare(combo.currentText, "ttyUSB1:USB serial box")
        compare(backEndCalls(), [["openPort1", "ttyUSB1:USB serial box", 230400]])

        // A port that has gone is not swapped for another: the open gets no name and fails.
        BackEndQML.portsAfterRefresh = ["ttyACM0:New port"]
        combo.forceActiveFocus()
        compare(combo.currentText, "")
        mouseClick(find("buttonOpenCOM1"))
        compare(backEndCalls(), [["openPort1", "", 230400]])
    }

    function test_noSerialPortGivesAnEmptyName() {
        BackEndQML.portNameList = []
        selectTab(2)
        compare(find("comboBoxCOM2").currentText, "")
        mouseClick(find("buttonOpenCOM2"))
        compare(backEndCalls(), [["openPort2", "", 115200]])
    }

    function test_controlCanDeviceTypes() {
        selectTab(4)
        var combo = find("comboBoxZlgDeviceType")
        compare(combo.editable, false)
        compare(combo.count, 77)
        for (var i = 0; i < zlgTypes.length; ++i)
            compare(combo.textAt(i), zlgTypes[i], "type " + (i + 1))
        compare(zlgTypes.filter(function (t) { return t.indexOf("(NotSupport)") >= 0 }).length, 22)
        compare(combo.currentText, "ZCAN_USBCAN2")
        // A type marked "(NotSupport)" is passed like any other.
        combo.currentIndex = 17
        mouseClick(find("buttonOpenZlgCan"))
        compare(backEndCalls(), [["openZLGcan", 17, 250000]])
        combo.currentIndex = 76
        mouseClick(find("buttonOpenZlgCan"))
        compare(backEndCalls(), [["openZLGcan", 76, 250000]])
    }

    // The PCAN channel is the index of the selected item. Typing an item's text selects that item when the
    // field is left; any other text does not count.
    function test_pcanChannelIsTheSelectedIndex() {
        selectTab(5)
        var channel = find("comboBoxPCanChannel")
        compare(channel.count, 3)
        channel.currentIndex = 2
        mouseClick(find("buttonOpenPcan"))
        compare(backEndCalls(), [["openPcan", 250000, 2]])
        typeInto(channel, "2")
        mouseClick(find("buttonOpenPcan"))
        compare(backEndCalls(), [["openPcan", 250000, 1]])
        var others = ["4", "5", "+3", "03"]
        for (var i = 0; i < others.length; ++i) {
            typeInto(channel, others[i])
            compare(channel.editText, others[i])
            mouseClick(find("buttonOpenPcan"))
            compare(backEndCalls(), [["openPcan", 250000, 1]], others[i])
        }
        typeInto(channel, "12")
        compare(channel.editText, "1", "a second digit cannot be typed")
    }

    // Open link: the tab bar and the port combos are locked, "打开" is highlighted; the rate and adapter
    // combos stay usable for the next open.
    function test_openLinkLocks_data() {
        return [ { tag: "closed", link: false }, { tag: "open", link: true } ]
    }

    function test_openLinkLocks(data) {
        BackEndQML.portStatus = data.link
        compare(find("barDebugDevice").enabled, !data.link)
        compare(find("barKorvanBTmode").enabled, !data.link)
        for (var i = 0; i < portCombos.length; ++i)
            compare(find(portCombos[i]).enabled, !data.link, portCombos[i])
        compare(find("comboBoxBluetooth").enabled, !data.link)
        var opens = ["buttonOpenCOM", "buttonOpenCOM1", "buttonOpenCOM2", "buttonOpenCOM3", "buttonOpenZlgCan",
                     "buttonOpenPcan", "buttonOpenBluetooth"]
        for (i = 0; i < opens.length; ++i) {
            compare(find(opens[i]).highlighted, data.link, opens[i])
            verify(find(opens[i]).enabled, opens[i])
        }
        var usable = ["comboBoxBaudrate", "comboBoxBaudrate1", "comboBoxBaudrate2", "comboBoxBaudrate3",
                      "comboBoxCanBaudrate", "comboBoxZlgDeviceType", "comboBoxPCanChannel", "comboBoxPCanBaudrate"]
        for (i = 0; i < usable.length; ++i)
            verify(find(usable[i]).enabled, usable[i])
    }

    function test_openLinkKeepsTheTabAcrossVisits() {
        selectTab(3)
        BackEndQML.portStatus = true
        mouseClick(find("barDebugDevice").itemAt(1))
        compare(find("swipeViewDebugDevice").currentIndex, 3)
        find("baseView").currentIndex = 0
        find("baseView").currentIndex = 3
        compare(find("swipeViewDebugDevice").currentIndex, 3)
        verify(find("buttonOpenCOM3").highlighted)
    }

    function test_backReturnsToTheOverviewAndKeepsTheLink_data() {
        return [
            { tag: "box", tab: 1, back: "buttonBackCOM1" }, { tag: "grey box", tab: 2, back: "buttonBackCOM2" },
            { tag: "other make", tab: 3, back: "buttonBackCOM3" }, { tag: "ControlCAN", tab: 4, back: "buttonBackZlgCan" },
            { tag: "PCAN", tab: 5, back: "buttonBackPcan" }
        ]
    }

    function test_backReturnsToTheOverviewAndKeepsTheLink(data) {
        selectTab(data.tab)
        BackEndQML.portStatus = true
        var back = find(data.back)
        compare(back.text, "返回")
        mouseClick(back)
        compare(find("baseView").currentIndex, 0)
        compare(backEndCalls(), [])
    }
}
