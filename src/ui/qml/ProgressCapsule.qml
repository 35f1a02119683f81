import QtQuick
import Corvane.UI

// ProgressCapsule { fraction 0..1; accent; barHeight (10); minimumFill (10); gradient: the fill
// runs from the accent at 0.65 to the accent (true) or is plain (false) }
Item {
    id: bar

    property real fraction: 0
    property color accent: Theme.amber
    property real barHeight: 10
    property real minimumFill: 10
    property bool gradient: true

    implicitHeight: barHeight
    height: barHeight

    // The card's glass lets a crisp edge behind it through, where a blur would soften it: the
    // track is the card's look over the plain ink, opaque, so the liquid's surface line never
    // runs along the bar.
    Rectangle {
        anchors.fill: parent
        radius: height / 2
        color: Qt.tint(Qt.tint(Theme.ink, Theme.cardFill), Theme.trackFill)
    }
    PacedEase {
        id: fillWidth
        target: Math.max(bar.minimumFill, bar.width * Math.min(1, Math.max(0, bar.fraction)))
        duration: 350
        easing: Easing.OutQuad
    }
    Rectangle {
        id: fill
        height: parent.height
        radius: height / 2
        width: fillWidth.value
        gradient: Gradient {
            orientation: Gradient.Horizontal
            GradientStop { position: 0; color: bar.gradient ? Theme.faded(bar.accent, 0.65) : bar.accent }
            GradientStop { position: 1; color: bar.accent }
        }
    }
}
