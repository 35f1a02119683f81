import QtQuick
import QtQuick.Controls
import QtQuick.Templates as T
import Corvane.UI

// IconButton { symbol: symbol name; tooltip: text shown on hover (empty: none); small: the
// borderless 14 x 14 size that fits a line of caption text (false); onClicked }
// A 30 x 30 glass circle; 0.35 opacity while disabled.
T.Button {
    id: control

    property string symbol
    property string tooltip
    property bool small: false
    // Its press stops or cancels what runs: a focus handed on passes it by (FocusPassesOn).
    property bool weighty: false

    readonly property var look: Theme.iconButtonLook(down, enabled)

    implicitWidth: small ? 14 : Theme.iconButtonSide
    implicitHeight: small ? 14 : Theme.iconButtonSide
    padding: 0
    hoverEnabled: true
    opacity: look.opacity

    ToolTip.visible: hovered && tooltip !== ""
    ToolTip.text: tooltip
    ToolTip.delay: 600

    contentItem: SymbolIcon {
        name: control.symbol
        size: control.small ? Theme.caption : Theme.iconButtonSymbolSize
        color: control.look.label
    }

    background: Rectangle {
        radius: width / 2
        color: control.small ? "transparent" : control.look.fill
        border.width: control.small ? 0 : control.look.borderWidth
        border.color: control.look.border
        FocusRing { control: control; radius: width / 2 }
    }
}
