import QtQuick
import QtQuick.Templates as T
import Corvane.UI

// GlassButton { text; symbol: symbol name before the text (empty: none);
// role: "primary" (capsule in `tint`), "secondary" (glass capsule) or "destructive" (capsule in
// Theme.danger); tint: colour of a primary button (Theme.amber); small: the compact size of
// small cards (false); onClicked }
// Drawn at 0.75 opacity while pressed, dimmed while disabled.
T.Button {
    id: control

    property string symbol
    property string role: "secondary"
    property color tint: Theme.amber
    property bool small: false
    // Its press stops or cancels what runs: a focus handed on passes it by (FocusPassesOn).
    property bool weighty: false

    readonly property var look: Theme.glassButtonLook(role, tint, down, enabled)

    implicitWidth: Math.max(implicitBackgroundWidth + leftInset + rightInset,
                            implicitContentWidth + leftPadding + rightPadding)
    implicitHeight: Math.max(implicitBackgroundHeight + topInset + bottomInset,
                             implicitContentHeight + topPadding + bottomPadding)
    leftPadding: small ? 10 : Theme.buttonPaddingH
    rightPadding: small ? 10 : Theme.buttonPaddingH
    topPadding: small ? 3 : Theme.buttonPaddingV
    bottomPadding: small ? 3 : Theme.buttonPaddingV
    spacing: 6
    hoverEnabled: true
    opacity: look.opacity

    contentItem: Row {
        spacing: control.symbol !== "" && control.text !== "" ? control.spacing : 0

        SymbolIcon {
            visible: control.symbol !== ""
            name: control.symbol
            size: control.small ? Theme.caption : Theme.callout
            color: control.look.label
            anchors.verticalCenter: parent.verticalCenter
        }
        Text {
            visible: control.text !== ""
            text: control.text
            color: control.look.label
            font.family: Theme.fontFamily
            font.pixelSize: control.small ? Theme.caption : Theme.callout
            font.weight: Font.Medium
            textFormat: Text.PlainText
            anchors.verticalCenter: parent.verticalCenter
        }
    }

    background: Rectangle {
        implicitHeight: control.small ? 22 : 28
        radius: height / 2
        color: control.look.fill
        border.width: control.look.borderWidth
        border.color: control.look.border

        FocusRing { control: control; radius: height / 2 }

        // A filled capsule keeps a thin dark edge just outside itself, so it stays a button on a
        // backdrop of its own colour (the amber "Done" on an amber sheet).
        Rectangle {
            visible: control.look.borderWidth === 0
            anchors.fill: parent
            anchors.margins: -1.5
            radius: height / 2
            color: "transparent"
            border.width: 1.5
            border.color: Qt.rgba(0, 0, 0, 0.32)
        }
    }
}
