// FocusRing { control: the focusable control; radius: its own corner radius (height / 2 for
// a capsule or a circle) }
// Fills its parent (the control's background or indicator) grown by a small gap, and shows a
// ring in the theme's accent while the control has the keyboard's focus (Tab, not a click). A
// plain item (a tile) takes the focus only from the keyboard, so its active focus is enough.
// A dark edge runs around the ring: where the backdrop glows amber (the window's top right
// corner, an amber sheet) the accent alone would not stand out.
import QtQuick
import Corvane.UI

Rectangle {
    id: ring
    required property Item control

    anchors.fill: parent
    anchors.margins: -3
    z: 1
    visible: control.visualFocus === true || (control.visualFocus === undefined && control.activeFocus)
    color: "transparent"
    border.width: 2
    border.color: Theme.amber

    Rectangle {
        anchors.fill: parent
        anchors.margins: -2
        radius: ring.radius > 0 ? ring.radius + 2 : 0
        color: "transparent"
        border.width: 2
        border.color: Theme.ink
    }
}
