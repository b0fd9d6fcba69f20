import QtQuick
import QtQuick.Controls
import KORVAN.BackEnd 1.0

// The firmware write as the user follows it. While the write runs: the warning, the progress, and one button
// that stops the write and leaves the dialog open. Once the write has ended: how it ended, as title and text
// (with what it means for the controller), until the user closes it.
ModalDialog {
    id: dialog

    readonly property bool ended: BackEndQML.wrFileEndTitle !== ""
    property bool stopAsked: false

    title: ended ? BackEndQML.wrFileEndTitle : qsTr("文件写入中")
    // The common shape, grown only where the texts of an end need more room.
    implicitHeight: Math.max(parent.width / 4, implicitHeaderHeight + implicitFooterHeight + implicitContentHeight
                             + topPadding + bottomPadding + 2 * spacing)
    onAboutToShow: stopAsked = false
    onRejected: BackEndQML.stopWriteFile()
    onEndedChanged: {
        // The second click of a hurried double click on the stop button must not close the end unread.
        if (ended)
            closeDelay.restart()
    }

    Timer {
        id: closeDelay
        interval: 600
    }

    footer: DialogButtonBox {
        Button {
            objectName: "buttonWritingFile"
            // As wide as the single button of the other dialogs (half the button row, which spans the body).
            implicitWidth: dialog.availableWidth / 2
            text: dialog.ended ? qsTr("关闭") : qsTr("停止写入")
            enabled: dialog.ended ? !closeDelay.running : !dialog.stopAsked
            // Stopping leaves the dialog open for the end; only the Close after the end closes it.
            DialogButtonBox.buttonRole: dialog.ended ? DialogButtonBox.RejectRole : DialogButtonBox.ActionRole
            onClicked: {
                if (!dialog.ended) {
                    dialog.stopAsked = true
                    BackEndQML.stopWriteFile()
                }
            }
        }
    }

    Column {
        width: dialog.availableWidth
        spacing: 2
        Text {
            objectName: "textWritingNotice"
            width: parent.width
            wrapMode: Text.Wrap
            visible: text !== ""
            text: dialog.ended ? BackEndQML.wrFileEndNotice : qsTr("100%前请务必不要关闭控制器！")
        }
        Text {
            objectName: "textWritingProgress"
            width: parent.width
            wrapMode: Text.Wrap
            text: BackEndQML.wrFileProcessPcnt
        }
    }
}
