import QtQuick
import QtQuick.Shapes
import Corvane.UI

// CorvaneBackground { tint: colour washing the backdrop (Theme.amberShadow);
// liquid: fill level 0..1; flowing: the surface moves (work in progress);
// liquidTint: colour of the liquid (transparent: the backdrop's tint);
// radius: corner radius of the backdrop's outline (0: square, the window);
// default content: drawn over the backdrop }
// Fill the window with it; it takes no clicks.
Item {
    id: root

    property color tint: Theme.amberShadow
    property real liquid: 0
    property bool flowing: false
    property color liquidTint: "transparent"
    property real radius: 0
    default property alias content: contentLayer.data

    Rectangle {
        anchors.fill: parent
        radius: root.radius
        color: Theme.ink
    }

    Shape {
        anchors.fill: parent
        ShapePath {
            strokeWidth: -1
            strokeColor: "transparent"
            fillGradient: LinearGradient {
                x1: 0; y1: 0
                x2: root.width; y2: root.height
                GradientStop { position: 0; color: Theme.faded(root.tint, 0) }
                GradientStop { position: 0.38; color: Theme.faded(root.tint, 0.22) }
                GradientStop { position: 0.72; color: Theme.faded(root.tint, 0.62) }
                GradientStop { position: 1; color: Theme.faded(root.tint, 0.92) }
            }
            startX: root.radius; startY: 0
            PathLine { x: root.width - root.radius; y: 0 }
            PathArc { x: root.width; y: root.radius; radiusX: root.radius; radiusY: root.radius }
            PathLine { x: root.width; y: root.height - root.radius }
            PathArc { x: root.width - root.radius; y: root.height; radiusX: root.radius; radiusY: root.radius }
            PathLine { x: root.radius; y: root.height }
            PathArc { x: 0; y: root.height - root.radius; radiusX: root.radius; radiusY: root.radius }
            PathLine { x: 0; y: root.radius }
            PathArc { x: root.radius; y: 0; radiusX: root.radius; radiusY: root.radius }
        }
    }

    Shape {
        anchors.fill: parent
        ShapePath {
            strokeWidth: -1
            strokeColor: "transparent"
            fillGradient: RadialGradient {
                centerX: root.width; centerY: 0; centerRadius: 560
                focalX: root.width; focalY: 0; focalRadius: 10
                GradientStop { position: 0; color: Theme.faded(root.tint, 0.35) }
                GradientStop { position: 1; color: Theme.faded(root.tint, 0) }
            }
            startX: root.radius; startY: 0
            PathLine { x: root.width - root.radius; y: 0 }
            PathArc { x: root.width; y: root.radius; radiusX: root.radius; radiusY: root.radius }
            PathLine { x: root.width; y: root.height - root.radius }
            PathArc { x: root.width - root.radius; y: root.height; radiusX: root.radius; radiusY: root.radius }
            PathLine { x: root.radius; y: root.height }
            PathArc { x: 0; y: root.height - root.radius; radiusX: root.radius; radiusY: root.radius }
            PathLine { x: 0; y: root.radius }
            PathArc { x: root.radius; y: 0; radiusX: root.radius; radiusY: root.radius }
        }
    }

    LiquidLayer {
        anchors.fill: parent
        tint: root.liquidTint.a > 0 ? root.liquidTint : root.tint
        level: root.liquid
        flowing: root.flowing
    }

    Item {
        id: contentLayer
        anchors.fill: parent
    }
}
