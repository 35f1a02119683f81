// DetailQuestion: a confirmation of the detail screen with its own buttons.
// Properties: title: string; message: string (empty: none); path: a path inside the message,
// kept whole; buttons: list of
// { text, role ("primary"|"secondary"|"destructive"), enabled, key }. Signal: chosen(string key).
// Closing it otherwise (Escape) chooses "cancel". The owner opens it while its question stands.
import QtQuick
import QtQuick.Controls
import Corvane.UI

Dialog {
    id: dialog

    property string message
    // A path inside the message, kept whole when the message wraps.
    property string path
    property var buttons: []
    property color tint: Theme.amber

    signal chosen(string key)

    parent: Overlay.overlay
    anchors.centerIn: parent
    width: Math.min(480, parent ? parent.width - 80 : 480)
    modal: true
    // Takes the keyboard's focus as it opens, so Tab walks its own buttons.
    focus: true
    closePolicy: Popup.NoAutoClose

    // The window behind dims, as behind a sheet.
    Overlay.modal: Rectangle { color: Qt.rgba(0, 0, 0, 0.45) }

    background: Rectangle {
        radius: 16
        color: Qt.lighter(Theme.ink, 1.9)
        border.color: Theme.cardStroke
    }

    // Title, message and buttons share one left edge.
    leftPadding: 20
    rightPadding: 20
    topPadding: 6
    bottomPadding: 6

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

    // A path in the message breaks only where the line is full, never after its first "/".
    Label {
        objectName: "questionMessage"
        width: parent.width
        visible: dialog.message !== ""
        text: Theme.unbrokenPath(dialog.message, dialog.path)
        color: Theme.textSecondary
        wrapMode: Text.WrapAtWordBoundaryOrAnywhere
        textFormat: Text.PlainText
    }

    // The buttons stand in one row, in their order with the last (the action) at the trailing
    // edge, when they fit; otherwise all of them stack, full width, so none is left alone on a row.
    footer: Item {
        implicitHeight: buttonGrid.implicitHeight + 24
        Grid {
            id: buttonGrid
            readonly property real room: parent.width - 40
            readonly property bool fits: rowWidth.width <= room
            anchors { right: parent.right; rightMargin: 20; top: parent.top; topMargin: 4 }
            width: fits ? implicitWidth : room
            columns: fits ? Math.max(1, dialog.buttons.length) : 1
            spacing: 10

            Repeater {
                // Stacked, the last answer (the action) comes first and Cancel last.
                model: buttonGrid.fits ? dialog.buttons : dialog.buttons.slice().reverse()
                delegate: GlassButton {
                    required property var modelData
                    width: buttonGrid.fits ? implicitWidth : buttonGrid.room
                    leftPadding: buttonGrid.fits ? Theme.buttonPaddingH : (buttonGrid.room - implicitContentWidth) / 2
                    text: modelData.text
                    role: modelData.role
                    tint: dialog.tint
                    enabled: modelData.enabled !== false
                    onClicked: dialog.chosen(modelData.key)
                }
            }
        }
        // Width of all the buttons on one row.
        Row {
            id: rowWidth
            visible: false
            spacing: 10
            Repeater {
                model: dialog.buttons
                delegate: GlassButton { required property var modelData; text: modelData.text }
            }
        }
    }

    Shortcut {
        sequence: "Escape"
        enabled: dialog.opened
        onActivated: dialog.chosen("cancel")
    }
}
