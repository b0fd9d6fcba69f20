import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Universal

// The DC motor page holds its place in the page stack; nothing selects it.
Page {
    id: pageDcMotor
    objectName: "pageDcMotor"
    width: 1280
    height: 800
    clip: true
}
