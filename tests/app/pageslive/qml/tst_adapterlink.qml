import QtQuick
import QtQuick.Controls
import QtTest
import KORVAN.BackEnd 1.0

// A PCAN adapter opened from the device page, on the stand-in driver in front of the libmodbus controller,
// pulled while the link is open: the main window's disconnection dialog, the identity placeholders back and
// "获取固件" disabled, as for a pulled serial adapter; "打开" starts the link again once the adapter is back.
LiveCase {
    name: "AdapterLinkFromThePage"

    readonly property int pcanTab: 5

    function readIdentity() {
        BackEndQML.getDevInfo()
        tryVerify(function () { liveRig.adapterTick(5); return BackEndQML.type !== "TYPE" }, 10000,
                  "no identity read over the adapter")
    }

    function test_pulledAdapterIsShownAndOpenStartsAgain() {
        var line = liveRig.startController([])
        verify(line !== "", liveRig.problem())
        liveRig.useStandinAdapters(line)
        showDeviceTab(pcanTab)
        var open = find("buttonOpenPcan")
        mouseClick(open)
        compare(BackEndQML.portStatus, true)
        compare(open.highlighted, true)
        mouseClick(find("buttonBackPcan"))
        compare(find("baseView").currentIndex, 0)
        compare(find("textFieldDebugDevice").text, "PCAN-USB")
        readIdentity()
        compare(find("buttonGetType").text, "TW-MC48V")
        var download = find("buttonDownloadFiles")
        verify(download.enabled)

        // Pulled: within a second the link closes and the user is told.
        liveRig.setAdapterAnswers("0x1400")
        liveRig.adapterTick(62)
        compare(BackEndQML.portStatus, false)
        var dialog = find("msgDiagComDisconnected")
        tryCompare(dialog, "visible", true)
        compare(dialog.title, "通讯中断")
        compare(bodyTexts(dialog), ["请重新选择设备打开"])
        compare(find("buttonLink").text, "未连接")
        compare(find("textFieldDebugDevice").text, "")
        compare(find("buttonGetType").text, "TYPE")
        compare(find("buttonGetHV").text, "HWver")
        compare(find("buttonGetSV").text, "SWver")
        verify(!download.enabled)
        closeDialogs()

        // Back again: "打开" on the device page opens the link and the controller answers.
        liveRig.setAdapterAnswers("")
        showDeviceTab(pcanTab)
        mouseClick(open)
        compare(BackEndQML.portStatus, true)
        compare(BackEndQML.debugDevice, "PCAN-USB")
        readIdentity()
        compare(BackEndQML.type, "TW-MC48V")
    }
}
