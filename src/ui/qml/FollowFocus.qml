// FollowFocus { flickable: the scroll area; margin: room kept around the focused item (16) }
// Scrolls the area, at once, so that the item with the keyboard's focus inside it is in view
// whole (its top first when it is taller than the area): Tab never lands on a hidden control.
import QtQuick

QtObject {
    required property Flickable flickable
    property real margin: 16

    readonly property Item focused: flickable.Window.activeFocusItem
    onFocusedChanged: reveal()

    function reveal() {
        const item = focused
        const content = flickable.contentItem
        let inside = item
        while (inside && inside !== content)
            inside = inside.parent
        if (!item || !inside)
            return
        const place = item.mapToItem(content, 0, 0, item.width, item.height)
        const top = place.y - margin
        const bottom = place.y + place.height + margin
        let y = flickable.contentY
        if (bottom > y + flickable.height)
            y = bottom - flickable.height
        if (top < y)
            y = top
        const lowest = -flickable.topMargin
        const highest = Math.max(lowest, flickable.contentHeight + flickable.bottomMargin - flickable.height)
        flickable.contentY = Math.min(Math.max(y, lowest), highest)
    }
}
