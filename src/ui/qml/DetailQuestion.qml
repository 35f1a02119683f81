// DetailQuestion: a confirmation of the detail screen with its own buttons.
// Properties: title: string; message: string (empty: none); buttons: list of
// { text, role ("primary"|"secondary"|"destructive"), enabled, key }. Signal: chosen(string key).
// Closing it otherwise (Escape) chooses "cancel". The owner opens it while its question stands.
import QtQuick
import QtQuick.Controls
import Corvane.UI

Dialog {
    id: dialog

    property string message
    property var buttons: []
    property color tint: Theme.amber

    signal chosen(string key)

    parent: Overlay.overlay
    anchors.centerIn: parent
    width: Math.min(480, parent ? parent.width - 80 : 480)
    modal: true
    closePolicy: Popup.NoAutoClose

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
        visible: dialog.message !== ""
        text: dialog.message
        color: Theme.textSecondary
        wrapMode: Text.Wrap
    }

    footer: Flow {
        layoutDirection: Qt.RightToLeft
        spacing: 10
        padding: 20
        topPadding: 4

        Repeater {
            model: dialog.buttons
            delegate: GlassButton {
                required property var modelData
                text: modelData.text
                role: modelData.role
                tint: dialog.tint
                enabled: modelData.enabled !== false
                onClicked: dialog.chosen(modelData.key)
            }
        }
    }

    Shortcut {
        sequence: "Escape"
        enabled: dialog.opened
        onActivated: dialog.chosen("cancel")
    }
}
