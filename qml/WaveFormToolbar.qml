import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import KORVAN.CanSignalCapture 1.0

// The capture and view controls across the top of the waveform window. Toggles show the capture's state and
// follow its change signals, so changes made elsewhere (settings files, zooming out of follow mode) show at
// once.
Rectangle {
    id: toolbar
    objectName: "toolbar"
    height: 40
    color: "#f0f0f0"

    // A live, followed window is at most 20 minutes wide; any other at most 999999 seconds.
    readonly property int maxFollowSeconds: 1200
    readonly property int maxSeconds: 999999

    signal settingsRequested()
    signal ascFileRequested()

    // Takes the width field's text as the window width in whole seconds; what does not parse, and anything
    // below one second, counts as one.
    function commit() {
        var v = parseInt(secInput.text, 10)
        if (isNaN(v) || v < 1)
            v = 1
        if (CanSignalCaptureQML.followLatest && v > maxFollowSeconds)
            v = maxFollowSeconds
        CanSignalCaptureQML.displaySeconds = v
    }

    RowLayout {
        anchors.fill: parent
        anchors.margins: 4
        spacing: 6

        Button {
            objectName: "settingsButton"
            Layout.fillHeight: true
            text: qsTr("设置")
            enabled: !CanSignalCaptureQML.running
            onClicked: toolbar.settingsRequested()
        }
        Button {
            objectName: "runButton"
            Layout.fillHeight: true
            text: CanSignalCaptureQML.running ? qsTr("停止") : qsTr("启动")
            enabled: CanSignalCaptureQML.realtimeMode
            highlighted: CanSignalCaptureQML.running
            onClicked: {
                CanSignalCaptureQML.running = !CanSignalCaptureQML.running
                if (CanSignalCaptureQML.running && CanSignalCaptureQML.followLatest
                        && CanSignalCaptureQML.displaySeconds > toolbar.maxFollowSeconds)
                    CanSignalCaptureQML.displaySeconds = toolbar.maxFollowSeconds
            }
        }
        Button {
            objectName: "clearButton"
            Layout.fillHeight: true
            text: qsTr("清除")
            onClicked: CanSignalCaptureQML.clearAllData()
        }
        Switch {
            id: realtimeSwitch
            objectName: "realtimeSwitch"
            Layout.fillHeight: true
            text: qsTr("实时")
            checked: CanSignalCaptureQML.realtimeMode
            onToggled: CanSignalCaptureQML.realtimeMode = checked
        }
        Button {
            objectName: "loadAscButton"
            Layout.fillHeight: true
            text: qsTr("加载ASC...")
            visible: !CanSignalCaptureQML.realtimeMode
            onClicked: toolbar.ascFileRequested()
        }
        CheckBox {
            objectName: "showPointsBox"
            Layout.fillHeight: true
            text: qsTr("实心点")
            checked: CanSignalCaptureQML.showPoints
            onToggled: CanSignalCaptureQML.showPoints = checked
            ToolTip.visible: hovered
            ToolTip.text: qsTr("波形放大后显示实心点")
        }
        Button {
            objectName: "panBackButton"
            Layout.fillHeight: true
            Layout.preferredWidth: 30
            text: "◀"
            // A quarter of the window shown per click (it may be narrower than the width field says).
            onClicked: CanSignalCaptureQML.panWindowShare(-0.25)
        }
        TextField {
            id: secInput
            objectName: "secInput"
            Layout.fillHeight: true
            // 50 pixels, or wider where the style's font and padding need it to show the widest width it
            // takes whole (a six-digit width showed only three digits in 50). The text is centred, so the
            // cursor after the last digit needs its width on either side.
            Layout.preferredWidth: Math.max(50, Math.ceil(widestSeconds.advanceWidth) + leftPadding + rightPadding
                                            + 2 * cursorRectangle.width)
            horizontalAlignment: TextInput.AlignHCenter
            TextMetrics {
                id: widestSeconds
                font: secInput.font
                text: String(toolbar.maxSeconds)
            }
            // Typing ends a binding on the text, so the width is put in on every change instead.
            Component.onCompleted: text = CanSignalCaptureQML.displaySeconds
            Connections {
                target: CanSignalCaptureQML
                function onDisplaySecondsChanged() { secInput.text = CanSignalCaptureQML.displaySeconds }
            }
            validator: IntValidator {
                bottom: 1
                top: CanSignalCaptureQML.followLatest ? toolbar.maxFollowSeconds : toolbar.maxSeconds
            }
            ToolTip.visible: hovered
            ToolTip.text: qsTr("视窗宽度（秒）")
            onEditingFinished: toolbar.commit()
            onActiveFocusChanged: {
                if (!activeFocus)
                    toolbar.commit()
            }
            Keys.onReturnPressed: toolbar.commit()
            Keys.onEnterPressed: toolbar.commit()
        }
        Button {
            objectName: "panForwardButton"
            Layout.fillHeight: true
            Layout.preferredWidth: 30
            text: "▶"
            onClicked: CanSignalCaptureQML.panWindowShare(0.25)
        }
        Button {
            id: followLatestBtn
            objectName: "followLatestBtn"
            Layout.fillHeight: true
            checkable: true
            text: qsTr("保持最新")
            enabled: CanSignalCaptureQML.realtimeMode
            checked: CanSignalCaptureQML.followLatest
            onToggled: CanSignalCaptureQML.followLatest = checked
        }
        Button {
            objectName: "fitAllButton"
            Layout.fillHeight: true
            text: qsTr("全局")
            onClicked: CanSignalCaptureQML.fitAllData()
        }
        Button {
            id: compressGapsBtn
            objectName: "compressGapsBtn"
            Layout.fillHeight: true
            checkable: true
            text: qsTr("压缩空白")
            checked: CanSignalCaptureQML.compressGaps
            onToggled: CanSignalCaptureQML.compressGaps = checked
            ToolTip.visible: hovered
            ToolTip.text: qsTr("压缩波形中间的空白时间段")
        }
        Button {
            id: autoAmpBtn
            objectName: "autoAmpBtn"
            Layout.fillHeight: true
            checkable: true
            text: qsTr("自动幅值")
            checked: CanSignalCaptureQML.autoScaleY
            onToggled: CanSignalCaptureQML.autoScaleY = checked
        }
        Button {
            objectName: "loadMidAmpButton"
            Layout.fillHeight: true
            text: qsTr("载入幅值")
            enabled: !CanSignalCaptureQML.autoScaleY
            ToolTip.visible: hovered
            ToolTip.text: qsTr("从设置载入中点幅值")
            onClicked: {
                CanSignalCaptureQML.loadMidAmpFromSettings()
                CanSignalCaptureQML.autoScaleY = false
            }
        }
        Button {
            objectName: "cursor1Button"
            Layout.fillHeight: true
            checkable: true
            text: qsTr("左光标")
            // A followed live view moves under the cursors; they would not stay where they were put.
            enabled: !CanSignalCaptureQML.followLatest || !CanSignalCaptureQML.realtimeMode
            checked: CanSignalCaptureQML.cursor1Active
            onToggled: CanSignalCaptureQML.cursor1Active = checked
        }
        Button {
            objectName: "cursor2Button"
            Layout.fillHeight: true
            checkable: true
            text: qsTr("右光标")
            enabled: !CanSignalCaptureQML.followLatest || !CanSignalCaptureQML.realtimeMode
            checked: CanSignalCaptureQML.cursor2Active
            onToggled: CanSignalCaptureQML.cursor2Active = checked
        }
        Label {
            objectName: "offlineLabel"
            Layout.fillHeight: true
            Layout.fillWidth: true
            verticalAlignment: Text.AlignVCenter
            elide: Text.ElideMiddle
            text: CanSignalCaptureQML.loadedAscFile !== "" ? qsTr("离线: ") + CanSignalCaptureQML.loadedAscFile : ""
        }
    }
}
