// The text corrections sheet: every path-template token with its find-and-replace rules, in the
// order they apply, and a row to add one. Rules reach the controller at once; Done only hides the
// sheet. Texts and rules come from root.corrections (TokenCorrectionsModel); whoever presents
// the sheet calls root.corrections.open().
// Properties: root (RootViewModel).
import QtQuick
import QtQuick.Controls
import Corvane.UI

SheetFrame {
    id: sheet

    required property RootViewModel root
    readonly property TokenCorrectionsModel model: root.corrections

    shown: model.shown
    title: model.title
    accent: Theme.amber
    sheetWidth: 460
    onDismissed: {}

    Column {
        width: parent.width
        spacing: 0

        Text {
            width: parent.width
            text: sheet.model.explanation
            color: Theme.textTertiary
            font.family: Theme.fontFamily
            font.pixelSize: Theme.caption
            wrapMode: Text.Wrap
            textFormat: Text.PlainText
        }
        Item { width: 1; height: 14 }

        Repeater {
            model: sheet.model
            delegate: Column {
                id: section
                required property string token
                required property string description
                required property var rules
                required property string draftFind
                required property string draftReplacement
                required property bool canAdd
                required property bool dividerBelow
                width: parent.width
                spacing: 0

                Column {
                    width: parent.width
                    spacing: 8

                    Column {
                        spacing: 1
                        Text {
                            text: section.token
                            color: Theme.textPrimary
                            font.family: Theme.monoFamily
                            font.pixelSize: Theme.callout
                            font.weight: Font.Medium
                            textFormat: Text.PlainText
                        }
                        Text {
                            text: section.description
                            color: Theme.textTertiary
                            font.family: Theme.fontFamily
                            font.pixelSize: Theme.caption2
                            textFormat: Text.PlainText
                        }
                    }

                    Column {
                        width: parent.width
                        spacing: 4
                        visible: section.rules.length > 0
                        Repeater {
                            model: section.rules
                            delegate: Rectangle {
                                id: ruleRow
                                required property var modelData
                                width: parent.width
                                height: ruleLine.implicitHeight + 12
                                radius: height / 2
                                color: Theme.cardFill
                                Row {
                                    id: ruleLine
                                    x: 10
                                    anchors.verticalCenter: parent.verticalCenter
                                    width: parent.width - 20
                                    spacing: 6
                                    Text {
                                        anchors.verticalCenter: parent.verticalCenter
                                        width: Math.min(implicitWidth, (ruleLine.width - removeButton.width - 30) / 2)
                                        text: ruleRow.modelData.find
                                        font.strikeout: true
                                        color: Theme.textSecondary
                                        font.family: Theme.fontFamily
                                        font.pixelSize: Theme.callout
                                        elide: Text.ElideRight
                                        textFormat: Text.PlainText
                                    }
                                    SymbolIcon {
                                        anchors.verticalCenter: parent.verticalCenter
                                        name: "arrow.right"
                                        size: Theme.caption2
                                        color: Theme.textTertiary
                                    }
                                    Text {
                                        anchors.verticalCenter: parent.verticalCenter
                                        width: Math.min(implicitWidth, (ruleLine.width - removeButton.width - 30) / 2)
                                        text: ruleRow.modelData.replacementText
                                        font.italic: ruleRow.modelData.removed
                                        color: ruleRow.modelData.removed ? Theme.textTertiary : Theme.textPrimary
                                        font.family: Theme.fontFamily
                                        font.pixelSize: Theme.callout
                                        elide: Text.ElideRight
                                        textFormat: Text.PlainText
                                    }
                                }
                                IconButton {
                                    id: removeButton
                                    anchors.right: parent.right
                                    anchors.rightMargin: 4
                                    anchors.verticalCenter: parent.verticalCenter
                                    symbol: "xmark"
                                    tooltip: sheet.model.removeTooltip
                                    onClicked: sheet.model.removeRule(ruleRow.modelData.id)
                                }
                            }
                        }
                    }

                    Row {
                        width: parent.width
                        spacing: 6
                        RoundedTextField {
                            anchors.verticalCenter: parent.verticalCenter
                            width: parent.width - addButton.width - arrow.width - 18 - replaceField.width
                            placeholder: sheet.model.findPlaceholder
                            text: section.draftFind
                            onEdited: (text) => sheet.model.setDraftFind(section.token, text)
                        }
                        SymbolIcon {
                            id: arrow
                            anchors.verticalCenter: parent.verticalCenter
                            name: "arrow.right"
                            size: Theme.caption2
                            color: Theme.textTertiary
                        }
                        // Wide enough for its whole placeholder; the find field takes the rest.
                        RoundedTextField {
                            id: replaceField
                            readonly property real room: parent.width - addButton.width - arrow.width - 18
                            anchors.verticalCenter: parent.verticalCenter
                            width: Math.min(room * 0.62, Math.max(room / 2, replaceFit.advanceWidth + leftPadding + rightPadding + 4))
                            placeholder: sheet.model.replacePlaceholder
                            text: section.draftReplacement
                            onEdited: (text) => sheet.model.setDraftReplacement(section.token, text)
                        }
                        IconButton {
                            id: addButton
                            anchors.verticalCenter: parent.verticalCenter
                            symbol: "plus"
                            tooltip: sheet.model.addTooltip
                            enabled: section.canAdd
                            onClicked: sheet.model.addRule(section.token)
                        }
                    }
                }

                Item {
                    visible: section.dividerBelow
                    width: parent.width
                    height: 21
                    Rectangle {
                        anchors.verticalCenter: parent.verticalCenter
                        width: parent.width
                        height: 1
                        color: Theme.separator
                    }
                }
            }
        }
    }

    TextMetrics {
        id: replaceFit
        font.family: Theme.fontFamily
        font.pixelSize: Theme.callout
        text: sheet.model.replacePlaceholder
    }

    actions: [
        GlassButton {
            text: sheet.model.doneText
            role: "primary"
            tint: Theme.amber
            onClicked: sheet.model.done()
        }
    ]
}
