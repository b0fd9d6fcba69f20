import QtQuick
import QtQuick.Window

// The CAN waveform window; created hidden at start-up and shown from the main window.
Window {
    id: waveWindow
    title: qsTr("CAN 波形")
    width: 1280
    height: 800
    visible: false
}
