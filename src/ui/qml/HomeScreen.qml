// The home screen: title bar with the settings button, the grid of project tiles (scrolling
// when the clamped grid is larger than the area), and the status area below it.
// Properties: root (RootViewModel, required).
import QtQuick
import QtQuick.Controls
import Corvane.UI

Item {
    id: home

    required property RootViewModel root
    readonly property TileListModel tiles: root.tiles

    // The grid appears in place (at launch, after "Back"): its layout settles over the first
    // frames, as the status area's cards arrive, and only later changes move the tiles.
    property bool settled: false
    Timer { interval: 300; running: true; onTriggered: home.settled = true }

    // The project armed last: Stop listening from the keyboard leaves the focus on its tile,
    // where Space arms it again.
    property string lastArmedId
    function focusLastArmedTile() {
        for (let i = 0; i < tileRepeater.count; ++i) {
            const cell = tileRepeater.itemAt(i)
            if (cell && cell.placed && !cell.isAdd && cell.projectId === home.lastArmedId && cell.tile && !cell.tile.pressStops()) {
                cell.tile.forceActiveFocus(Qt.TabFocusReason)
                return
            }
        }
        signFocus.passOn(mainStrip)
    }

    Item {
        id: titleBar
        anchors { left: parent.left; right: parent.right; top: parent.top }
        anchors { leftMargin: 26; rightMargin: 26; topMargin: 30 }
        height: Math.max(titleText.implicitHeight, settingsButton.implicitHeight)

        Text {
            id: titleText
            textFormat: Text.PlainText
            anchors { left: parent.left; verticalCenter: parent.verticalCenter }
            text: home.tiles.title
            color: Theme.textPrimary
            font.pixelSize: 19
            font.weight: Font.DemiBold
        }

        IconButton {
            id: settingsButton
            anchors { right: parent.right; verticalCenter: parent.verticalCenter }
            symbol: "gearshape"
            tooltip: home.tiles.settingsTooltip
            onClicked: home.root.showingSettings = true
        }
    }

    // The clip reaches over the grid's padding (to the window's sides, the title bar and the
    // status area's first card) so the tiles' shadows fade out instead of being cut.
    Flickable {
        id: grid
        anchors { left: parent.left; right: parent.right; top: titleBar.bottom; bottom: statusArea.top }
        anchors.bottomMargin: -statusArea.firstCardTop
        leftMargin: 26
        rightMargin: 26
        topMargin: 18
        bottomMargin: statusArea.firstCardTop
        readonly property double areaWidth: width - leftMargin - rightMargin
        readonly property double areaHeight: height - topMargin - bottomMargin
        clip: true
        contentWidth: home.tiles.contentWidth
        contentHeight: home.tiles.contentHeight
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: ScrollBar { policy: grid.contentHeight > grid.areaHeight ? ScrollBar.AsNeeded : ScrollBar.AlwaysOff }
        ScrollBar.horizontal: ScrollBar { policy: grid.contentWidth > grid.areaWidth ? ScrollBar.AsNeeded : ScrollBar.AlwaysOff }

        FollowFocus { flickable: grid }
        Binding { target: home.tiles; property: "areaWidth"; value: grid.areaWidth }
        Binding { target: home.tiles; property: "areaHeight"; value: grid.areaHeight }

        Repeater {
            id: tileRepeater
            model: home.tiles
            delegate: Item {
                id: cell

                required property int index
                required property bool isAdd
                required property string projectId
                required property string name
                required property color accent
                required property bool armed
                required property bool working
                required property string subtitle
                required property string badge
                required property string tooltip
                required property double fraction
                required property bool placed
                required property double frameX
                required property double frameY
                required property double side

                readonly property Item tile: tileLoader.item
                onArmedChanged: if (armed) home.lastArmedId = projectId
                Component.onCompleted: if (armed) home.lastArmedId = projectId

                visible: placed
                x: frameX
                y: frameY
                width: side
                height: side

                Behavior on x { enabled: home.settled; Spring {} }
                Behavior on y { enabled: home.settled; Spring {} }
                Behavior on width { enabled: home.settled; Spring {} }
                Behavior on height { enabled: home.settled; Spring {} }

                Loader {
                    id: tileLoader
                    anchors.fill: parent
                    active: cell.placed
                    sourceComponent: cell.isAdd ? addTile : projectTile
                }

                Component {
                    id: addTile
                    AddProjectTile {
                        tiles: home.tiles
                        side: cell.width
                        onActivated: home.root.showingNewProject = true
                    }
                }

                Component {
                    id: projectTile
                    ProjectTile {
                        tiles: home.tiles
                        row: cell.index
                        side: cell.width
                        projectId: cell.projectId
                        name: cell.name
                        accent: cell.accent
                        armed: cell.armed
                        working: cell.working
                        subtitle: cell.subtitle
                        badge: cell.badge
                        tooltip: cell.tooltip
                        fraction: cell.fraction
                        onDeleteRequested: deleteDialog.ask(cell.index, cell.projectId)
                    }
                }
            }
        }
    }

    // The featured lane's big card with the compact strip under it, or the full strip; then a
    // small card for every other lane. It never takes the room of the title bar and one whole
    // row of tiles (the armed project's tile, with its progress, when one is armed): beyond that
    // its cards scroll, inside its own clip (reaching into the window's margins, where the cards'
    // shadows fall), so no card is ever drawn over a tile.
    Item {
        id: statusArea
        objectName: "statusArea"
        readonly property StatusAreaModel status: home.root.status
        // The first card's padding above it (the featured lane card's or the full strip's).
        readonly property double firstCardTop: 18
        readonly property double maximumHeight: Math.max(0, home.height - anchors.bottomMargin - titleBar.y - titleBar.height
                                                            - grid.topMargin - home.tiles.rowHeightFloor - grid.bottomMargin)
        // The full strip alone does not fit (a result's banner under the mascot, in a low
        // window): it is drawn compact, so the banner's lines show instead of going below the
        // edge. The cards of other lanes below it scroll as they do. Weighed once the layout has
        // settled: its own height follows from the answer.
        property bool stripTooTall: false
        function weighStrip() { stripTooTall = mainStrip.fullHeight + 18 > maximumHeight + 0.5 }
        onMaximumHeightChanged: Qt.callLater(weighStrip)
        Connections {
            target: mainStrip
            function onFullHeightChanged() { Qt.callLater(statusArea.weighStrip) }
        }
        anchors { left: parent.left; right: parent.right; bottom: parent.bottom }
        anchors { leftMargin: 26; rightMargin: 26; bottomMargin: 22 }
        // Follows its cards at once: an animated height would push them past the window's
        // bottom margin and bounce.
        height: Math.min(statusColumn.implicitHeight, maximumHeight)

        // While the sign below shows, the cards are cut above it, so it is never drawn over their
        // texts; the scroller keeps its size, so its position stays where the reader left it.
        Item {
            id: statusViewport
            anchors { fill: parent; leftMargin: -statusArea.anchors.leftMargin; rightMargin: -statusArea.anchors.rightMargin }
            anchors.bottomMargin: statusScroller.continuesBelow ? moreCardsBelow.height + 18 - statusArea.anchors.bottomMargin
                                                                : -statusArea.anchors.bottomMargin
            clip: true

            Flickable {
                id: statusScroller
                objectName: "statusScroller"
                anchors { left: parent.left; right: parent.right; top: parent.top }
                height: statusArea.height + statusArea.anchors.bottomMargin
                clip: true
                contentWidth: width
                contentHeight: statusColumn.implicitHeight + statusArea.anchors.bottomMargin
                boundsBehavior: Flickable.StopAtBounds
                interactive: contentHeight > height + 1
                onContentHeightChanged: returnToBounds()
                // In the window's right margin, shown whenever the cards do not all fit: a bar that
                // only shows while scrolling would leave the cards below the edge unseen.
                ScrollBar.vertical: ScrollBar {
                    parent: statusArea
                    x: statusArea.width + 9
                    width: 8
                    height: statusArea.height
                    policy: statusScroller.interactive ? ScrollBar.AlwaysOn : ScrollBar.AlwaysOff
                }
                FollowFocus { flickable: statusScroller }
                // The lowest card's bottom lies below the window's edge.
                readonly property bool continuesBelow: interactive && statusColumn.implicitHeight > contentY + height + 1

                NumberAnimation {
                    id: scrollDown
                    target: statusScroller
                    property: "contentY"
                    duration: 280 * Motion.stretch
                    easing.type: Easing.OutCubic
                }

                Column {
                    id: statusColumn
                    objectName: "statusColumn"
                    x: statusArea.anchors.leftMargin
                    width: statusArea.width
                    spacing: 0

                    Repeater {
                        model: statusArea.status.featuredEntries
                        delegate: LaneCardEntry {
                            width: statusColumn.width
                            entries: statusArea.status.featuredEntries
                            big: true
                            topPadding: statusArea.firstCardTop
                            instant: !home.settled
                        }
                    }
                    Item {
                        id: stripPlace
                        width: parent.width
                        visible: statusArea.status.showsStrip
                        height: visible ? mainStrip.implicitHeight + (mainStrip.compact ? 10 : 18) : 0
                        StatusStrip {
                            id: mainStrip
                            y: compact ? 10 : 18
                            width: parent.width
                            model: statusArea.status.strip
                            compact: statusArea.status.compactStrip || statusArea.stripTooTall
                            onFocusLeft: home.focusLastArmedTile()
                        }
                    }
                    Repeater {
                        model: statusArea.status.otherEntries
                        delegate: LaneCardEntry {
                            width: statusColumn.width
                            entries: statusArea.status.otherEntries
                            instant: !home.settled
                        }
                    }
                }
            }
        }

        // The sign that the cards go on below the edge; a click brings the next ones up.
        IconButton {
            id: moreCardsBelow
            objectName: "moreCardsBelow"
            visible: statusScroller.continuesBelow
            symbol: "chevron.down"
            anchors.horizontalCenter: parent.horizontalCenter
            y: statusScroller.height - height - 10
            FocusPassesOn { id: signFocus; control: moreCardsBelow }
            onClicked: {
                scrollDown.stop()
                scrollDown.to = Math.min(statusScroller.contentHeight - statusScroller.height,
                                         statusScroller.contentY + statusScroller.height * 0.8)
                scrollDown.start()
            }
        }
    }

    DeleteProjectDialog {
        id: deleteDialog
        tiles: home.tiles
    }
}
