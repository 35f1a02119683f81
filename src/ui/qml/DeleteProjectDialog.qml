// Asks before a project and its import history are deleted from Corvane.
// Properties: tiles (TileListModel, required). ask(row, projectId) opens it.
import QtQuick
import QtQuick.Controls
import Corvane.UI

Dialog {
    id: dialog

    required property TileListModel tiles
    property string projectId: ""
    property int row: -1

    function ask(row, projectId) {
        dialog.row = row
        dialog.projectId = projectId
        open()
    }

    parent: Overlay.overlay
    anchors.centerIn: parent
    width: Math.min(460, parent ? parent.width - 80 : 460)
    modal: true
    closePolicy: Popup.NoAutoClose
    title: tiles.deleteTitle(row)

    background: Rectangle {
        radius: 16
        color: Qt.lighter(Theme.ink, 1.9)
        border.color: Theme.cardStroke
    }

    header: Label {
        textFormat: Text.PlainText
        text: dialog.title
        color: Theme.textPrimary
        font.pixelSize: 16
        font.weight: Font.DemiBold
        wrapMode: Text.Wrap
        padding: 20
        bottomPadding: 4
    }

    Label {
        textFormat: Text.PlainText
        width: parent.width
        text: dialog.tiles.deleteMessage(dialog.row)
        color: Theme.textSecondary
        wrapMode: Text.Wrap
    }

    footer: Row {
        layoutDirection: Qt.RightToLeft
        spacing: 10
        padding: 20
        topPadding: 4

        GlassButton {
            text: dialog.tiles.deleteText
            role: "destructive"
            onClicked: {
                dialog.close()
                dialog.tiles.confirmDelete(dialog.projectId)
            }
        }
        GlassButton {
            text: dialog.tiles.cancelText
            role: "secondary"
            onClicked: dialog.close()
        }
    }

    Shortcut {
        sequence: "Escape"
        enabled: dialog.opened
        onActivated: dialog.close()
    }
}
