import QtQuick
import Corvane.UI

// MetricsRow { metrics: { leading: [chip], byteLabel, trailing: [chip] } from a status model }
Item {
    id: metricsRow

    property var metrics: ({})

    implicitHeight: Math.max(leadingRow.implicitHeight, trailingRow.implicitHeight)

    Row {
        id: leadingRow
        anchors { left: parent.left; verticalCenter: parent.verticalCenter }
        spacing: 8
        Repeater {
            model: metricsRow.metrics.leading || []
            delegate: StatusChip {
                required property var modelData
                symbol: modelData.symbol
                text: modelData.text
                tint: modelData.color
                tooltip: modelData.tooltip
            }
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
            model: metricsRow.metrics.trailing || []
            delegate: StatusChip {
                required property var modelData
                symbol: modelData.symbol
                text: modelData.text
                tint: modelData.color
                tooltip: modelData.tooltip
            }
        }
    }
}
