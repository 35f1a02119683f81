// While a file panel is waited for: a note at the window's top with a Cancel, which Escape
// presses too. The panel may be held by a disk that stopped answering before it shows, or while
// it shows; giving up ends it and gives the window back at once. It holds the keyboard while
// up: no key reaches the sheet under it (Return would press its default button). It stays
// within the band at the window's top that a panel leaves free (standInFront in Panels.cpp).
// Properties: root (RootViewModel, required).
import QtQuick
import QtQuick.Controls
import Corvane.UI

Popup {
    id: note

    required property RootViewModel root

    parent: Overlay.overlay
    objectName: "panelWaitNote"
    x: Math.round((parent ? parent.width - width : 0) / 2)
    y: 40
    modal: true
    dim: false
    focus: true
    closePolicy: Popup.NoAutoClose
    visible: root.modal.panelAwaited
    padding: 14
    leftPadding: 20

    background: Rectangle {
        radius: 14
        color: Qt.lighter(Theme.ink, 1.9)
        border.color: Theme.cardStroke
    }

    contentItem: Row {
        spacing: 16
        focus: true
        Keys.onShortcutOverride: (event) => event.accepted = true
        Keys.onPressed: (event) => {
            event.accepted = true
            if (event.key === Qt.Key_Escape)
                note.root.modal.giveUpPanel()
        }

        Text {
            anchors.verticalCenter: parent.verticalCenter
            textFormat: Text.PlainText
            text: note.root.modal.panelWaitText
            color: Theme.textPrimary
            font.family: Theme.fontFamily
            font.pixelSize: 14
        }
        GlassButton {
            objectName: "panelWaitCancel"
            anchors.verticalCenter: parent.verticalCenter
            text: note.root.modal.panelWaitCancel
            focusPolicy: Qt.NoFocus
            onClicked: note.root.modal.giveUpPanel()
        }
    }
}
