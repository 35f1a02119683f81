// The dashed tile that creates a project; Tab reaches it, and Space or Return activates it.
// Properties: tiles (TileListModel), side. Signal: activated().
import QtQuick
import Corvane.UI

Item {
    id: tile

    required property TileListModel tiles
    required property double side

    signal activated()

    readonly property var metrics: tiles.addTileMetrics(side)
    readonly property double r: metrics.radius

    activeFocusOnTab: true
    Keys.onSpacePressed: (event) => { if (!event.isAutoRepeat) tile.activated() }
    Keys.onReturnPressed: tile.activated()
    Keys.onEnterPressed: tile.activated()

    Rectangle {
        anchors.fill: parent
        radius: tile.r
        color: hover.hovered ? Theme.cardFillHover : Theme.cardFill
    }

    // Inner dashed stroke, 6 on and 5 off.
    DashedOutline {
        anchors.fill: parent
        color: Theme.cardStroke
        lineWidth: 1.5
        radius: tile.r
        dash: 6
        gap: 5
    }

    Column {
        anchors.centerIn: parent
        spacing: 8
        SymbolIcon {
            anchors.horizontalCenter: parent.horizontalCenter
            name: "plus"
            size: tile.metrics.plusSize
            color: Theme.textSecondary
        }
        Text {
            textFormat: Text.PlainText
            anchors.horizontalCenter: parent.horizontalCenter
            visible: tile.metrics.showsLabel
            text: tile.tiles.addTileLabel
            color: Theme.textSecondary
            font.pixelSize: 12
        }
    }

    Item {
        anchors.fill: parent
        FocusRing { control: tile; radius: tile.r }
    }

    HoverHandler { id: hover }
    TapHandler { onTapped: tile.activated() }
}
