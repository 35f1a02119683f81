import QtQuick
import Corvane.UI

// GlassCard { title: caption text (empty: no caption row); systemImage: symbol before the
// caption (only with a title); padding: inner padding on every side (16);
// default content: the card's body, below the caption. Children may bind width: parent.width. }
Item {
    id: card

    property string title
    property string systemImage
    property real padding: 16
    default property alias content: body.data

    readonly property var caption: Theme.cardCaption(title, systemImage)

    implicitWidth: column.implicitWidth + 2 * padding
    implicitHeight: column.implicitHeight + 2 * padding

    // Shadow: black 0.28, blur 20, 10 down, drawn as a nine-patch blurred once (no shader).
    BorderImage {
        anchors.fill: parent
        anchors.margins: -30
        anchors.topMargin: -30 + Theme.shadowOffsetY
        anchors.bottomMargin: -30 - Theme.shadowOffsetY
        source: "images/card-shadow.png"
        border { left: 50; right: 50; top: 50; bottom: 50 }
        smooth: true
    }

    Rectangle {
        anchors.fill: parent
        radius: Theme.cardRadius
        color: Theme.materialFill
    }

    Rectangle {
        anchors.fill: parent
        radius: Theme.cardRadius
        color: Theme.cardFill
        border.width: 1
        border.color: Theme.cardStroke
    }

    Column {
        id: column
        x: card.padding
        y: card.padding
        width: card.width - 2 * card.padding
        spacing: Theme.cardSpacing

        Row {
            visible: card.caption.visible
            spacing: Theme.cardCaptionSpacing

            SymbolIcon {
                visible: card.caption.showsSymbol
                name: card.caption.showsSymbol ? card.systemImage : ""
                size: Theme.caption
                color: Theme.textTertiary
                anchors.verticalCenter: parent.verticalCenter
            }
            Text {
                text: card.caption.text
                color: Theme.textTertiary
                font.family: Theme.fontFamily
                font.pixelSize: Theme.caption2
                font.weight: Font.DemiBold
                font.letterSpacing: Theme.cardCaptionKerning
                textFormat: Text.PlainText
                anchors.verticalCenter: parent.verticalCenter
            }
        }

        Item {
            id: body
            width: column.width
            implicitWidth: childrenRect.x + childrenRect.width
            implicitHeight: childrenRect.y + childrenRect.height
            height: implicitHeight
        }
    }
}
