import QtQuick 2.15
import QtQuick.Controls 2.5
import QtQuick.Controls.Universal 2.12
import QtQuick.Layouts 1.15
import KORVAN.BackEnd 1.0

// The parameter tab of the overview page: the workbook and controller actions in one row, and below it the
// editable user table and the four read-only tables. It keeps no data of its own: it shows the main
// window's table models and acts through them, BackEndQML and the main window's dialogs.
Page {
    id: pageNormalPara
    objectName: "pageNormalPara"
    width: 1280
    height: 800

    Row {
        id: rowPara
        objectName: "rowPara"
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.topMargin: 5
        height: 35
        spacing: 5

        TextField {
            id: textFieldPara
            objectName: "textFieldPara"
            width: 745
            height: parent.height
            font.pixelSize: 12
            readOnly: true
            text: BackEndQML.paraFilePath
            placeholderText: qsTr("点击选择参数文件")
            onPressed: fileDialogPara.open()
        }
        Button {
            id: buttonFile2Form
            objectName: "buttonFile2Form"
            width: 100
            height: parent.height
            font.pixelSize: 12
            text: qsTr("导入")
            enabled: textFieldPara.text !== ""
            onClicked: {
                // Loading again also refreshes the read-only tables, so all five show the same workbook.
                window.openParaFile(String(textFieldPara.text))
                console.log("userParaValid:" + userParaValid)
            }
        }
        Button {
            id: buttonForm2File
            objectName: "buttonForm2File"
            width: 100
            height: parent.height
            font.pixelSize: 12
            text: qsTr("导出")
            enabled: userParaValid
            onClicked: userParaTblModel.saveToFile(String(textFieldPara.text))
        }
        Button {
            id: buttonCtrlr2Form
            objectName: "buttonCtrlr2Form"
            width: 100
            height: parent.height
            font.pixelSize: 12
            text: qsTr("读控制器")
            enabled: BackEndQML.portStatus && userParaValid && !autoParaRead
            onClicked: {
                // The read reports its first progress text at once; it must land in an open dialog.
                window.openTransferDialog()
                BackEndQML.paraRead()
            }
        }
        Button {
            id: buttonForm2Ctrlr
            objectName: "buttonForm2Ctrlr"
            width: 100
            height: parent.height
            font.pixelSize: 12
            text: qsTr("写控制器")
            enabled: BackEndQML.portStatus && userParaValid && !autoParaRead
            onClicked: msgDiagConfirmTable2Ctrler.open()
        }
        TextField {
            id: textFieldAutoNo
            objectName: "textFieldAutoNo"
            width: 40
            height: parent.height
            font.pixelSize: 12
            placeholderText: qsTr("No")
            readOnly: buttonAutoRead.checked
            // The numbers 2 to 447 without leading zeros; a prefix of one may stand while typing.
            validator: RegularExpressionValidator {
                regularExpression: /^([23][0-9]{0,2}|1[0-9]{1,2}|4[0-3][0-9]|44[0-7]|[4-9][0-9]?)$/
            }
        }
        Button {
            id: buttonAutoRead
            objectName: "buttonAutoRead"
            width: 60
            height: parent.height
            font.pixelSize: 12
            text: qsTr("自动读")
            checkable: true
            enabled: BackEndQML.portStatus && userParaValid && textFieldAutoNo.text !== ""
            onClicked: {
                autoParaRead = checked
                BackEndQML.autoRead(autoParaRead, String(textFieldAutoNo.text))
            }
        }
    }

    TabBar {
        id: barPara
        objectName: "barPara"
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: rowPara.bottom
        anchors.topMargin: 15
        height: 35
        currentIndex: swipeViewPara.currentIndex
        background: Rectangle {
            color: "#eeeeee"
        }

        TabButton {
            objectName: "tabButtonUserPara"
            height: barPara.height
            font.pixelSize: 12
            text: qsTr("用户参数")
        }
        TabButton {
            objectName: "tabButtonReadOnlyPara"
            height: barPara.height
            font.pixelSize: 12
            text: qsTr("只读参数")
        }
    }

    StackLayout {
        id: swipeViewPara
        objectName: "swipeViewPara"
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: barPara.bottom
        anchors.bottom: parent.bottom
        clip: true
        currentIndex: barPara.currentIndex

        ParaUserTab {}
        ParaReadOnlyTab {}
    }
}
