import QtQuick
import QtQuick.Controls
import QtQuick.Dialogs
import QtQuick.Layouts
import KORVAN.CanSignalCapture 1.0
import KORVAN.DbcManager 1.0

// The settings dialog of the waveform window: the settings file (open, save, save as, recently used), the DBC
// files and the plot layout. Every change takes effect at once; OK only decides that the settings are saved.
Dialog {
    id: root
    objectName: "waveFormSettingsDialog"
    title: qsTr("波形设置")
    modal: true
    standardButtons: Dialog.Ok | Dialog.Cancel
    // 1344 x 600, but never wider or higher than the window it opens in (the window starts 1280 wide), so
    // no part of it is cut off.
    width: Math.min(1344, parent.width)
    height: Math.min(600, parent.height)
    closePolicy: Popup.NoAutoClose
    x: (parent.width - width) / 2
    y: (parent.height - height) / 2

    onAccepted: CanSignalCaptureQML.saveSettings()

    // A recent entry is a local path; it goes back as a file URL of that very path, so opening it again
    // moves the same entry to the front instead of adding a second spelling of it.
    function openRecent(path) {
        CanSignalCaptureQML.openSettings(CanSignalCaptureQML.fileUrl(path))
    }

    // Saving under a new name starts with an empty name in the folder of the settings file in use, or of
    // the one used last. Left to itself, Qt's own dialog put the name of the folder entry it highlights
    // (such as the folder it was last in) into the name box, and a typed name was appended to that.
    function openSaveAs() {
        var last = CanSignalCaptureQML.settingsFile
        if (last === "" && CanSignalCaptureQML.recentSettingsFiles.length > 0)
            last = CanSignalCaptureQML.recentSettingsFiles[0]
        var folder = saveAsDialog.currentFolder.toString()
        if (last !== "")
            folder = CanSignalCaptureQML.fileUrl(last.substring(0, last.lastIndexOf("/") + 1)).toString()
        // The folder itself as the choice: the dialog shows that folder and an empty name. (An empty choice
        // would leave the dialog's save button off even after a name is typed.)
        saveAsDialog.selectedFile = folder.endsWith("/") ? folder : folder + "/"
        saveAsDialog.open()
    }

    RowLayout {
        anchors.fill: parent
        spacing: 10

        ColumnLayout {
            Layout.fillWidth: true
            Layout.fillHeight: true
            spacing: 10

            GroupBox {
                Layout.fillWidth: true
                title: qsTr("设置文件")

                ColumnLayout {
                    anchors.fill: parent

                    RowLayout {
                        Button {
                            objectName: "openSettingsButton"
                            text: qsTr("打开...")
                            onClicked: openSettingsDialog.open()
                        }
                        Button {
                            objectName: "saveSettingsButton"
                            text: CanSignalCaptureQML.settingsFile !== "" ? qsTr("保存") : qsTr("保存(另存为...)")
                            onClicked: {
                                if (CanSignalCaptureQML.settingsFile !== "")
                                    CanSignalCaptureQML.saveSettings()
                                else
                                    root.openSaveAs()
                            }
                        }
                        Button {
                            objectName: "saveAsButton"
                            text: qsTr("另存为...")
                            onClicked: root.openSaveAs()
                        }
                    }
                    Label {
                        objectName: "settingsFileLabel"
                        Layout.fillWidth: true
                        font.pixelSize: 9
                        elide: Text.ElideMiddle
                        text: CanSignalCaptureQML.settingsFile !== "" ? CanSignalCaptureQML.settingsFile
                                                                      : qsTr("(未打开, 使用默认)")
                    }
                }
            }

            GroupBox {
                id: dbcGroupBox
                Layout.fillWidth: true
                title: qsTr("DBC 文件")

                ColumnLayout {
                    anchors.fill: parent

                    RowLayout {
                        Button {
                            objectName: "addDbcButton"
                            text: qsTr("添加DBC...")
                            onClicked: dbcFileDialog.open()
                        }
                        Button {
                            objectName: "removeDbcButton"
                            text: qsTr("移除")
                            enabled: dbcList.currentIndex >= 0
                            onClicked: {
                                DbcManagerQML.removeDbc(dbcList.currentIndex)
                                CanSignalCaptureQML.saveSettings()
                            }
                        }
                    }
                    ListView {
                        id: dbcList
                        objectName: "dbcList"
                        Layout.preferredWidth: dbcGroupBox.availableWidth * 0.9
                        Layout.preferredHeight: 100
                        Layout.alignment: Qt.AlignHCenter
                        clip: true
                        currentIndex: -1
                        model: DbcManagerQML.loadedDbcFiles
                        // A changed list has nothing chosen: "移除" waits for a click on the new list.
                        onModelChanged: currentIndex = -1
                        delegate: ItemDelegate {
                            required property int index
                            required property string modelData
                            width: dbcList.width
                            height: 22
                            padding: 2
                            font.pixelSize: 10
                            text: modelData
                            highlighted: ListView.isCurrentItem
                            onClicked: dbcList.currentIndex = index
                        }
                    }
                }
            }

            GroupBox {
                Layout.fillWidth: true
                title: qsTr("波形图布局")

                GridLayout {
                    columns: 2

                    Label { text: qsTr("波形图行数(1-12):") }
                    SpinBox {
                        id: rowCountSpin
                        objectName: "rowCountSpin"
                        editable: true
                        from: 1
                        to: 12
                        value: CanSignalCaptureQML.plotRowCount
                        onValueModified: CanSignalCaptureQML.plotRowCount = value
                    }
                    Label { text: qsTr("波形图高度(104-600px):") }
                    SpinBox {
                        id: heightSpin
                        objectName: "heightSpin"
                        editable: true
                        from: 104
                        to: 600
                        value: CanSignalCaptureQML.plotHeight
                        onValueModified: CanSignalCaptureQML.plotHeight = value
                    }
                }
            }

            Item { Layout.fillHeight: true }
        }

        GroupBox {
            Layout.preferredWidth: 600
            Layout.fillHeight: true
            title: qsTr("最近使用的设置文件")

            ListView {
                id: recentList
                objectName: "recentList"
                anchors.fill: parent
                clip: true
                model: CanSignalCaptureQML.recentSettingsFiles
                ScrollBar.vertical: ScrollBar {}
                delegate: ItemDelegate {
                    required property string modelData
                    width: recentList.width
                    height: 24
                    // The style's vertical padding (11 + 13) would leave the text no height. An eliding text
                    // without height that is first laid out at width 0 elides its whole line away and stays
                    // blank when its width comes: that is what became of the rows made before the dialog
                    // first opened (its list is not laid out until then), the recent files read at start-up.
                    topPadding: 0
                    bottomPadding: 0
                    highlighted: modelData === CanSignalCaptureQML.settingsFile
                    contentItem: Text {
                        leftPadding: 12
                        verticalAlignment: Text.AlignVCenter
                        elide: Text.ElideMiddle
                        font.pixelSize: 9
                        text: modelData
                    }
                    onClicked: root.openRecent(modelData)
                }

                Label {
                    anchors.centerIn: parent
                    visible: recentList.count === 0
                    text: qsTr("(无)")
                    color: "#999"
                }
            }
        }
    }

    FileDialog {
        id: dbcFileDialog
        objectName: "dbcFileDialog"
        title: qsTr("选择DBC文件")
        nameFilters: [qsTr("DBC Files (*.dbc)"), qsTr("All Files (*.*)")]
        onAccepted: {
            DbcManagerQML.loadDbc(selectedFile.toString())
            CanSignalCaptureQML.saveSettings()
        }
    }

    FileDialog {
        id: openSettingsDialog
        objectName: "openSettingsDialog"
        title: qsTr("打开设置文件")
        nameFilters: [qsTr("JSON (*.json)"), qsTr("All Files (*.*)")]
        onAccepted: CanSignalCaptureQML.openSettings(selectedFile)
    }

    FileDialog {
        id: saveAsDialog
        objectName: "saveAsDialog"
        title: qsTr("保存设置文件")
        fileMode: FileDialog.SaveFile
        // Qt's own dialog says "Open" in every mode unless told otherwise.
        acceptLabel: qsTr("保存")
        defaultSuffix: "json"
        nameFilters: [qsTr("JSON (*.json)"), qsTr("All Files (*.*)")]
        onAccepted: CanSignalCaptureQML.saveSettingsAs(selectedFile)
    }

    MessageDialog {
        id: dbcMissingDialog
        objectName: "dbcMissingDialog"
        title: qsTr("DBC 文件缺失")
        buttons: MessageDialog.Ok
    }

    Connections {
        target: CanSignalCaptureQML
        function onDbcLoadFailed(settingsDir, missingFiles) {
            dbcMissingDialog.text = qsTr("以下DBC文件找不到:")
            dbcMissingDialog.informativeText = missingFiles.join("\n") + "\n\n" + qsTr("请将DBC文件复制到设置文件所在目录:")
                    + "\n" + settingsDir
            // In front of the program's other windows, as every failure is told.
            var shownIn = dbcMissingDialog.parentWindow
            if (shownIn) {
                shownIn.raise()
                shownIn.requestActivate()
            }
            dbcMissingDialog.open()
        }
    }
}
