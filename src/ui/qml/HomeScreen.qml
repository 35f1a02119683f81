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

        Binding { target: home.tiles; property: "areaWidth"; value: grid.areaWidth }
        Binding { target: home.tiles; property: "areaHeight"; value: grid.areaHeight }

        Repeater {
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

    // Where the status area's entries stand: as high as they are, at the bottom.
    Item {
        id: statusArea
        objectName: "statusArea"
        readonly property StatusAreaModel status: home.root.status
        // The first card's padding above it (the featured lane card's or the full strip's).
        readonly property double firstCardTop: 18
        anchors { left: parent.left; right: parent.right; bottom: parent.bottom }
        anchors { leftMargin: 26; rightMargin: 26; bottomMargin: 22 }
        // Follows its entries at once: an animated height would push them past the window's
        // bottom margin and bounce; the entries move instead.
        height: statusList.implicitHeight
    }

    // The featured lane's big card with the compact strip under it, or the full strip; then a
    // small card for every other lane. Laid out from the bottom up, so that a change moves only
    // what stands above it: cards come and go fading from and toward the top edge, and the
    // entries they make room for or leave room to move with the spring. The list keeps one frame
    // whatever its entries (a list that changes its geometry drops the cards still leaving);
    // only its entries take input.
    ListView {
        id: statusList
        objectName: "statusList"
        anchors { left: parent.left; right: parent.right; top: titleBar.bottom; bottom: parent.bottom }
        anchors { leftMargin: 26; rightMargin: 26; bottomMargin: 22 }
        implicitHeight: contentHeight
        interactive: false
        verticalLayoutDirection: ListView.BottomToTop
        // Every entry exists and is drawn, also while it moves past the list's edges.
        cacheBuffer: 2000
        displayMarginBeginning: 2000
        displayMarginEnd: 2000
        model: statusArea.status.entries

        delegate: Item {
            id: entry

            required property string kind
            required property LaneCardModel card

            // 0 at rest; 1 lifts the entry by its height, out over the top edge.
            property double lift: 0
            readonly property double topPadding: kind === "featured" ? 18 : kind === "lane" ? 10
                : statusArea.status.compactStrip ? 10 : 18
            readonly property bool showing: kind !== "strip" || statusArea.status.showsStrip

            width: ListView.view.width
            height: showing && content.item ? content.item.implicitHeight + topPadding : 0
            visible: showing

            Loader {
                id: content
                y: entry.topPadding - entry.lift * entry.height
                width: parent.width
                sourceComponent: entry.kind === "strip" ? stripView : laneCardView
            }

            Component {
                id: stripView
                StatusStrip {
                    model: statusArea.status.strip
                    compact: statusArea.status.compactStrip
                }
            }
            Component {
                id: laneCardView
                ParallelLaneCard {
                    card: entry.card
                    accent: statusArea.status.laneAccent
                    big: entry.kind === "featured"
                }
            }
        }

        add: Transition {
            NumberAnimation { property: "opacity"; from: 0; to: 1; duration: 420 * Motion.stretch; easing.type: Easing.OutCubic }
            Spring { property: "lift"; from: 1; to: 0 }
        }
        // A leaving card takes no input while it fades.
        remove: Transition {
            PropertyAction { property: "enabled"; value: false }
            NumberAnimation { property: "opacity"; to: 0; duration: 420 * Motion.stretch; easing.type: Easing.OutCubic }
            Spring { property: "lift"; to: 1 }
        }
        // An entry displaced while it still enters finishes entering as it moves.
        displaced: Transition {
            Spring { property: "y" }
            NumberAnimation { property: "opacity"; to: 1; duration: 420 * Motion.stretch; easing.type: Easing.OutCubic }
            Spring { property: "lift"; to: 0 }
        }
        move: Transition {
            Spring { property: "y" }
        }
    }

    DeleteProjectDialog {
        id: deleteDialog
        tiles: home.tiles
    }
}
