import QtQuick
import Corvane.UI

// LaneCardEntry { card, leaving (the entries' roles); entries: LaneCardEntries; big;
// topPadding; instant: appears in place (a screen being built) }
// One lane card of the status area's column. It enters fading in from above while the room it
// takes opens with the window's spring, and leaves the same way back, taking no input, before
// its row goes. The column places every entry by its current height, so nothing overlaps at
// rest whatever the entries around it do meanwhile.
Item {
    id: entry

    required property LaneCardModel card
    required property bool leaving
    required property LaneCardEntries entries
    property bool big: false
    property double topPadding: 10
    property bool instant: false

    // 0 out of the column, 1 in place: the share of its room the entry takes, and how near its
    // card stands to its place, which it comes to from a card's height above.
    property double room: 0
    property double fade: 0
    readonly property double fullHeight: laneCard.implicitHeight + topPadding

    // Follows a card's change of height at once; a spring's overshoot past 0 leaves no room.
    height: Math.max(0, room) * fullHeight

    ParallelLaneCard {
        id: laneCard
        // Against the room that opens under it, then from above.
        y: entry.topPadding - 2 * (1 - entry.room) * entry.fullHeight
        width: entry.width
        opacity: entry.fade
        enabled: !entry.leaving
        card: entry.card
        accent: entry.card.accent
        big: entry.big
    }

    ParallelAnimation {
        id: entering
        Spring { target: entry; property: "room"; to: 1 }
        NumberAnimation { target: entry; property: "fade"; to: 1; duration: 420 * Motion.stretch; easing.type: Easing.OutCubic }
    }
    ParallelAnimation {
        id: exiting
        Spring { target: entry; property: "room"; to: 0 }
        NumberAnimation { target: entry; property: "fade"; to: 0; duration: 420 * Motion.stretch; easing.type: Easing.OutCubic }
        onFinished: entry.entries.forget(entry.card)
    }

    function leave() {
        entering.stop()
        exiting.start()
    }
    onLeavingChanged: if (leaving) leave()
    Component.onCompleted: {
        if (leaving) {
            // Made for a card that already left (the screen was away meanwhile).
            entry.entries.forget(entry.card)
        } else if (instant) {
            room = 1
            fade = 1
        } else {
            entering.start()
        }
    }
}
