// The controller's error text in an alert; closing it in any way clears the error.
// Properties: root.
import QtQuick
import QtQuick.Controls
import Corvane.UI

Dialog {
    id: alert

    required property RootViewModel root
    readonly property bool hasError: root.hasError

    onHasErrorChanged: hasError ? open() : close()
    Component.onCompleted: if (hasError) open()
    onClosed: root.dismissError()

    parent: Overlay.overlay
    anchors.centerIn: parent
    width: Math.min(440, parent ? parent.width - 80 : 440)
    modal: true
    // Takes the keyboard's focus as it opens, so Tab walks its own buttons.
    focus: true
    closePolicy: Popup.CloseOnEscape
    title: root.alertTitle

    background: Rectangle {
        radius: 16
        color: Qt.lighter(Theme.ink, 1.9)
        border.color: Theme.cardStroke
    }

    // Title, message and button share the same inner edges.
    leftPadding: 20
    rightPadding: 20
    topPadding: 6
    bottomPadding: 6

    header: Label {
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        text: alert.title
        color: Theme.textPrimary
        font.pixelSize: 16
        font.weight: Font.DemiBold
        padding: 20
        bottomPadding: 4
    }

    Label {
        textFormat: Text.PlainText
        width: parent.width
        text: alert.root.errorText
        color: Theme.textSecondary
        wrapMode: Text.Wrap
    }

    footer: Row {
        layoutDirection: Qt.RightToLeft
        padding: 20
        topPadding: 4
        GlassButton {
            text: alert.root.alertButton
            role: "primary"
            onClicked: alert.close()
        }
    }
}
