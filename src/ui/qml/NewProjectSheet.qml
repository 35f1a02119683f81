// NewProjectSheet: the sheet on which a project is created: colour, name, destination with its
// additional destinations, file types and folder structure. The draft and every rule live in
// root.newProjectDraft (NewProjectModel); the sheet closes only once the project was created.
// Properties: root: RootViewModel; shown: bool.
import QtQuick
import QtQuick.Controls
import QtQuick.Templates as T
import Corvane.UI

SheetFrame {
    id: sheet

    required property RootViewModel root
    readonly property NewProjectModel draft: root.newProjectDraft

    sheetWidth: 620
    accent: draft.accent
    defaultButton: createButton
    cancelButton: cancelButton
    initialFocus: nameRow.field

    onDismissed: root.showingNewProject = false

    enter: Transition {
        ParallelAnimation {
            NumberAnimation { property: "scale"; from: 0.92; to: 1; duration: 400 * Motion.stretch; easing.type: Easing.OutBack; easing.overshoot: 0.8 }
            NumberAnimation { property: "opacity"; from: 0; to: 1; duration: 250 * Motion.stretch; easing.type: Easing.OutQuad }
        }
    }

    Column {
        id: form
        width: parent.width
        spacing: 16

        ColorRow {
            selectedHex: sheet.draft.accentHex
            onPicked: (hex) => sheet.draft.accentHex = hex
        }

        TextFieldRow {
            id: nameRow
            width: form.width
            label: sheet.draft.texts.nameLabel
            text: sheet.draft.name
            placeholder: sheet.draft.texts.namePlaceholder
            onEdited: (typed) => sheet.draft.name = typed
        }

        FormRow {
            width: form.width
            label: sheet.draft.texts.destinationLabel

            Column {
                id: destinationColumn
                width: parent.width
                spacing: 10

                Row {
                    width: destinationColumn.width
                    spacing: 8
                    Text {
                        anchors.verticalCenter: parent.verticalCenter
                        width: parent.width - chooseButton.width - parent.spacing
                        text: sheet.draft.destinationText
                        color: sheet.draft.hasDestination ? Theme.textSecondary : Theme.textTertiary
                        font.family: Theme.fontFamily
                        font.pixelSize: Theme.callout
                        elide: Text.ElideMiddle
                        textFormat: Text.PlainText
                    }
                    GlassButton {
                        id: chooseButton
                        anchors.verticalCenter: parent.verticalCenter
                        text: sheet.draft.texts.choose
                        onClicked: sheet.draft.chooseDestination()
                    }
                }

                // Opens and closes with its height as well as its opacity, so the rows below
                // slide instead of jumping.
                Item {
                    objectName: "destinationsReveal"
                    width: destinationColumn.width
                    height: sheet.draft.hasDestination ? destinationsField.implicitHeight : 0
                    visible: height > 0
                    clip: true
                    Behavior on height {
                        NumberAnimation { duration: 220 * Motion.stretch; easing.type: Easing.OutQuad }
                    }
                    SecondaryDestinationsField {
                        id: destinationsField
                        width: parent.width
                        model: sheet.draft.destinations
                        opacity: sheet.draft.hasDestination ? 1 : 0
                        Behavior on opacity {
                            NumberAnimation { duration: 220 * Motion.stretch; easing.type: Easing.OutQuad }
                        }
                    }
                }
            }
        }

        FormRow {
            width: form.width
            label: sheet.draft.texts.fileTypesLabel
            FileKindFilterRow {
                width: parent.width
                model: sheet.draft.filter
                accent: sheet.draft.accent
            }
        }

        FormRow {
            width: form.width
            label: sheet.draft.texts.structureLabel
            Column {
                width: parent.width
                spacing: 8
                TemplateTreeEditor {
                    width: parent.width
                    model: sheet.draft.tree
                    accent: sheet.draft.accent
                }
                Row {
                    visible: sheet.draft.hasEmptyLevel
                    spacing: 6
                    SymbolIcon { anchors.verticalCenter: parent.verticalCenter; name: "exclamationmark.triangle"; size: Theme.caption; color: Theme.warning }
                    Text {
                        anchors.verticalCenter: parent.verticalCenter
                        text: sheet.draft.texts.emptyLevelWarning
                        color: Theme.warning
                        font.family: Theme.fontFamily
                        font.pixelSize: Theme.caption
                        textFormat: Text.PlainText
                    }
                }
            }
        }
    }

    // The import-settings link and the line naming what it loaded.
    footerLeading: [
        Column {
            spacing: 3
            width: 260
            T.AbstractButton {
                id: importLink
                implicitWidth: implicitContentWidth + leftPadding + rightPadding
                implicitHeight: implicitContentHeight + topPadding + bottomPadding
                padding: 0
                hoverEnabled: true
                contentItem: Text {
                    text: sheet.draft.texts.importLink
                    color: Theme.textTertiary
                    opacity: importLink.down ? 0.75 : 1
                    font.family: Theme.fontFamily
                    font.pixelSize: Theme.caption
                    font.underline: importLink.hovered
                    textFormat: Text.PlainText
                }
                background: Item { FocusRing { control: importLink; radius: 6 } }
                onClicked: sheet.draft.importFromFile()
            }
            Text {
                width: parent.width
                visible: sheet.draft.importOutcome !== ""
                text: sheet.draft.importOutcome
                color: Theme.textTertiary
                font.family: Theme.fontFamily
                font.pixelSize: Theme.caption2
                wrapMode: Text.WordWrap
                maximumLineCount: 2
                elide: Text.ElideRight
                textFormat: Text.PlainText
            }
        }
    ]

    actions: [
        GlassButton {
            id: cancelButton
            text: sheet.draft.texts.cancel
            onClicked: sheet.root.showingNewProject = false
        },
        GlassButton {
            id: createButton
            role: "primary"
            tint: sheet.draft.accent
            text: sheet.draft.texts.create
            // Off while the draft's save is on its way: a second click makes no second project.
            enabled: sheet.draft.canSave && !sheet.draft.saving
            onClicked: sheet.root.createNewProject()
        }
    ]
}
