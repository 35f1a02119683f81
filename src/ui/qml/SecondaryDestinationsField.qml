// SecondaryDestinationsField: the project's additional destinations, each with "Remove", and
// "Add destination…" (the folder chooser); a refused folder gets one line saying why.
// Properties: model: SecondaryDestinationsModel (owned by the screen).
import QtQuick
import QtQuick.Controls
import Corvane.UI

Column {
    id: field

    required property SecondaryDestinationsModel model

    spacing: 8

    Rectangle { width: field.width; height: 1; color: Theme.separator }

    Row {
        spacing: 4
        Text {
            anchors.verticalCenter: parent.verticalCenter
            text: field.model.texts.header
            color: Theme.textTertiary
            font.family: Theme.fontFamily
            font.pixelSize: Theme.caption
            font.weight: Font.Medium
            textFormat: Text.PlainText
        }
        SymbolIcon {
            anchors.verticalCenter: parent.verticalCenter
            name: "info.circle"
            size: Theme.caption2
            color: Theme.textTertiary
            HoverHandler { id: infoHover }
            ToolTip.visible: infoHover.hovered
            ToolTip.text: field.model.texts.help
        }
    }

    Text {
        visible: field.model.isEmpty
        text: field.model.texts.empty
        color: Theme.textTertiary
        font.family: Theme.fontFamily
        font.pixelSize: Theme.callout
        textFormat: Text.PlainText
    }

    Repeater {
        model: field.model.paths
        delegate: Row {
            id: entry
            required property string modelData
            required property int index
            width: field.width
            spacing: 8
            Text {
                anchors.verticalCenter: parent.verticalCenter
                width: entry.width - removeButton.width - entry.spacing
                text: entry.modelData
                color: Theme.textSecondary
                font.family: Theme.fontFamily
                font.pixelSize: Theme.callout
                elide: Text.ElideMiddle
                textFormat: Text.PlainText
            }
            GlassButton {
                id: removeButton
                anchors.verticalCenter: parent.verticalCenter
                text: field.model.texts.remove
                onClicked: field.model.remove(entry.index)
            }
        }
    }

    GlassButton {
        text: field.model.texts.add
        onClicked: field.model.addDestination()
    }

    Row {
        visible: field.model.refusal !== ""
        spacing: 6
        SymbolIcon { anchors.verticalCenter: parent.verticalCenter; name: "exclamationmark.triangle"; size: Theme.caption; color: Theme.warning }
        Text {
            anchors.verticalCenter: parent.verticalCenter
            text: field.model.refusal
            color: Theme.warning
            font.family: Theme.fontFamily
            font.pixelSize: Theme.caption
            textFormat: Text.PlainText
        }
    }
}
