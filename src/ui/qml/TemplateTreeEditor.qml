// TemplateTreeEditor: a project's folder structure as a small tree (root, one row per level
// with its field, variable menu, move and delete buttons, the sample file, "Add level"), then
// the preview and the per-card value summary.
// Properties: model: TemplateTreeModel (owned by the screen); accent: color — level symbols.
import QtQuick
import QtQuick.Controls
import QtQuick.Templates as T
import Corvane.UI

Column {
    id: editor
    objectName: "templateTreeEditor"

    required property TemplateTreeModel model
    property color accent: Theme.amber

    // What a level row holds right of its field: the variable menu, the move buttons and the
    // delete button, with their spacing.
    readonly property real rowButtonsWidth: 6 + 26 + 6 + 2 * Theme.iconButtonSide + 2 + 6 + Theme.iconButtonSide
    readonly property real minFieldWidth: 120
    // 20 per level while the deepest row fits; a deeper tree indents less, so every row keeps a
    // usable field and its buttons inside the editor.
    readonly property real indentStep: Math.max(0, Math.min(20,
        (width - minFieldWidth - rowButtonsWidth - Theme.caption - 30) / Math.max(1, model.levelCount)))
    spacing: 6

    component Connector: Row {
        property int indent: 0
        spacing: 4
        visible: indent > 0
        Item { width: Math.max(0, (parent.indent - 1) * editor.indentStep); height: 1 }
        Text {
            textFormat: Text.PlainText
            text: "└"
            color: Theme.textTertiary
            font.family: Theme.monoFamily
            font.pixelSize: Theme.callout
        }
    }

    Row {
        spacing: 6
        SymbolIcon {
            anchors.verticalCenter: parent.verticalCenter
            name: "folder.fill"
            size: Theme.callout
            color: Theme.textSecondary
        }
        Text {
            anchors.verticalCenter: parent.verticalCenter
            text: editor.model.rootTitle
            color: Theme.textSecondary
            font.family: Theme.fontFamily
            font.pixelSize: Theme.callout
            font.weight: Font.Medium
            textFormat: Text.PlainText
        }
    }

    Repeater {
        id: levels
        model: editor.model
        delegate: Row {
            id: level
            required property int index
            required property string levelText
            required property string symbol
            required property bool canMoveUp
            required property bool canMoveDown
            required property int indent
            spacing: 4

            Connector { id: connector; anchors.verticalCenter: parent.verticalCenter; indent: level.indent }

            Row {
                anchors.verticalCenter: parent.verticalCenter
                spacing: 6
                SymbolIcon {
                    anchors.verticalCenter: parent.verticalCenter
                    name: level.symbol
                    size: Theme.caption
                    color: editor.accent
                }
                RoundedTextField {
                    id: field
                    objectName: "levelField"
                    anchors.verticalCenter: parent.verticalCenter
                    width: Math.min(260, Math.max(editor.minFieldWidth / 2,
                        editor.width - connector.width - level.spacing - x - editor.rowButtonsWidth))
                    text: level.levelText
                    placeholder: editor.model.texts.levelPlaceholder
                    monospaced: true
                    onEdited: (typed) => {
                        // The caret keeps its place before what followed it, also in a level
                        // the typed "/" opens.
                        editor.caretFromEnd = typed.length - field.cursorPosition
                        editor.model.setLevelText(level.index, typed)
                        editor.caretFromEnd = 0
                        // A typed "/" opens the next level and the level keeps only what came
                        // before it: the field shows what the level kept, bound again.
                        if (field.text !== level.levelText)
                            field.text = Qt.binding(() => level.levelText)
                    }
                }
                T.Button {
                    id: menuButton
                    objectName: "variableMenuButton"
                    anchors.verticalCenter: parent.verticalCenter
                    width: 26
                    height: 26
                    hoverEnabled: true
                    ToolTip.visible: hovered && !variables.visible
                    ToolTip.text: editor.model.texts.variables
                    onClicked: variables.open()
                    contentItem: SymbolIcon { name: "dollarsign"; size: 10; color: Theme.textSecondary; horizontalAlignment: Text.AlignHCenter; verticalAlignment: Text.AlignVCenter }
                    background: Rectangle {
                        radius: 13
                        color: Theme.cardFill
                        border.color: Theme.cardStroke
                        FocusRing { control: menuButton; radius: height / 2 }
                    }
                    FittedMenu {
                        id: variables
                        y: menuButton.height
                        PlainMenuItem {
                            text: editor.model.variableMenu[0].label
                            onTriggered: editor.model.insertVariable(level.index, editor.model.variableMenu[0].insert)
                        }
                        MenuSeparator {}
                        Repeater {
                            model: editor.model.variableMenu.slice(2)
                            delegate: PlainMenuItem {
                                required property var modelData
                                text: modelData.label
                                onTriggered: editor.model.insertVariable(level.index, modelData.insert)
                            }
                        }
                    }
                }
                Row {
                    anchors.verticalCenter: parent.verticalCenter
                    spacing: 2
                    IconButton {
                        visible: level.canMoveUp
                        symbol: "chevron.up"
                        tooltip: editor.model.texts.moveUp
                        onClicked: editor.model.moveUp(level.index)
                    }
                    IconButton {
                        visible: level.canMoveDown
                        symbol: "chevron.down"
                        tooltip: editor.model.texts.moveDown
                        onClicked: editor.model.moveDown(level.index)
                    }
                }
                IconButton {
                    anchors.verticalCenter: parent.verticalCenter
                    symbol: "xmark"
                    tooltip: editor.model.texts["delete"]
                    onClicked: editor.model.removeLevel(level.index)
                }
            }

            function takeFocus(fromEnd) {
                field.forceActiveFocus()
                field.cursorPosition = Math.max(0, field.text.length - fromEnd)
            }
        }
    }

    // Where the caret goes in a level opened while typing, counted from the level's end.
    property int caretFromEnd: 0

    // The new level takes the focus at once, so the keys that follow (already queued behind a
    // busy window, too) go there and in their order.
    Connections {
        target: editor.model
        function onFocusRequested(row) {
            const item = levels.itemAt(row)
            if (item) {
                item.takeFocus(editor.caretFromEnd)
                return
            }
            const fromEnd = editor.caretFromEnd
            Qt.callLater(function() {
                const later = levels.itemAt(row)
                if (later)
                    later.takeFocus(fromEnd)
            })
        }
    }

    Row {
        spacing: 4
        Connector { anchors.verticalCenter: parent.verticalCenter; indent: editor.model.levelCount + 1 }
        Row {
            id: fileRow
            anchors.verticalCenter: parent.verticalCenter
            spacing: 6
            SymbolIcon { anchors.verticalCenter: parent.verticalCenter; name: "photo"; size: Theme.callout; color: Theme.textTertiary }
            Text {
                anchors.verticalCenter: parent.verticalCenter
                text: editor.model.texts.fileName
                color: Theme.textTertiary
                font.family: Theme.monoFamily
                font.pixelSize: Theme.callout
                textFormat: Text.PlainText
                HoverHandler { id: fileHover }
                ToolTip.visible: fileHover.hovered
                ToolTip.text: editor.model.texts.fileHelp
            }
        }
    }

    Row {
        spacing: 4
        Connector { anchors.verticalCenter: parent.verticalCenter; indent: editor.model.levelCount + 1 }
        GlassButton {
            anchors.verticalCenter: parent.verticalCenter
            text: editor.model.texts.addLevel
            symbol: "plus"
            onClicked: editor.model.addLevel()
        }
    }

    Item { width: 1; height: 6 }
    Rectangle { width: editor.width; height: 1; color: Theme.separator }

    Row {
        width: editor.width
        spacing: 6
        Text {
            id: previewTitle
            anchors.verticalCenter: parent.verticalCenter
            text: editor.model.texts.preview
            color: Theme.textTertiary
            font.family: Theme.fontFamily
            font.pixelSize: Theme.caption2
            font.weight: Font.DemiBold
            textFormat: Text.PlainText
        }
        PathPreviewText {
            id: previewText
            objectName: "templatePreview"
            anchors.verticalCenter: parent.verticalCenter
            width: parent.width - previewTitle.width - 6
            path: editor.model.preview
        }
    }

    Row {
        visible: editor.model.inputSummary !== ""
        spacing: 6
        SymbolIcon { anchors.verticalCenter: parent.verticalCenter; name: "keyboard"; size: Theme.caption2; color: Theme.textTertiary }
        Text {
            anchors.verticalCenter: parent.verticalCenter
            text: editor.model.inputSummary
            color: Theme.textTertiary
            font.family: Theme.fontFamily
            font.pixelSize: Theme.caption2
            textFormat: Text.PlainText
        }
    }
}
