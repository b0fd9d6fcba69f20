import QtQuick
import QtQuick.Controls
import QtTest
import KORVAN.BackEnd 1.0
import KORVAN.AcMotorDebug 1.0
import KORVAN.DeviceFinder 1.0
import KORVAN.DeviceHandler 1.0
import KORVAN.ErrorCodeParser 1.0

// Pictures of each page for a look at the controls and the Chinese texts; taken only when a folder for them
// is given (run on an X server).
PagesCase {
    name: "Screenshots"

    function initPage() {
        if (shotDir === "")
            skip("no folder for screenshots")
    }

    function shoot(name) {
        // The X server resizes the window when it gets to it: wait until the content has the asked size.
        tryVerify(function() {
            return window.contentItem.width === window.width && window.contentItem.height === window.height
        }, 5000, "the window never took its size")
        waitForRendering(window.contentItem)
        var image = grabImage(window.contentItem)
        tryVerify(function() {
            if (image.width === window.width && image.height === window.height)
                return true
            waitForRendering(window.contentItem)
            image = grabImage(window.contentItem)
            return false
        }, 5000, "the picture never had the window's size")
        image.save(shotDir + "/" + name + ".png")
    }

    function test_pages() {
        BackEndQML.portStatus = true
        BackEndQML.paraFilePath = "file:///home/engineer/参数/TW-MC48V_para.xlsx"
        window.userParaValid = true
        find("normalView").currentIndex = 1
        find("barPara").currentIndex = 0
        shoot("parameter-user")
        find("barPara").currentIndex = 1
        shoot("parameter-readonly")

        AcMotorDebugQML.amCurrentMode = "扭矩模式"
        AcMotorDebugQML.amUdc = "48.25"
        AcMotorDebugQML.amActualSpeed = "1490"
        AcMotorDebugQML.amWarnCode = "12"
        AcMotorDebugQML.amErrCode = "7"
        ErrorCodeParserQML.setKnownCode("7", "故障代码: 7\n故障名称: 过流\n保护动作: 停机\n故障排除方法: 检查电机")
        find("baseView").currentIndex = 1
        find("barDebugMode").currentIndex = 2
        mouseMove(find("mouseAreaErr2"))
        tryCompare(find("errCodeTooltip2"), "visible", true)
        shoot("acmotor-torque")
        mouseMove(find("buttonAcMotorBack"))
        find("barDebugMode").currentIndex = 5
        shoot("acmotor-currentloop")
        window.height = 600
        shoot("acmotor-600")
        window.height = 800
        // A stop that the controller has not echoed for 2 s.
        find("barDebugMode").currentIndex = 1
        mouseClick(find("btStartSpd"))
        mouseClick(find("btStartSpd"))
        AcMotorDebugQML.amCmdState = AcMotorDebugQML.CmdStopNoAnswer
        mouseMove(find("buttonAcMotorBack"))
        shoot("acmotor-stop-unanswered")
        window.height = 600
        shoot("acmotor-stop-unanswered-600")
        window.height = 800
        // A stop given up off the page, as the page shows it when entered again; a start the controller no
        // longer holds.
        AcMotorDebugQML.amCmdState = AcMotorDebugQML.CmdStopFailed
        shoot("acmotor-stop-given-up")
        AcMotorDebugQML.amCmdState = AcMotorDebugQML.CmdStartLost
        shoot("acmotor-start-lost")
        AcMotorDebugQML.amCmdState = AcMotorDebugQML.CmdDone

        find("baseView").currentIndex = 2
        shoot("dcmotor")

        BackEndQML.portStatus = false
        find("baseView").currentIndex = 3
        var names = ["device-bluetooth-box", "device-box", "device-grey-box", "device-other-make",
                     "device-controlcan", "device-pcan"]
        for (var i = 0; i < names.length; ++i) {
            find("barDebugDevice").currentIndex = i
            shoot(names[i])
        }
        find("barDebugDevice").currentIndex = 0
        DeviceFinderQML.devices = ["KORVAN_BOX_AA:BB:CC:DD:EE:01"]
        DeviceFinderQML.info = "Scanning done."
        DeviceHandlerQML.error = "Cannot connect to remote device."
        find("barKorvanBTmode").currentIndex = 1
        shoot("device-bluetooth-le")
        BackEndQML.portStatus = true
        shoot("device-bluetooth-le-open")
    }

    // The dialogs that tell of failures, with the longest texts they get, at the window's smallest height.
    function test_dialogs() {
        window.height = 600
        // A parameter write cut off by a pulled cable: one dialog, the write's end text (as the program
        // makes it) and the lost link.
        var text = writeEndTexts.linkLost
        window.openTransferDialog()
        BackEndQML.paraWrting("Writing: 47.6%")
        BackEndQML.paraWrting(text)
        BackEndQML.warningMessage(text)
        BackEndQML.portDisconnected()
        tryCompare(find("msgDiagPara"), "opened", true)
        shoot("dialog-write-link-lost")
        closeDialogs()

        // A parameter write the controller refused.
        window.openTransferDialog()
        BackEndQML.paraWrting("Writing: 47.6%")
        BackEndQML.paraWrting(writeEndTexts.refused)
        BackEndQML.warningMessage(writeEndTexts.refused)
        tryCompare(find("msgDiagPara"), "opened", true)
        shoot("dialog-write-refused")
        closeDialogs()

        BackEndQML.warningMessage("用户参数超过1024个, 未写入\nmore than 1024 user parameters, nothing written")
        tryCompare(find("generalWarningDiaglog"), "opened", true)
        shoot("dialog-warning")
        closeDialogs()

        // A confirmed firmware write that does not start because the motor may still run.
        BackEndQML.warningMessage("电机可能仍在运行，固件未写入：请先在交流电机调试页面停止电机并确认已停止")
        tryCompare(find("generalWarningDiaglog"), "opened", true)
        shoot("dialog-firmware-not-started")
        closeDialogs()

        find("userParaTblModel").paraFileUnreadable("文件不是可读取的xlsx工作簿\n"
            + "/home/engineer/参数/2024-03-05_bench_run/TW-MC48V_para.xlsx: not a zip package")
        tryCompare(find("msgDiagMessage"), "opened", true)
        shoot("dialog-workbook-refused")
        closeDialogs()

        find("userParaTblModel").msgDiagPopup("Fail", "写文件失败!\n导出文件无法写入\n"
            + "/home/engineer/参数/ro40_TW-MC48V_para_20240305_140709.xlsx: Permission denied")
        tryCompare(find("msgDiagMessage"), "opened", true)
        shoot("dialog-export-failed")
        closeDialogs()

        // A workbook kept from the last run that is gone at start, and an export no file manager shows.
        find("userParaTblModel").msgDiagPopup("文件不存在", "请确认文件路径是否正确\n"
            + "/home/engineer/参数/2024-03-05_bench_run/TW-MC48V_para.xlsx: no such file")
        tryCompare(find("msgDiagMessage"), "opened", true)
        shoot("dialog-workbook-gone")
        closeDialogs()
        find("userParaTblModel").msgDiagPopup("导出成功", "文件已保存到:\n"
            + "/home/engineer/参数/2024-03-05_bench_run/TW-MC48V_para_20240305_140709.xlsx")
        tryCompare(find("msgDiagMessage"), "opened", true)
        shoot("dialog-export-saved")
        closeDialogs()
        window.height = 800
    }
}
