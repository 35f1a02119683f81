// FollowFocus { flickable: the scroll area; margin: room kept around the focused item (16) }
// Scrolls the area, at once, so that the item with the keyboard's focus inside it is in view
// whole (its top first when it is taller than the area): Tab never lands on a hidden control.
// scrollFor(key): the page and arrow keys that the focused control leaves unused scroll the
// area (the screen hands them over from its Keys.onPressed); whether the key was one of them.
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
        scrollTo(y)
    }

    function scrollTo(y) {
        const lowest = -flickable.topMargin
        const highest = Math.max(lowest, flickable.contentHeight + flickable.bottomMargin - flickable.height)
        flickable.contentY = Math.min(Math.max(y, lowest), highest)
    }

    function scrollFor(key) {
        const page = Math.max(40, flickable.height - 2 * margin)
        const steps = { [Qt.Key_PageDown]: page, [Qt.Key_PageUp]: -page, [Qt.Key_Down]: 40, [Qt.Key_Up]: -40 }
        if (steps[key] === undefined)
            return false
        scrollTo(flickable.contentY + steps[key])
        return true
    }
}
