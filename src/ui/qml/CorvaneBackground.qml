import QtQuick
import QtQuick.Shapes
import Corvane.UI

// CorvaneBackground { tint: colour washing the backdrop (Theme.amberShadow);
// liquid: fill level 0..1; flowing: the surface moves (work in progress);
// liquidTint: colour of the liquid (transparent: the backdrop's tint);
// default content: drawn over the backdrop }
// Fill the window with it; it takes no clicks.
Item {
    id: root

    property color tint: Theme.amberShadow
    property real liquid: 0
    property bool flowing: false
    property color liquidTint: "transparent"
    default property alias content: contentLayer.data

    Rectangle {
        anchors.fill: parent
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
            startX: 0; startY: 0
            PathLine { x: root.width; y: 0 }
            PathLine { x: root.width; y: root.height }
            PathLine { x: 0; y: root.height }
            PathLine { x: 0; y: 0 }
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
            startX: 0; startY: 0
            PathLine { x: root.width; y: 0 }
            PathLine { x: root.width; y: root.height }
            PathLine { x: 0; y: root.height }
            PathLine { x: 0; y: 0 }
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
