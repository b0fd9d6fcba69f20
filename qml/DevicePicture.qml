import QtQuick

// A picture of a CAN box on the device pages, 500 × 250, scaled to fit with its aspect ratio kept.
Image {
    width: 500
    height: 250
    fillMode: Image.PreserveAspectFit
}
