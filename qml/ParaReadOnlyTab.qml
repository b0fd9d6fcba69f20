import QtQuick
import QtQuick.Controls

// The tab "只读参数": input and output signals side by side, error information above the factory
// parameters in the third place. 424 + 4 + 424 + 4 + 424 fill the 1280 of the window.
Page {
    id: paraReadOnly
    objectName: "paraReadOnly"
    clip: true

    ParaReadOnlyTable {
        id: rctIn
        objectName: "rctIn"
        headerName: "headerIn"
        tableName: "tableViewIn"
        nameTitle: qsTr("输入量")
        model: inSigTblModel
        anchors.left: parent.left
        anchors.top: parent.top
        anchors.bottom: parent.bottom
    }
    ParaReadOnlyTable {
        id: rctOut
        objectName: "rctOut"
        headerName: "headerOut"
        tableName: "tableViewOut"
        nameTitle: qsTr("输出量")
        model: outSigTblModel
        anchors.left: rctIn.right
        anchors.leftMargin: 4
        anchors.top: parent.top
        anchors.bottom: parent.bottom
    }
    ParaReadOnlyTable {
        id: rctErr
        objectName: "rctErr"
        headerName: "headerErr"
        tableName: "tableViewErr"
        nameTitle: qsTr("故障信息")
        model: errInfoTblModel
        anchors.left: rctOut.right
        anchors.leftMargin: 4
        anchors.top: parent.top
        height: 300
    }
    ParaReadOnlyTable {
        id: rctFactory
        objectName: "rctFactory"
        headerName: "headerFactory"
        tableName: "tableViewFactory"
        nameTitle: qsTr("出厂参数")
        model: fctryParaTblModel
        anchors.left: rctOut.right
        anchors.leftMargin: 4
        anchors.top: rctErr.bottom
        anchors.topMargin: 4
        anchors.bottom: parent.bottom
    }
}
