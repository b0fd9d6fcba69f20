import QtQuick
import QtQuick.Controls
import KORVAN.ErrorCodeParser 1.0

// A warning or fault code of the AC motor page: black while it is "0", in its alert colour otherwise, and
// explained by a tooltip while the pointer rests on a non-zero code.
Item {
    id: cell

    property string code
    property color alertColor
    property alias textName: codeText.objectName
    property alias areaName: area.objectName
    property alias tooltipName: tip.objectName

    function describe(code) {
        if (ErrorCodeParserQML.containsCode(code))
            return ErrorCodeParserQML.getFullErrorCodeInfo(code)
        return qsTr("未定义故障\n故障代码: %1\n该故障码未在数据库中定义").arg(code)
    }

    height: parent.height

    Text {
        id: codeText
        width: cell.width
        height: cell.height
        text: cell.code
        font.pixelSize: 14
        color: cell.code === "0" ? "black" : cell.alertColor
        verticalAlignment: Text.AlignVCenter
    }
    MouseArea {
        id: area
        anchors.fill: parent
        hoverEnabled: true
    }
    ToolTip {
        id: tip
        delay: 300
        visible: area.containsMouse && cell.code !== "0"
        text: area.containsMouse && cell.code !== "0" ? cell.describe(cell.code) : ""
    }
}
