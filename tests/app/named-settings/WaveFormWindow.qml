import QtQuick
import QtQuick.Window
import KORVAN.CanSignalCapture 1.0

// Stands in for the waveform window in a test program: at start it makes the file given after
// "--named-settings" on the command line the capture's named settings file, as a user would through the
// waveform window's settings dialog.
Window {
    title: qsTr("CAN 波形")
    width: 1280
    height: 800
    visible: false

    Component.onCompleted: {
        var args = Qt.application.arguments
        var at = args.indexOf("--named-settings")
        if (at < 0 || at + 1 >= args.length)
            return
        CanSignalCaptureQML.saveSettingsAs("file://" + args[at + 1])
        console.log("named settings:", CanSignalCaptureQML.settingsFile)
    }
}
