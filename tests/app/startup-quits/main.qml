import QtQuick
import QtQuick.Window
import KORVAN.BackEnd 1.0

// Stands in for the main window: shows itself, says so in the log and ends the program.
Window {
    visible: true
    width: 1280
    height: 800
    title: BackEndQML.softVer

    Timer {
        interval: 200
        running: true
        onTriggered: {
            console.log("test window up, softVer", BackEndQML.softVer)
            console.log("series offered:", BackEndQML.deviceSeriesList.join("|"))
            Qt.quit()
        }
    }
}
