// PlainToolTips: the tooltips attached anywhere in the window share one instance; its label shows
// the text (a device name, a path) as plain text, never as markup, and it closes once the item
// it shows for leaves.
import QtQuick
import QtQuick.Controls
import Corvane.UI

Item {
    id: tips
    visible: false
    Component.onCompleted: ToolTip.toolTip.contentItem.textFormat = Text.PlainText
    ToolTipGuard { toolTip: tips.ToolTip.toolTip }
}
