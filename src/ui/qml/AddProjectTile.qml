// The dashed tile that creates a project.
// Properties: tiles (TileListModel), side. Signal: activated().
import QtQuick
import QtQuick.Shapes
import Corvane.UI

Item {
    id: tile

    required property TileListModel tiles
    required property double side

    signal activated()

    readonly property var metrics: tiles.addTileMetrics(side)
    readonly property double r: metrics.radius

    Rectangle {
        anchors.fill: parent
        radius: tile.r
        color: hover.hovered ? Theme.cardFillHover : Theme.cardFill
    }

    // Inner dashed stroke, 6 on and 5 off (the pattern counts in line widths).
    Shape {
        anchors.fill: parent
        anchors.margins: 0.75
        ShapePath {
            id: outline
            strokeColor: Theme.cardStroke
            strokeWidth: 1.5
            fillColor: "transparent"
            strokeStyle: ShapePath.DashLine
            dashPattern: [4, 3.333]
            readonly property double w: tile.width - 1.5
            readonly property double h: tile.height - 1.5
            readonly property double k: Math.max(0, tile.r - 0.75)
            startX: k; startY: 0
            PathLine { x: outline.w - outline.k; y: 0 }
            PathArc { x: outline.w; y: outline.k; radiusX: outline.k; radiusY: outline.k }
            PathLine { x: outline.w; y: outline.h - outline.k }
            PathArc { x: outline.w - outline.k; y: outline.h; radiusX: outline.k; radiusY: outline.k }
            PathLine { x: outline.k; y: outline.h }
            PathArc { x: 0; y: outline.h - outline.k; radiusX: outline.k; radiusY: outline.k }
            PathLine { x: 0; y: outline.k }
            PathArc { x: outline.k; y: 0; radiusX: outline.k; radiusY: outline.k }
        }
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

    HoverHandler { id: hover }
    TapHandler { onTapped: tile.activated() }
}
