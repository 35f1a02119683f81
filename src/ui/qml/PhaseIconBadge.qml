import QtQuick
import Corvane.UI

// PhaseIconBadge { symbolName; accent; size: side of the square (44) }
Rectangle {
    id: badge

    property string symbolName
    property color accent: Theme.amber
    property real size: 44

    width: size
    height: size
    radius: size * 0.32
    color: Theme.faded(accent, 0.16)

    SymbolIcon {
        anchors.centerIn: parent
        name: badge.symbolName
        size: badge.size * 0.44
        color: badge.accent
    }
}
