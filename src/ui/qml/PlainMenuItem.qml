// PlainMenuItem: a menu item whose text is shown as plain text (the style's own label would read
// markup in it). Properties: those of MenuItem.
import QtQuick
import QtQuick.Controls

MenuItem {
    id: control

    contentItem: Text {
        text: control.text
        font: control.font
        color: control.down || control.highlighted ? control.palette.highlightedText : control.palette.text
        elide: Text.ElideRight
        verticalAlignment: Text.AlignVCenter
        textFormat: Text.PlainText
    }
}
