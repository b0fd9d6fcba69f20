import QtQuick
import QtQuick.Window

// Deliberately not valid QML: the main window must fail to load.
Window {
    visible: true
    width: 1280
    height: 800
    Item {
}
