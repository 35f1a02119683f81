// FocusPassesOn { control: a control that goes with what it does (required) }
// A hidden item keeps the keyboard's focus: the keys would go on pressing it unseen, and no ring
// would show anywhere. When the control hides while it has the focus from the keyboard, the
// nearest control before it in the Tab order takes the focus, with its ring, passing by every
// control whose press stops what runs (`weighty`: Stop listening; `pressStops()`: a tile while a
// project listens): the key pressed again must never stop a project the user did not point at.
// passOn(from): hands the focus on so from any item (a screen whose control went).
import QtQuick

Connections {
    required property Item control

    target: control
    function onVisibleChanged() {
        // Read through the scope: while its screen is torn down the ids are gone already.
        const c = control
        if (!c || c.visible || !c.activeFocus || c.visualFocus === false)
            return
        passOn(c)
    }

    function passOn(from) {
        // The chain goes round: back at the start, or after as many steps as the window can
        // hold, nothing is left to take it.
        let at = from.nextItemInFocusChain(false)
        for (let steps = 0; at && at !== from && steps < 500; ++steps) {
            const stops = at.weighty === true || (typeof at.pressStops === "function" && at.pressStops())
            if (at.visible && at.enabled && !stops) {
                at.forceActiveFocus(Qt.BacktabFocusReason)
                return
            }
            at = at.nextItemInFocusChain(false)
        }
    }
}
