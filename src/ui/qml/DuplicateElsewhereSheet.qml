// The already-imported sheet: the engine met a file that another project seems to hold. Cancel
// import (Escape), Import anyway, Skip (Return); it never closes itself, and a close without a
// choice answers "skip" to the question of that id. Texts and the once-only answer come from
// root.duplicateSheet (DuplicateSheetModel).
// Properties: root (RootViewModel), requestId (the open question's id).
import QtQuick
import QtQuick.Controls
import Corvane.UI

SheetFrame {
    id: sheet

    required property RootViewModel root
    required property string requestId
    readonly property DuplicateSheetModel model: root.duplicateSheet

    shown: model.shown && root.presentedQuestion === "duplicate"
    title: model.title
    accent: model.accent
    sheetWidth: 480
    defaultButton: skipButton
    cancelButton: cancelButton
    onDismissed: root.duplicateSheetDismissed(model.requestId)

    Column {
        width: parent.width
        spacing: 16

        Row {
            width: parent.width
            spacing: 10
            SymbolIcon {
                anchors.verticalCenter: parent.verticalCenter
                name: "exclamationmark.triangle.fill"
                size: 15
                color: Theme.warning
            }
            Column {
                anchors.verticalCenter: parent.verticalCenter
                width: parent.width - 35
                spacing: 2
                Text {
                    width: parent.width
                    text: sheet.model.header
                    color: Theme.textPrimary
                    font.family: Theme.fontFamily
                    font.pixelSize: Theme.callout
                    font.weight: Font.Medium
                    elide: Text.ElideRight
                    maximumLineCount: 1
                    textFormat: Text.PlainText
                }
                Text {
                    width: parent.width
                    text: sheet.model.subtitle
                    color: Theme.textTertiary
                    font.family: Theme.fontFamily
                    font.pixelSize: Theme.caption
                    textFormat: Text.PlainText
                }
            }
        }

        Text {
            width: parent.width
            text: sheet.model.explanation
            color: Theme.textSecondary
            font.family: Theme.fontFamily
            font.pixelSize: Theme.callout
            wrapMode: Text.WrapAtWordBoundaryOrAnywhere
            textFormat: Text.PlainText
        }

        Text {
            width: parent.width
            text: sheet.model.note
            color: Theme.textTertiary
            font.family: Theme.fontFamily
            font.pixelSize: Theme.caption
            wrapMode: Text.WrapAtWordBoundaryOrAnywhere
            textFormat: Text.PlainText
        }
    }

    actions: [
        GlassButton {
            id: cancelButton
            text: sheet.model.cancelText
            role: "secondary"
            onClicked: sheet.model.answer("cancel")
        },
        GlassButton {
            text: sheet.model.importAnywayText
            role: "secondary"
            onClicked: sheet.model.answer("importAnyway")
        },
        GlassButton {
            id: skipButton
            text: sheet.model.skipText
            role: "primary"
            tint: sheet.accent
            onClicked: sheet.model.answer("skip")
        }
    ]
}
