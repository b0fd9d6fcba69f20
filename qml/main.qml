import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Universal
import QtQuick.Dialogs
import QtQuick.Layouts
import KORVAN.BackEnd 1.0
import KORVAN.CanMsgCnt 1.0
import KORVAN.UserParaTbl 1.0
import KORVAN.InSigTbl 1.0
import KORVAN.OutSigTbl 1.0
import KORVAN.ErrInfoTbl 1.0
import KORVAN.FctryParaTbl 1.0
import KORVAN.AcMotorDebug 1.0
import KORVAN.CanSignalCapture 1.0

// The configurator's one application window: the page stack, the one instance of each table model, the
// dialogs of the controller pages and the reactions to the back end's signals. The pages reach the ids and
// properties declared here by scoping.
ApplicationWindow {
    id: window
    objectName: "window"
    visible: true
    width: 1280
    height: 800
    minimumWidth: 1280
    maximumWidth: 1280
    minimumHeight: 600
    maximumHeight: 800
    title: qsTr("TARNWICK V64")

    property bool quittingConfirmed: false  // the save-settings question is open or was answered
    property bool userParaValid: false      // the user table holds a workbook that loaded
    property string paraFileLoaded: ""      // that workbook's path as it was given ("" before one loads)
    property bool autoParaRead: false       // written by the parameter page
    property string productModel: ""        // model of the last release download

    // The four read-only tables show rows that the workbook loader and the parameter read fill; this makes
    // their views fetch the rows again.
    function reloadTables() {
        inSigTblModel.loadFileInSig()
        outSigTblModel.loadFileOutSig()
        errInfoTblModel.loadFileErrInfo()
        fctryParaTblModel.loadFileFctryPara()
    }

    // Every place that loads a workbook goes through here, so the five tables, the path shown and the path
    // kept for the next start always name one workbook. One that loads fills the tables and becomes the path;
    // one that is refused (its dialog names it) changes nothing: the tables, userParaValid and the path stay
    // with the workbook loaded before, and a path that came from elsewhere (the settings of the last run, a
    // download) goes back to that workbook's, or to none.
    function openParaFile(path) {
        if (userParaTblModel.openParaFileName(path)) {
            userParaValid = true
            paraFileLoaded = path
            reloadTables()
        }
        if (BackEndQML.paraFilePath !== paraFileLoaded)
            BackEndQML.saveParaFilePath(paraFileLoaded)
    }

    // A message whose texts come with it: what went wrong, and why.
    function showMessage(text, informativeText) {
        msgDiagMessage.title = text
        msgDiagMessage.contentItem.text = informativeText
        msgDiagMessage.open()
    }

    // A warning in a dialog of its own, unless the open transfer dialog says the same already (a parameter
    // write cut short tells both), which then only comes in front: one failure, one dialog.
    function showWarning(msg) {
        if (msgDiagPara.showing && msgDiagPara.title === msg) {
            msgDiagPara.present()
            return
        }
        generalWarningDiaglog.title = msg
        generalWarningDiaglog.open()
    }

    // A lost link is told in the transfer dialog that is open, whose text says what became of the transfer,
    // else in a dialog of its own (a firmware write that has ended is no transfer under way any more).
    function showLinkLost() {
        var transfers = [msgDiagPara, msgDiagWritingFile, msgDiagWaitingCCC]
        for (var i = 0; i < transfers.length; ++i) {
            if (transfers[i].showing && !(transfers[i] === msgDiagWritingFile && msgDiagWritingFile.ended)) {
                transfers[i].note = qsTr("通讯中断") + ": " + qsTr("请重新选择设备打开")
                transfers[i].present()
                return
            }
        }
        msgDiagComDisconnected.open()
    }

    // Opens the transfer dialog for a read or write about to start; the last transfer's texts must not stand,
    // and what the back end says from now on (a refusal among them) lands in the open dialog.
    function openTransferDialog() {
        msgDiagPara.title = ""
        msgDiagPara.open()
    }

    onClosing: function (close) {
        if (!quittingConfirmed && CanSignalCaptureQML.settingsFile !== "") {
            close.accepted = false
            // While the question is open a second close request closes without an answer; Escape cancels it.
            quittingConfirmed = true
            saveOnQuitDialog.answered = false
            // The question shows in this window: it comes in front of the waveform window and any other.
            window.raise()
            window.requestActivate()
            console.log("closing: asking whether to save the capture settings into " + CanSignalCaptureQML.settingsFile)
            saveOnQuitDialog.open()
        }
    }

    CanMsgCntQML {
        id: tableModelCanMsg
        objectName: "tableModelCanMsg"
    }
    UserParaTblQML {
        id: userParaTblModel
        objectName: "userParaTblModel"
    }
    InSigTblQML {
        id: inSigTblModel
        objectName: "inSigTblModel"
    }
    OutSigTblQML {
        id: outSigTblModel
        objectName: "outSigTblModel"
    }
    ErrInfoTblQML {
        id: errInfoTblModel
        objectName: "errInfoTblModel"
    }
    FctryParaTblQML {
        id: fctryParaTblModel
        objectName: "fctryParaTblModel"
    }

    StackLayout {
        id: baseView
        objectName: "baseView"
        anchors.fill: parent
        currentIndex: 0

        Page1Normal {}
        Page2AcMotor {}
        Page3DcMotor {}
        Page4DebugDevice {}

        // A kept workbook that is gone or refused now is named in its dialog and forgotten, so the next start
        // does not refuse it again without a word.
        Component.onCompleted: {
            if (BackEndQML.paraFilePath !== "") {
                window.openParaFile(BackEndQML.paraFilePath)
                console.log("userParaValid:" + window.userParaValid)
            }
        }
    }

    Connections {
        target: BackEndQML

        function onCanMsgCntRcved() {
            tableModelCanMsg.canMsgCntRcved()
        }
        function onFileNoExit() {
            msgDiagNoFile.open()
        }
        function onConfirmWriteFileSig() {
            msgDiagConfirmWrFl1.open()
        }
        function onRebootControler() {
            msgDiagWaitingCCC.open()
        }
        // A confirmed write held for a while (by the AC motor stop still to be echoed) shows what it waits for
        // in the handshake dialog, whose Close stops it; the dialog stays as the write goes on.
        function onWrFileWaitChanged() {
            if (BackEndQML.wrFileWaitText !== "")
                msgDiagWaitingCCC.open()
        }
        function onWritingFileSig() {
            // close() runs no handler, so the wait ends without stopWriteFile.
            msgDiagWaitingCCC.close()
            msgDiagWritingFile.open()
        }
        // The wait for the bootloader, or for what held the write before it, is over however the write ended.
        // An end worth telling shows in the writing dialog, in front of every window of the program, until the
        // user closes it.
        function onWriteFileEnded(showEnd) {
            msgDiagWaitingCCC.close()
            if (!showEnd)
                return
            window.raise()
            window.requestActivate()
            if (!msgDiagWritingFile.visible)
                msgDiagWritingFile.open()
        }
        function onWriteFileCheckFailSig() {
            msgDiagConfirmWrFl2.open()
        }
        function onUserParaUpdate() {
            userParaTblModel.updateModel()
            window.reloadTables()
        }
        // One value of the automatic read: only its row is shown again.
        function onParaRowUpdate(rowNo) {
            userParaTblModel.updateRow(rowNo)
            inSigTblModel.updateRow(rowNo)
            outSigTblModel.updateRow(rowNo)
            errInfoTblModel.updateRow(rowNo)
            fctryParaTblModel.updateRow(rowNo)
        }
        function onParaReading(msgTxt) {
            msgDiagPara.title = msgTxt
        }
        function onParaWrting(msgTxt) {
            msgDiagPara.title = msgTxt
        }
        function onParaFileNoExit() {
            msgDiagNoFile.open()
        }
        function onParaFileUnreadable(reason) {
            window.showMessage(qsTr("文件无法读取"), reason)
        }
        function onMsgDiagPopup(text, informativeText) {
            window.showMessage(text, informativeText)
        }
        function onInputInvalidSig(txt) {
            msgDiagInputInvalid.contentItem.text = txt
            msgDiagInputInvalid.open()
        }
        function onPortDisconnected() {
            // A firmware write that ended with the link says so in its own dialog, with what it means for the
            // controller: the same failure is not told twice.
            if (msgDiagWritingFile.showing && BackEndQML.wrFileLinkLost) {
                msgDiagWritingFile.present()
                return
            }
            window.showLinkLost()
        }
        function onWarningMessage(msg) {
            console.log("onWarningMessage:" + msg)
            window.showWarning(msg)
        }
        function onFileSaved(binFilePath, xlsxFilePath) {
            console.log("文件保存成功" + binFilePath + xlsxFilePath)
            busyIndicator.close()
            // The downloaded workbook replaces the one the tables showed: all five tables and userParaValid
            // follow it, as after choosing a workbook in the file dialog.
            window.openParaFile(BackEndQML.paraFilePath)
        }
        function onNoMatchingModelFound() {
            console.log("No matching productModel found, proceeding to parameter reading.")
            busyIndicator.close()
        }
    }

    Connections {
        target: userParaTblModel

        function onParaFileUnreadable(reason) {
            window.showMessage(qsTr("文件无法读取"), reason)
        }
        function onInputInvalidSigU(txt) {
            console.log("onInputInvalidSigU called, txt:" + txt)
            msgDiagInputInvalid.contentItem.text = txt
            msgDiagInputInvalid.open()
        }
        function onMsgDiagPopup(text, informativeText) {
            window.showMessage(text, informativeText)
        }
    }

    // Its message is its title, which wraps inside the dialog like every dialog's.
    ModalDialog {
        id: generalWarningDiaglog
        objectName: "generalWarningDiaglog"
        title: "generalDiaglog"
        standardButtons: Dialog.Close
    }

    ModalDialog {
        id: msgDiagConfirmParaFile2Ctrler
        objectName: "msgDiagConfirmParaFile2Ctrler"
        title: qsTr("文件参数写入确认")
        standardButtons: Dialog.Ok | Dialog.Cancel
        onAccepted: {
            window.openTransferDialog()
            BackEndQML.paraFile2Ctrler()
        }
        DialogLines {
            lines: [qsTr("是否将表中的参数写入控制器？"), qsTr("请核对无误写入！")]
        }
    }

    ModalDialog {
        id: msgDiagConfirmTable2Ctrler
        objectName: "msgDiagConfirmTable2Ctrler"
        title: qsTr("参数表写入确认")
        standardButtons: Dialog.Ok | Dialog.Cancel
        onAccepted: {
            window.openTransferDialog()
            BackEndQML.table2Ctrler()
        }
        DialogLines {
            lines: [qsTr("是否将表中的参数写入控制器？"), qsTr("请核对无误写入！")]
        }
    }

    ModalDialog {
        id: msgDiagPara
        objectName: "msgDiagPara"
        title: qsTr("通讯中")
        standardButtons: Dialog.Close
        onRejected: BackEndQML.stopPara()
    }

    ModalDialog {
        id: msgDiagConfirmWrFl1
        objectName: "msgDiagConfirmWrFl1"
        title: qsTr("确认")
        standardButtons: Dialog.Ok | Dialog.Cancel
        onAccepted: BackEndQML.writeFileConfirmed1()
        Column {
            width: msgDiagConfirmWrFl1.availableWidth
            spacing: 2
            Text { width: parent.width; wrapMode: Text.Wrap; text: qsTr("写入文件期间，控制器将停止运行!") }
            Text { width: parent.width; wrapMode: Text.Wrap; text: qsTr("请确认处于安全状态，请确认是否写入!") }
        }
    }

    ModalDialog {
        id: msgDiagConfirmWrFl2
        objectName: "msgDiagConfirmWrFl2"
        title: qsTr("确认")
        standardButtons: Dialog.Ok | Dialog.Cancel
        onAccepted: BackEndQML.writeFileConfirmed2()
        Column {
            width: msgDiagConfirmWrFl2.availableWidth
            spacing: 2
            Text { width: parent.width; wrapMode: Text.Wrap; text: qsTr("下载文件与型号匹配失败") }
            Text { width: parent.width; wrapMode: Text.Wrap; text: qsTr("请谨慎写入！") }
        }
    }

    ModalDialog {
        id: msgDiagNoFile
        objectName: "msgDiagNoFile"
        title: qsTr("文件不存在")
        standardButtons: Dialog.Ok
        DialogLines {
            lines: [qsTr("请确认文件路径是否正确")]
        }
    }

    ModalDialog {
        id: msgDiagMessage
        objectName: "msgDiagMessage"
        standardButtons: Dialog.Ok
        contentItem: Text {
            objectName: "textMessage"
            font.pixelSize: 14
            wrapMode: Text.Wrap
            horizontalAlignment: Text.AlignHCenter
            verticalAlignment: Text.AlignVCenter
        }
    }

    ModalDialog {
        id: msgDiagInputInvalid
        objectName: "msgDiagInputInvalid"
        title: qsTr("参数表输入不正确")
        standardButtons: Dialog.Ok
        contentItem: Text {
            objectName: "textInputInvalid"
            text: qsTr("请确认输入是否正确")
            font.pixelSize: 14
            wrapMode: Text.WordWrap
            horizontalAlignment: Text.AlignHCenter
            verticalAlignment: Text.AlignVCenter
        }
    }

    // The wait before the transfer: for the bootloader, or before that for what holds a confirmed write.
    ModalDialog {
        id: msgDiagWaitingCCC
        objectName: "msgDiagWaitingCCC"
        title: BackEndQML.wrFileWaitText !== "" ? qsTr("固件写入等待中") : qsTr("通讯握手中")
        standardButtons: Dialog.Close
        onRejected: BackEndQML.stopWriteFile()
        Text {
            objectName: "textWaiting"
            width: msgDiagWaitingCCC.availableWidth
            wrapMode: Text.Wrap
            text: BackEndQML.wrFileWaitText !== "" ? BackEndQML.wrFileWaitText : qsTr("如未自动开始，请重启控制器")
        }
    }

    FirmwareWritingDialog {
        id: msgDiagWritingFile
        objectName: "msgDiagWritingFile"
    }

    ModalDialog {
        id: msgDiagComDisconnected
        objectName: "msgDiagComDisconnected"
        title: qsTr("通讯中断")
        standardButtons: Dialog.Yes
        DialogLines {
            lines: [qsTr("请重新选择设备打开")]
        }
    }

    ModalDialog {
        id: busyIndicator
        objectName: "busyIndicator"
        title: qsTr("联网下载文件中")
        standardButtons: Dialog.Yes
        DialogLines {
            lines: [qsTr("联网下载文件中....")]
        }
    }

    MessageDialog {
        id: saveOnQuitDialog
        objectName: "saveOnQuitDialog"
        title: qsTr("保存设置")
        text: qsTr("是否将设置保存到该文件?")
        informativeText: CanSignalCaptureQML.settingsFile
        buttons: MessageDialog.Yes | MessageDialog.No

        property bool answered: false  // Yes or No was pressed since the question opened

        onButtonClicked: function (button, role) {
            answered = true
            quittingConfirmed = true
            if (button === MessageDialog.Yes)
                CanSignalCaptureQML.saveSettings()
            Qt.quit()
        }
        // Escape, or any other way of leaving the question without Yes or No, cancels the close: the program
        // stays and the next close asks again. (No rejects the question too, after or before its click; the
        // click has the last word.)
        onRejected: {
            if (!answered) {
                quittingConfirmed = false
                // Logged once a click that may follow the rejection (No does) has had its say.
                Qt.callLater(function () {
                    if (!saveOnQuitDialog.answered)
                        console.log("the settings question was left without an answer")
                })
            }
        }
    }

    FileDialog {
        id: fileDialogPara
        objectName: "fileDialogPara"
        title: qsTr("选择参数模板文件")
        currentFolder: BackEndQML.filePath
        nameFilters: ["app Files (*.xlsx)", "*.*"]
        // A workbook that loads becomes the path shown and kept; a refused one leaves both as they were.
        onAccepted: {
            window.openParaFile(String(selectedFile))
            console.log("userParaValid:" + window.userParaValid)
        }
    }

    FileDialog {
        id: fileDialogApp
        objectName: "fileDialogApp"
        title: qsTr("选择写入程序文件")
        currentFolder: BackEndQML.filePath
        nameFilters: ["app Files (*.bin)"]
        onAccepted: {
            BackEndQML.saveAppFilePath(String(selectedFile))
            console.log("folder:" + currentFolder)
        }
    }
}
