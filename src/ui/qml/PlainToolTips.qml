// PlainToolTips: the tooltips attached anywhere in the window share one instance; its label shows
// the text (a device name, a path) as plain text, never as markup.
import QtQuick
import QtQuick.Controls

Item {
    visible: false
    Component.onCompleted: ToolTip.toolTip.contentItem.textFormat = Text.PlainText
}
