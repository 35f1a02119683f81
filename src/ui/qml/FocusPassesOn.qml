// FocusPassesOn { control: a control that goes with what it does (required) }
// A hidden item keeps the keyboard's focus: the keys would go on pressing it unseen, and no ring
// would show anywhere. When the control hides while it has the focus from the keyboard, the
// control before it in the Tab order takes the focus, with its ring.
import QtQuick

Connections {
    required property Item control

    target: control
    function onVisibleChanged() {
        // Read through the scope: while its screen is torn down the ids are gone already.
        const c = control
        if (!c || c.visible || !c.activeFocus || c.visualFocus === false)
            return
        const before = c.nextItemInFocusChain(false)
        if (before && before !== c)
            before.forceActiveFocus(Qt.BacktabFocusReason)
    }
}
