import QtQuick
import QtQuick.Shapes
import Corvane.UI

// LiquidLayer { tint; level: 0..1; flowing } — the backdrop's liquid: a back wave, a front wave
// and its surface line. Moves at the window's frame beat, only while flowing and shown.
Item {
    id: layer

    property color tint
    property real level: 0
    property bool flowing: false

    property real phase: 0
    readonly property real shownLevel: levelEase.value

    visible: Theme.liquidVisible(level, flowing)
    // The swing of a nearly empty liquid reaches below the area; the window's edge cuts it.
    clip: true

    PacedEase {
        id: levelEase
        target: Theme.liquidEffectiveLevel(layer.level, layer.flowing)
        duration: 900
        easing: Easing.OutCubic
    }

    function refreshPhase() { phase = Theme.liquidPhase(Motion.now(), flowing) }
    onFlowingChanged: refreshPhase()
    Component.onCompleted: refreshPhase()

    FrameBeat {
        running: layer.flowing && layer.visible && Motion.running
                 && layer.Window.window !== null && layer.Window.window.visible
        onBeat: layer.refreshPhase()
    }

    Shape {
        anchors.fill: parent
        ShapePath {
            strokeWidth: -1
            strokeColor: "transparent"
            fillColor: Theme.faded(layer.tint, 0.16)
            PathPolyline { path: Theme.liquidWave(0, layer.width, layer.height, layer.phase, layer.shownLevel) }
        }
        ShapePath {
            strokeWidth: -1
            strokeColor: "transparent"
            fillGradient: LinearGradient {
                x1: 0; y1: layer.height
                x2: 0; y2: 0
                GradientStop { position: 0; color: Theme.faded(layer.tint, 0.55) }
                GradientStop { position: 1; color: Theme.faded(layer.tint, 0.12) }
            }
            PathPolyline { path: Theme.liquidWave(1, layer.width, layer.height, layer.phase, layer.shownLevel) }
        }
        ShapePath {
            strokeWidth: 1.5
            strokeColor: Qt.rgba(1, 1, 1, 0.28)
            fillColor: "transparent"
            capStyle: ShapePath.RoundCap
            joinStyle: ShapePath.RoundJoin
            PathPolyline { path: Theme.liquidWave(2, layer.width, layer.height, layer.phase, layer.shownLevel) }
        }
    }
}
