// A modal sheet: no closing by outside clicks; Escape and the close button dismiss it (the
// owner decides what dismissal means). Properties: shown; default content. Signal: dismissed().
import QtQuick
import QtQuick.Controls
import Corvane.UI

Popup {
    id: sheet

    property bool shown: false
    default property alias content: body.data

    signal dismissed()

    parent: Overlay.overlay
    anchors.centerIn: parent
    width: Math.min(560, parent ? parent.width - 80 : 560)
    height: Math.min(420, parent ? parent.height - 80 : 420)
    modal: true
    closePolicy: Popup.NoAutoClose
    visible: shown
    padding: 20

    background: Rectangle {
        radius: 20
        color: Qt.lighter(Theme.ink, 1.8)
        border.color: Theme.cardStroke
    }

    Item {
        id: body
        anchors.fill: parent
    }

    IconButton {
        anchors { right: parent.right; top: parent.top }
        symbol: "xmark"
        onClicked: sheet.dismissed()
    }

    Shortcut {
        sequence: "Escape"
        enabled: sheet.opened
        onActivated: sheet.dismissed()
    }
}
