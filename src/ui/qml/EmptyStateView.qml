import QtQuick
import Corvane.UI

// EmptyStateView { symbol; title; message }: a centred placeholder.
Item {
    id: root

    property string symbol
    property string title
    property string message

    implicitHeight: column.implicitHeight + 52

    Column {
        id: column
        anchors.centerIn: parent
        spacing: 12
        SymbolIcon {
            anchors.horizontalCenter: parent.horizontalCenter
            name: root.symbol
            size: 40
            color: Theme.textTertiary
        }
        Text {
            textFormat: Text.PlainText
            anchors.horizontalCenter: parent.horizontalCenter
            text: root.title
            color: Theme.textSecondary
            font.pixelSize: Theme.callout
            font.weight: Font.DemiBold
        }
        Text {
            textFormat: Text.PlainText
            anchors.horizontalCenter: parent.horizontalCenter
            width: Math.min(320, root.width)
            text: root.message
            color: Theme.textTertiary
            font.pixelSize: Theme.caption
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.WordWrap
        }
    }
}
