import QtQuick
import Corvane.UI

// MetricsRow { metrics: { leading: [chip], byteLabel, trailing: [chip] } from a status model }
Item {
    id: metricsRow

    property var metrics: ({})

    implicitHeight: Math.max(leadingRow.implicitHeight, trailingRow.implicitHeight)

    // The chips are made per place, not per value: new metrics, several a second while an
    // import runs, change their texts, and the chip under the pointer keeps its hover and tooltip.
    component PlacedChip: StatusChip {
        required property int index
        property var chips: []
        readonly property var value: chips[index] || ({})
        symbol: value.symbol || ""
        text: value.text || ""
        tint: value.color || Theme.textSecondary
        tooltip: value.tooltip || ""
    }

    Row {
        id: leadingRow
        anchors { left: parent.left; verticalCenter: parent.verticalCenter }
        spacing: 8
        Repeater {
            model: (metricsRow.metrics.leading || []).length
            delegate: PlacedChip { chips: metricsRow.metrics.leading || [] }
        }
    }

    Row {
        id: trailingRow
        anchors { right: parent.right; verticalCenter: parent.verticalCenter }
        spacing: 8
        Text {
            textFormat: Text.PlainText
            anchors.verticalCenter: parent.verticalCenter
            visible: text !== ""
            text: metricsRow.metrics.byteLabel || ""
            color: Theme.textSecondary
            font.pixelSize: Theme.caption
            font.weight: Font.Medium
        }
        Repeater {
            model: (metricsRow.metrics.trailing || []).length
            delegate: PlacedChip { chips: metricsRow.metrics.trailing || [] }
        }
    }
}
