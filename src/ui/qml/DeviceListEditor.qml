// DeviceListEditor: a list of remembered volumes (a project's allowed devices, or the devices
// every project ignores) above the volumes connected now that the list does not match yet.
// It holds no state and no rule: everything comes from `model`, changes go through it.
// Properties: model: DeviceListModel (required; made and fed by the owner: setLists,
//   onAdd, onRemove, isGloballyIgnored); accent: color (entry symbols and the "Allow" button).
import QtQuick
import Corvane.UI

Column {
    id: editor

    required property DeviceListModel model
    property color accent: Theme.amber

    spacing: 12

    component DeviceRow: Item {
        id: row
        required property var info
        width: editor.width
        implicitHeight: Math.max(textColumn.implicitHeight, trailingBox.implicitHeight) + 14

        Row {
            anchors.fill: parent
            anchors.topMargin: 7
            anchors.bottomMargin: 7
            spacing: 10

            SymbolIcon {
                anchors.verticalCenter: parent.verticalCenter
                width: 20
                name: row.info.symbol
                size: 13
                color: row.info.accentTint ? editor.accent : Theme.textSecondary
            }
            Column {
                id: textColumn
                anchors.verticalCenter: parent.verticalCenter
                width: parent.width - 20 - trailingBox.width - 2 * parent.spacing
                spacing: 1
                Text {
                    width: parent.width
                    text: row.info.title
                    color: Theme.textPrimary
                    font.family: Theme.fontFamily
                    font.pixelSize: Theme.callout
                    elide: Text.ElideRight
                    maximumLineCount: 1
                    textFormat: Text.PlainText
                }
                Text {
                    width: parent.width
                    text: row.info.subtitle
                    color: Theme.textTertiary
                    font.family: Theme.fontFamily
                    font.pixelSize: Theme.caption
                    elide: Text.ElideMiddle
                    maximumLineCount: 1
                    textFormat: Text.PlainText
                }
            }
            Item {
                id: trailingBox
                anchors.verticalCenter: parent.verticalCenter
                implicitWidth: removeButton.visible ? removeButton.implicitWidth
                             : addButton.visible ? addButton.implicitWidth
                             : badge.visible ? badge.width : 0
                implicitHeight: removeButton.visible ? removeButton.implicitHeight
                              : addButton.visible ? addButton.implicitHeight
                              : badge.visible ? badge.height : 0
                width: implicitWidth
                height: implicitHeight

                IconButton {
                    id: removeButton
                    visible: row.info.trailing === "remove"
                    symbol: "xmark"
                    tooltip: row.info.tooltip
                    onClicked: editor.model.remove(row.info.key)
                }
                GlassButton {
                    id: addButton
                    visible: row.info.trailing === "add"
                    text: row.info.buttonText
                    role: row.info.prominent ? "primary" : "secondary"
                    tint: editor.accent
                    onClicked: editor.model.add(row.info.key)
                }
                Rectangle {
                    id: badge
                    visible: row.info.trailing === "badge"
                    width: badgeText.implicitWidth + 16
                    height: badgeText.implicitHeight + 6
                    radius: height / 2
                    color: Theme.cardFill
                    Text {
                        id: badgeText
                        anchors.centerIn: parent
                        text: row.info.badgeText
                        color: Theme.textTertiary
                        font.family: Theme.fontFamily
                        font.pixelSize: Theme.caption2
                        font.weight: Font.DemiBold
                        textFormat: Text.PlainText
                    }
                }
            }
        }
        Rectangle {
            visible: row.info.dividerBelow
            anchors { left: parent.left; right: parent.right; bottom: parent.bottom }
            height: 1
            color: Theme.separator
        }
    }

    component Placeholder: Text {
        width: editor.width
        color: Theme.textTertiary
        font.family: Theme.fontFamily
        font.pixelSize: Theme.caption
        wrapMode: Text.WordWrap
        textFormat: Text.PlainText
    }

    // The entries.
    Placeholder {
        visible: editor.model.entries.length === 0
        text: editor.model.entriesEmptyText
    }
    Column {
        visible: editor.model.entries.length > 0
        width: editor.width
        Repeater {
            model: editor.model.entries
            DeviceRow { required property var modelData; info: modelData }
        }
    }

    Rectangle {
        width: editor.width
        height: 1
        color: Theme.separator
    }

    Text {
        text: editor.model.connectedHeader
        color: Theme.textTertiary
        font.family: Theme.fontFamily
        font.pixelSize: Theme.caption2
        font.weight: Font.DemiBold
        font.letterSpacing: 0.9
        font.capitalization: Font.AllUppercase
        textFormat: Text.PlainText
    }

    // The candidates.
    Placeholder {
        visible: editor.model.candidates.length === 0
        text: editor.model.candidatesEmptyText
    }
    Column {
        visible: editor.model.candidates.length > 0
        width: editor.width
        Repeater {
            model: editor.model.candidates
            DeviceRow { required property var modelData; info: modelData }
        }
    }
}
