import QtQuick 2.15
import QtQuick.Controls 2.5
import QtQuick.Controls.Universal 2.12

// The DC motor page holds its place in the page stack; nothing selects it.
Page {
    id: pageDcMotor
    objectName: "pageDcMotor"
    width: 1280
    height: 800
    clip: true
}
