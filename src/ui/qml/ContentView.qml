// The window's content: the tinted background with the import's liquid, the routed screen
// (home, a project's detail screen, or the settings screen over them), the welcome tour, the
// sheets and the error alert. Every rule comes from root.
// Properties: root (RootViewModel, required).
import QtQuick
import QtQuick.Controls
import Corvane.UI

Item {
    id: content

    required property RootViewModel root

    // While a sheet, question, menu, the alert, the welcome tour or a file panel is open, and
    // for a double-click interval after it closed, the screens under it take no input: a click
    // meant for it (or landing as it closes) never taps a tile.
    readonly property bool screensTakeInput: !root.modal.active
    Component.onCompleted: root.modal.watch(Overlay.overlay)

    // The keyboard's focus comes back after whatever took it: a sheet, a question or a file panel
    // (the screens under it are disabled meanwhile, which drops the focus), the settings screen,
    // a route. It goes back to the control of the screen in front that had it last, or after
    // Back to the tile of the project left, else to the screen's first control; with its ring
    // when that control showed it (the keyboard's user), never to a control it would ring
    // otherwise.
    property Item homeFocus: null
    property Item projectFocus: null
    property Item settingsFocus: null
    property bool focusRinged: false
    property string leftProjectId: ""
    readonly property Item focusHolder: Window.activeFocusItem
    onFocusHolderChanged: noteFocus()
    onScreensTakeInputChanged: if (screensTakeInput) focusReturn.begin()
    Connections {
        target: content.root
        function onShowingSettingsChanged() { focusReturn.begin() }
    }

    function within(item, ancestor) {
        for (let at = item; at && ancestor; at = at.parent) {
            if (at === ancestor)
                return true
        }
        return false
    }

    function frontScreen() {
        if (root.showingSettings)
            return settings.item
        return content.onProject ? detailLoader.item : homeLoader.item
    }

    function noteFocus() {
        const f = focusHolder
        if (!f || !f.activeFocusOnTab)
            return
        if (within(f, homeLoader.item))
            homeFocus = f
        else if (within(f, detailLoader.item))
            projectFocus = f
        else if (within(f, settings.item))
            settingsFocus = f
        else
            return
        // A screen enabled again gives its control the focus back, without its ring: that says
        // nothing of the user's keys, and the focus returned below brings the ring back.
        if (!focusReturn.running)
            focusRinged = f.visualFocus === true || f.visualFocus === undefined
    }

    // Whether the focus has somewhere to return to yet; false: try again on a later frame.
    function returnFocus() {
        const screen = frontScreen()
        if (!content.screensTakeInput || !screen || !screen.enabled || !screen.visible)
            return false
        const holder = focusHolder
        if (holder && holder.activeFocusOnTab && holder.visible && within(holder, screen)) {
            if (focusRinged)
                ring(holder)
            return true
        }
        const remembered = screen === homeLoader.item ? homeFocus : screen === detailLoader.item ? projectFocus : settingsFocus
        let target = remembered && remembered.visible && remembered.enabled && within(remembered, screen) ? remembered : null
        if (!target && screen === homeLoader.item && leftProjectId !== "")
            target = tileOf(leftProjectId)
        if (!target) {
            const first = screen.nextItemInFocusChain(true)
            target = first && within(first, screen) ? first : null
        }
        if (!target)
            return false
        // Without the keyboard, only a control that shows no ring for it gets the focus back.
        if (focusRinged) {
            target.forceActiveFocus(Qt.TabFocusReason)
            ring(target)
        } else if (target === remembered && target.visualFocus !== undefined) {
            target.forceActiveFocus(Qt.OtherFocusReason)
        }
        return true
    }

    // A control that kept its focus while its screen was disabled got it back with no reason
    // to show its ring, and taking the focus it has changes nothing: it is told the reason.
    function ring(control) {
        if (control.visualFocus === false)
            control.focusReason = Qt.TabFocusReason
    }

    Timer {
        id: focusReturn
        property int tries: 0
        function begin() {
            tries = 0
            restart()
        }
        interval: 50
        onTriggered: {
            if (!content.returnFocus() && ++tries < 40)
                restart()
        }
    }
    Binding { target: content.root.modal; property: "covered"; value: content.root.showingWelcome }

    CorvaneBackground {
        id: background
        anchors.fill: parent
        tint: content.root.windowTint
        liquid: content.root.liquidFraction
        flowing: content.root.liquidFlowing
        liquidTint: content.root.liquidTint
        Behavior on tint {
            ColorAnimation { duration: 500 * Motion.stretch; easing.type: Easing.InOutQuad }
        }
    }

    // Route changes: the home screen and a project's screen cross-fade, and the project's tile
    // grows into that screen's background (and shrinks back into the tile on return).
    readonly property bool onHome: root.screen === "home" || (root.showingSettings && root.routedProjectId === "")
    readonly property bool onProject: root.screen === "project" || (root.showingSettings && root.routedProjectId !== "")
    readonly property int routeDuration: 480 * Motion.stretch
    readonly property string routedId: root.routedProjectId
    property string lastRoutedId: ""

    onRoutedIdChanged: {
        const entering = routedId !== ""
        const project = entering ? routedId : lastRoutedId
        lastRoutedId = routedId
        leftProjectId = entering ? "" : project
        focusReturn.begin()
        if (project === "" || routeDuration === 0)
            return
        heroStart.projectId = project
        heroStart.entering = entering
        heroStart.tries = 0
        heroStart.restart()
    }

    // The home screen lays its tiles out over a few frames after it is created: look again.
    Timer {
        id: heroStart
        property string projectId
        property bool entering
        property int tries: 0
        interval: 16
        onTriggered: {
            if (!content.flyHero(projectId, entering) && ++tries < 8)
                restart()
        }
    }

    // The tile of `projectId` on the home screen, in this item's coordinates (null: none shown).
    function tileOf(projectId) {
        const stack = homeLoader.item ? [homeLoader.item] : []
        while (stack.length > 0) {
            const item = stack.pop()
            if (item.projectId === projectId && item.row !== undefined && item.side !== undefined && item.visible)
                return item
            for (let i = 0; i < item.children.length; ++i)
                stack.push(item.children[i])
        }
        return null
    }

    function flyHero(projectId, entering) {
        const tile = tileOf(projectId)
        if (!tile || tile.width <= 0)
            return false
        const small = tile.mapToItem(content, 0, 0, tile.width, tile.height)
        const full = Qt.rect(0, 0, content.width, content.height)
        const tileRadius = tile.metrics ? tile.metrics.radius : 24
        hero.accent = content.root.detail.accent
        heroFlight.from = entering ? small : full
        heroFlight.to = entering ? full : small
        heroRadius.from = entering ? tileRadius : 0
        heroRadius.to = entering ? 0 : tileRadius
        heroFlight.restart()
        return true
    }

    // The routed screen; hidden while the settings screen takes its place. Like every screen it
    // takes no input from the moment it starts to leave, so its tooltips close then.
    Item {
        id: routed
        anchors.fill: parent
        enabled: content.screensTakeInput && !content.root.showingSettings
        visible: opacity > 0
        opacity: content.root.showingSettings ? 0 : 1
        Behavior on opacity {
            NumberAnimation { duration: 350 * Motion.stretch; easing.type: Easing.InOutQuad }
        }

        Loader {
            id: homeLoader
            anchors.fill: parent
            active: content.onHome || opacity > 0
            enabled: content.onHome
            visible: opacity > 0
            opacity: content.onHome ? 1 : 0
            Behavior on opacity {
                NumberAnimation { duration: content.routeDuration; easing.type: Easing.OutCubic }
            }
            sourceComponent: HomeScreen { root: content.root }
        }

        Rectangle {
            id: hero
            objectName: "tileHero"
            property color accent: Theme.amber
            property rect frame: Qt.rect(0, 0, 0, 0)
            visible: heroFlight.running
            x: frame.x
            y: frame.y
            width: frame.width
            height: frame.height
            gradient: Gradient {
                GradientStop { position: 0; color: Theme.faded(hero.accent, 0.22) }
                GradientStop { position: 1; color: Theme.faded(hero.accent, 0.04) }
            }
            ParallelAnimation {
                id: heroFlight
                property alias from: frameAnimation.from
                property alias to: frameAnimation.to
                PropertyAnimation {
                    id: frameAnimation
                    target: hero
                    property: "frame"
                    duration: content.routeDuration
                    easing.type: Easing.OutCubic
                }
                NumberAnimation {
                    id: heroRadius
                    target: hero
                    property: "radius"
                    duration: content.routeDuration
                    easing.type: Easing.OutCubic
                }
            }
        }

        Loader {
            id: detailLoader
            anchors.fill: parent
            active: content.onProject || opacity > 0
            enabled: content.onProject
            visible: opacity > 0
            opacity: content.onProject ? 1 : 0
            Behavior on opacity {
                NumberAnimation { duration: content.routeDuration; easing.type: Easing.OutCubic }
            }
            sourceComponent: ProjectDetailScreen {
                root: content.root
                projectId: content.root.routedProjectId
                transitionId: content.root.routedTransitionId
                heroFlying: heroFlight.running
            }
        }
    }

    Loader {
        id: settings
        anchors.fill: parent
        enabled: content.screensTakeInput && content.root.showingSettings
        active: content.root.showingSettings || opacity > 0
        visible: opacity > 0
        opacity: content.root.showingSettings ? 1 : 0
        scale: content.root.showingSettings ? 1 : 0.97
        Behavior on opacity {
            NumberAnimation { duration: 350 * Motion.stretch; easing.type: Easing.InOutQuad }
        }
        Behavior on scale {
            NumberAnimation { duration: 350 * Motion.stretch; easing.type: Easing.InOutQuad }
        }
        sourceComponent: SettingsScreen { root: content.root }
    }

    Loader {
        id: tour
        anchors.fill: parent
        active: content.root.showingWelcome || opacity > 0
        visible: opacity > 0
        opacity: content.root.showingWelcome ? 1 : 0
        Behavior on opacity {
            NumberAnimation { duration: 350 * Motion.stretch; easing.type: Easing.OutQuad }
        }
        sourceComponent: WelcomeTour {
            tour: content.root.tour
            interactive: content.root.showingWelcome
        }
    }

    NewProjectSheet {
        root: content.root
        shown: content.root.showingNewProject
    }

    ImportInputSheet {
        root: content.root
        requestId: content.root.inputRequestId
    }

    DuplicateElsewhereSheet {
        root: content.root
        requestId: content.root.duplicateRequestId
    }

    TokenCorrectionsSheet {
        root: content.root
    }

    ErrorAlert {
        root: content.root
    }

    PanelWaitNote {
        root: content.root
    }
}
