import QtQuick
import QtQuick.Controls
import QtTest
import KORVAN.BackEnd 1.0
import KORVAN.AcMotorDebug 1.0

// From the pages to the controller's registers: the plain serial link opened on the device page to a
// libmodbus controller, the AC motor page entered from the overview, torque mode, "1.5" set and the motor
// started; the controller's command registers receive them and the page shows its status registers.
LiveCase {
    name: "TorqueToTheController"

    // Status registers: value i in 1000 + 2i (low word) and 1001 + 2i (high word), Q16 where fractional.
    readonly property var statusImage: [
        "1026=0x4000", "1027=48",       // bus voltage 48.25 V
        "1023=1500",                    // actual speed 1500 rpm
        "1046=12", "1047=0",            // warning 12
        "1048=7", "1049=0"              // fault 7
    ]

    function test_torqueReachesTheCommandRegisters() {
        var path = liveRig.startController(statusImage)
        verify(path !== "", liveRig.problem())
        showDeviceTab(2)
        offerPort("comboBoxCOM2", path)
        mouseClick(find("buttonOpenCOM2"))
        verify(BackEndQML.portStatus, "the link did not open")
        mouseClick(find("buttonBackCOM2"))

        mouseClick(find("tabButtonBasic"))
        var enter = find("buttonAcMotor")
        verify(enter.enabled)
        mouseClick(enter)
        compare(find("baseView").currentIndex, 1)

        mouseClick(find("barDebugMode").itemAt(2))
        var field = find("txtInTrq")
        mouseClick(field)
        typeText("1.5")
        mouseClick(find("btSetNm"))
        mousePress(find("btStartNm"))
        mouseRelease(find("btStartNm"))
        verify(find("btStartNm").checked)

        verify(liveRig.tickUntilCommandWrites(1) > 0, "no write of the command image")
        // Station 1, function 16, 18 registers from 1000 (36 bytes): mode 2, start 1, speed 0, torque 1.5 as
        // Q16 0x00018000 (low word first), 0, d and q currents 0, accelerator 0, and value 8 = 1.
        var expected = "011003e8001224" + "0002" + "0000" + "0001" + "0000" + "0000" + "0000"
                       + "8000" + "0001" + "0000" + "0000" + "0000" + "0000"
                       + "0000" + "0000" + "0000" + "0000" + "0001" + "0000"
        var frame = liveRig.controllerCommandWrites()[0]
        compare(frame.substring(0, expected.length), expected)
        compare(frame.length, expected.length + 4, "the frame ends with its CRC")

        compare(find("txtVdc").text, "48.25")
        compare(find("txtRpm").text, "1500")
        compare(find("txtWarnCode2").text, "12")
        compare(find("txtErrCode2").text, "7")

        mouseClick(find("buttonAcMotorBack"))
        compare(find("baseView").currentIndex, 0)
        var writes = liveRig.controllerCommandWrites().length
        liveRig.tick(150)
        compare(liveRig.controllerCommandWrites().length, writes, "the exchange ended with the page")
    }
}
