import QtQuick
import QtQuick.Controls

// The parameter tab of the overview page; its tables and file row come with the parameter page.
Page {
    id: pageNormalPara
    objectName: "pageNormalPara"
    width: 1280
    height: 800
    clip: true
}
