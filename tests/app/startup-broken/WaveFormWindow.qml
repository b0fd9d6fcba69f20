import QtQuick
import QtQuick.Window

Window {
    title: "wave"
    width: 1280
    height: 800
    visible: false
}
