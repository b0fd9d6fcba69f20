import QtQuick
import QtTest
import KORVAN.BackEnd 1.0
import KORVAN.AcMotorDebug 1.0
import KORVAN.DeviceHandler 1.0
import KORVAN.ConnectionHandler 1.0
import KORVAN.DeviceFinder 1.0
import KORVAN.ErrorCodeParser 1.0
import KORVAN.CanMsgCnt 1.0
import KORVAN.UserParaTbl 1.0
import KORVAN.InSigTbl 1.0
import KORVAN.OutSigTbl 1.0
import KORVAN.ErrInfoTbl 1.0
import KORVAN.FctryParaTbl 1.0
import KORVAN.DbcManager 1.0
import KORVAN.CanSignalCapture 1.0
import KORVAN.WaveFormPlot 1.0

TestCase {
    id: testCase
    name: "QmlRegistrations"

    function test_singletonsAreTheApplicationObjects_data() {
        return [
            { tag: "BackEndQML", object: BackEndQML, objectName: "theBackEnd" },
            { tag: "AcMotorDebugQML", object: AcMotorDebugQML, objectName: "theAcMotorDebug" },
            { tag: "DeviceHandlerQML", object: DeviceHandlerQML, objectName: "theDeviceHandler" },
            { tag: "ConnectionHandlerQML", object: ConnectionHandlerQML, objectName: "theConnectionHandler" },
            { tag: "DeviceFinderQML", object: DeviceFinderQML, objectName: "theDeviceFinder" },
            { tag: "ErrorCodeParserQML", object: ErrorCodeParserQML, objectName: "theErrorCodeParser" },
            { tag: "DbcManagerQML", object: DbcManagerQML, objectName: "theDbcManager" },
            { tag: "CanSignalCaptureQML", object: CanSignalCaptureQML, objectName: "theCapture" }
        ]
    }

    function test_singletonsAreTheApplicationObjects(data) {
        verify(data.object !== null && data.object !== undefined)
        compare(data.object.objectName, data.objectName)
    }

    function test_singletonMembersTheMainWindowUses() {
        compare(BackEndQML.softVer, "SWver")
        compare(BackEndQML.hwVer, "HWver")
        compare(BackEndQML.type, "TYPE")
        compare(BackEndQML.portStatus, false)
        compare(typeof BackEndQML.getDevInfo, "function")
        compare(typeof BackEndQML.openPort1, "function")
        compare(typeof AcMotorDebugQML.acMotorDebugEn, "function")
        compare(typeof AcMotorDebugQML.acMotorDebugDis, "function")
        // The AC motor page reads the start or stop request's state by these names.
        compare(AcMotorDebugQML.amCmdState, AcMotorDebugQML.CmdDone)
        var names = ["CmdStartPending", "CmdStopPending", "CmdStartDropped", "CmdStopNoAnswer", "CmdStartUnconfirmed",
                     "CmdStartNotSent", "CmdStopUnconfirmed", "CmdStartLost", "CmdStopFailed", "CmdStartYielded"]
        for (var i = 0; i < names.length; ++i)
            verify(typeof AcMotorDebugQML[names[i]] === "number" && AcMotorDebugQML[names[i]] !== AcMotorDebugQML.CmdDone,
                   names[i])
        compare(DeviceFinderQML.devices.length, 0)
        compare(DeviceFinderQML.scanning, false)
        compare(DeviceHandlerQML.error, "")
        compare(ConnectionHandlerQML.requiresAddressType, false)
        compare(ErrorCodeParserQML.containsCode("1"), false)
        compare(CanSignalCaptureQML.settingsFile, "")
        compare(typeof CanSignalCaptureQML.saveSettings, "function")
    }

    function test_typesAreCreatable_data() {
        return [
            { tag: "CanMsgCntQML", module: "KORVAN.CanMsgCnt", type: "CanMsgCntQML", columns: 6 },
            { tag: "UserParaTblQML", module: "KORVAN.UserParaTbl", type: "UserParaTblQML", columns: 7 },
            { tag: "InSigTblQML", module: "KORVAN.InSigTbl", type: "InSigTblQML", columns: 4 },
            { tag: "OutSigTblQML", module: "KORVAN.OutSigTbl", type: "OutSigTblQML", columns: 4 },
            { tag: "ErrInfoTblQML", module: "KORVAN.ErrInfoTbl", type: "ErrInfoTblQML", columns: 4 },
            { tag: "FctryParaTblQML", module: "KORVAN.FctryParaTbl", type: "FctryParaTblQML", columns: 4 },
            { tag: "WaveFormPlotQML", module: "KORVAN.WaveFormPlot", type: "WaveFormPlotQML", columns: -1 }
        ]
    }

    function test_typesAreCreatable(data) {
        var source = "import " + data.module + " 1.0; " + data.type + " {}"
        var first = Qt.createQmlObject(source, testCase, data.tag + "1")
        var second = Qt.createQmlObject(source, testCase, data.tag + "2")
        verify(first !== null)
        verify(second !== null)
        verify(first !== second)
        if (data.columns >= 0) {
            compare(first.columnCount(), data.columns)
            compare(first.rowCount(), 0)
        } else {
            first.width = 100
            compare(first.width, 100)
        }
        first.destroy()
        second.destroy()
    }
}
