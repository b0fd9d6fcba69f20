import QtQuick
import QtQuick.Controls
import QtTest
import KORVAN.CanSignalCapture 1.0

// The settings dialog of a window made after the settings were read, as at start-up: what the last run left
// in the default settings file shows as in that run.
WaveWindowCase {
    name: "WaveFormSettingsDialogAfterRestart"

    property var stored: []

    function beforeWindowIsMade() {
        // A short path, one that is only just too long for a row, and Chinese, blanks and '#' in a path.
        var folder = waveRig.mkdir("上次 #1")
        var longPath = folder + "/" + "a-rather-long-name-of-a-settings-file-".repeat(3) + "that-is-elided.json"
        stored = [waveRig.path("bench.json"), longPath, folder + "/电机 设置.json"]
        waveRig.writeFile("waveform_settings.json", JSON.stringify({ recentFiles: stored }))
        CanSignalCaptureQML.loadSettings()
        compare(CanSignalCaptureQML.recentSettingsFiles, stored)
    }

    function openDialog() {
        var dialog = child("waveFormSettingsDialog")
        mouseClick(child("settingsButton"))
        tryCompare(dialog, "opened", true)
        waitForRendering(dialog.contentItem)
        return dialog
    }

    // The rows of a grab that hold dark (text) pixels: first, last and how many pixels.
    function ink(item) {
        var image = grabImage(item)
        var found = { first: -1, last: -1, pixels: 0 }
        for (var y = 0; y < image.height; ++y) {
            for (var x = 0; x < image.width; ++x) {
                var c = image.pixel(x, y)
                if (c.r + c.g + c.b < 1.2) {
                    if (found.first < 0)
                        found.first = y
                    found.last = y
                    ++found.pixels
                }
            }
        }
        return found
    }

    function row(list, index) {
        tryVerify(() => list.itemAtIndex(index) !== null)
        return list.itemAtIndex(index)
    }

    function test_recentListShowsEveryStoredPath() {
        var dialog = openDialog()
        var list = findChild(dialog.contentItem, "recentList")
        compare(list.count, stored.length)
        var inked = []
        for (var i = 0; i < stored.length; ++i) {
            var text = row(list, i).contentItem
            compare(text.text, stored[i])
            verify(text.visible)
            inked.push(ink(row(list, i)))
            verify(inked[i].pixels > 50, "row " + i + " has " + inked[i].pixels + " dark pixels")
            verify(text.contentWidth > 0, "row " + i + " lays out no text")
            verify(text.contentWidth <= text.width - text.leftPadding)
            compare(text.truncated, i === 1) // only the long one is elided
            verify(text.height > 0, "row " + i + " is " + text.width + " x " + text.height)
        }

        // A row added in this run looks the same: the text on the same pixel rows of its bar.
        CanSignalCaptureQML.saveSettingsAs(waveRig.url("added.json"))
        compare(list.count, stored.length + 1)
        compare(row(list, 0).contentItem.text, waveRig.path("added.json"))
        var added = ink(row(list, 0))
        verify(added.pixels > 50)
        compare(added.first, inked[0].first)
        compare(added.last, inked[0].last)
        compare(row(list, 1).contentItem.text, stored[0])
        dialog.close()
    }
}
