import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Universal

// The debug device page; its link tabs come with the device page. Its back button returns to the overview.
Page {
    id: pagedebugDevice
    objectName: "pagedebugDevice"
    width: 1280
    height: 800
    clip: true

    Button {
        id: buttonDebugDeviceBack
        objectName: "buttonDebugDeviceBack"
        width: 100
        text: qsTr("返回")
        onClicked: baseView.currentIndex = 0
    }
}
