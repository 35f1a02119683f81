// FileKindFilterRow: the "Photos" and "Video" chips, the typed extension fields and the
// nothing-imported warning of a project's file filters.
// Properties: model: FileKindFilterModel (owned by the screen); accent: color — fill of a
// selected chip.
import QtQuick
import QtQuick.Controls
import QtQuick.Templates as T
import Corvane.UI

Column {
    id: row

    required property FileKindFilterModel model
    property color accent: Theme.amber

    spacing: 10

    Row {
        spacing: 8

        Repeater {
            model: row.model.chips
            delegate: T.Button {
                id: chip
                required property var modelData
                required property int index
                readonly property bool selected: modelData.selected
                anchors.verticalCenter: parent ? parent.verticalCenter : undefined
                leftPadding: 12
                rightPadding: 12
                topPadding: 6
                bottomPadding: 6
                implicitWidth: contentItem.implicitWidth + leftPadding + rightPadding
                implicitHeight: contentItem.implicitHeight + topPadding + bottomPadding
                hoverEnabled: true
                ToolTip.visible: hovered && modelData.hint !== ""
                ToolTip.text: modelData.hint
                onClicked: row.model.toggle(index)
                contentItem: Row {
                    spacing: 5
                    SymbolIcon {
                        anchors.verticalCenter: parent.verticalCenter
                        name: chip.selected ? "checkmark.circle.fill" : "circle"
                        size: 11
                        color: chip.selected ? "white" : Theme.textSecondary
                    }
                    Text {
                        anchors.verticalCenter: parent.verticalCenter
                        text: chip.modelData.label
                        color: chip.selected ? "white" : Theme.textSecondary
                        font.family: Theme.fontFamily
                        font.pixelSize: Theme.callout
                        font.weight: Font.Medium
                        textFormat: Text.PlainText
                    }
                }
                background: Rectangle {
                    radius: height / 2
                    color: chip.selected ? row.accent : Theme.cardFill
                    border.color: Theme.cardStroke
                    FocusRing { control: chip; radius: height / 2 }
                    border.width: chip.selected ? 0 : 1
                }
            }
        }

        Text {
            anchors.verticalCenter: parent.verticalCenter
            text: row.model.texts.otherLabel
            color: Theme.textTertiary
            font.family: Theme.fontFamily
            font.pixelSize: Theme.caption
            textFormat: Text.PlainText
        }

        RoundedTextField {
            anchors.verticalCenter: parent.verticalCenter
            width: 150
            text: row.model.extraText
            placeholder: row.model.texts.otherPlaceholder
            monospaced: true
            onEdited: (typed) => row.model.extraText = typed
        }
    }

    Row {
        id: excludeLine
        spacing: 8

        Text {
            anchors.verticalCenter: parent.verticalCenter
            text: row.model.texts.excludeLabel
            color: Theme.textTertiary
            font.family: Theme.fontFamily
            font.pixelSize: Theme.caption
            textFormat: Text.PlainText
        }

        RoundedTextField {
            id: excludeField
            anchors.verticalCenter: parent.verticalCenter
            width: 220
            text: row.model.excludedText
            placeholder: row.model.texts.excludePlaceholder
            monospaced: true
            hoverEnabled: true
            ToolTip.visible: hovered
            ToolTip.text: row.model.texts.excludeHelp
            onEdited: (typed) => row.model.excludedText = typed
        }
    }

    Row {
        visible: row.model.importsNothing
        width: row.width
        spacing: 6
        SymbolIcon {
            name: "exclamationmark.triangle.fill"
            size: Theme.caption
            color: Theme.warning
        }
        Text {
            width: parent.width - 30
            text: row.model.texts.importsNothing
            color: Theme.warning
            font.family: Theme.fontFamily
            font.pixelSize: Theme.caption
            wrapMode: Text.WordWrap
            textFormat: Text.PlainText
        }
    }
}
