import QtQuick
import QtQuick.Controls
import Corvane.UI

// StatusChip { symbol; text; tint: colour of symbol and text; fill: capsule colour
// (Theme.trackFill); tooltip ("" for none) }. Kept at its natural size.
Rectangle {
    id: chip

    property string symbol
    property string text
    property color tint: Theme.textSecondary
    property color fill: Theme.trackFill
    property string tooltip

    implicitWidth: row.implicitWidth + 18
    implicitHeight: row.implicitHeight + 8
    width: implicitWidth
    height: implicitHeight
    radius: height / 2
    color: fill

    Row {
        id: row
        anchors.centerIn: parent
        spacing: 5
        SymbolIcon {
            anchors.verticalCenter: parent.verticalCenter
            name: chip.symbol
            size: Theme.caption2
            color: chip.tint
        }
        Text {
            textFormat: Text.PlainText
            anchors.verticalCenter: parent.verticalCenter
            text: chip.text
            color: chip.tint
            font.pixelSize: Theme.caption
            font.weight: Font.Medium
        }
    }

    HoverHandler { id: hover; enabled: chip.tooltip !== "" }
    ToolTip.visible: hover.hovered && chip.tooltip !== ""
    ToolTip.text: chip.tooltip
    ToolTip.delay: 600
}
