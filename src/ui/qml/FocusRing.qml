// FocusRing { control: the focusable control; radius: its own corner radius (height / 2 for
// a capsule or a circle) }
// Fills its parent (the control's background or indicator) grown by a small gap, and shows a
// ring in the theme's accent while the control has the keyboard's focus (Tab, not a click). A
// plain item (a tile) takes the focus only from the keyboard, so its active focus is enough.
import QtQuick
import Corvane.UI

Rectangle {
    required property Item control

    anchors.fill: parent
    anchors.margins: -3
    z: 1
    visible: control.visualFocus === true || (control.visualFocus === undefined && control.activeFocus)
    color: "transparent"
    border.width: 2
    border.color: Theme.amber
}
