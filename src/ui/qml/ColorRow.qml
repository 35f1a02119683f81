// ColorRow: the ten accent colours of projects as 22-point circles, 8 points apart, leading.
// Properties: selectedHex: string — six hex digits without "#"; the circle whose hex equals it
// exactly (case and all) wears a white ring; any other text rings none.
// Signal: picked(string hex) — a circle was clicked (also the one already chosen); the owner
// stores it, and the ring follows selectedHex.
import QtQuick
import Corvane.UI

Row {
    id: row

    property string selectedHex
    readonly property var hexes: SheetForms.paletteHexes

    signal picked(string hex)

    spacing: 8

    Repeater {
        model: row.hexes
        delegate: Rectangle {
            id: dot
            required property string modelData
            width: 22
            height: 22
            radius: 11
            gradient: Gradient {
                GradientStop { position: 0; color: Qt.lighter(Theme.colorFromHex(dot.modelData), 1.15) }
                GradientStop { position: 1; color: Theme.colorFromHex(dot.modelData) }
            }
            Rectangle {
                anchors.fill: parent
                radius: width / 2
                color: "transparent"
                border.color: "white"
                border.width: SheetForms.ringWidth(row.selectedHex, dot.modelData)
                visible: border.width > 0
            }
            MouseArea {
                anchors.fill: parent
                cursorShape: Qt.PointingHandCursor
                onClicked: row.picked(dot.modelData)
            }
        }
    }
}
