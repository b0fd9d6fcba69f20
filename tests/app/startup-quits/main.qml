import QtQuick
import QtQuick.Window
import KORVAN.BackEnd 1.0

// Stands in for the main window: shows itself, says so in the log and ends the program.
Window {
    visible: true
    // Smaller than the offscreen screen (800 x 600), where the program leaves it as it is.
    width: 640
    height: 480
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
