// The per-card input sheet: one field per value the folder structure asks for, the live path of
// a sample file, Cancel (Escape) and Import (Return). It never closes itself: it shows while the
// controller holds a request, and a new request builds it anew. Every text and rule comes from
// root.inputSheet (ImportInputSheetModel), which answers the request of its id once.
// Properties: root (RootViewModel), requestId (the open request's id).
import QtQuick
import QtQuick.Controls
import Corvane.UI

SheetFrame {
    id: sheet

    required property RootViewModel root
    required property string requestId
    readonly property ImportInputSheetModel model: root.inputSheet

    // One import question at a time: this one waits while the other is on screen.
    shown: model.shown && root.presentedQuestion === "input"
    title: model.title
    accent: model.accent
    sheetWidth: 540
    defaultButton: importButton
    cancelButton: cancelButton
    onDismissed: root.inputSheetDismissed(model.requestId)

    // A new request: focus on its first field.
    onOpened: focusFirst.restart()
    Connections {
        target: sheet.model
        function onRequestChanged() { if (sheet.opened) focusFirst.restart() }
    }
    Timer {
        id: focusFirst
        interval: 0
        onTriggered: {
            const first = fields.itemAt(0)
            if (first)
                first.field.forceActiveFocus()
        }
    }

    Column {
        width: parent.width
        spacing: 16

        Row {
            width: parent.width
            spacing: 10
            SymbolIcon {
                anchors.verticalCenter: parent.verticalCenter
                name: "sdcard.fill"
                size: 15
                color: sheet.accent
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
                    text: sheet.model.hint
                    color: Theme.textTertiary
                    font.family: Theme.fontFamily
                    font.pixelSize: Theme.caption
                    wrapMode: Text.Wrap
                    textFormat: Text.PlainText
                }
            }
        }

        Repeater {
            id: fields
            model: sheet.model
            delegate: TextFieldRow {
                required property int index
                required property string fieldLabel
                required property string fieldPlaceholder
                required property string fieldValue
                width: parent.width
                label: fieldLabel
                placeholder: fieldPlaceholder
                text: fieldValue
                onEdited: (text) => sheet.model.setValue(index, text)
                onAccepted: sheet.model.submitAnswers()
            }
        }

        Row {
            width: parent.width
            spacing: 6
            Text {
                id: pathWord
                textFormat: Text.PlainText
                anchors.verticalCenter: parent.verticalCenter
                text: sheet.model.pathLabel
                color: Theme.textTertiary
                font.family: Theme.fontFamily
                font.pixelSize: Theme.caption2
                font.weight: Font.DemiBold
            }
            PathPreviewText {
                objectName: "pathPreview"
                anchors.verticalCenter: parent.verticalCenter
                width: parent.width - pathWord.width - 6
                path: sheet.model.pathPreview
            }
        }
    }

    actions: [
        GlassButton {
            id: cancelButton
            text: sheet.model.cancelText
            role: "secondary"
            onClicked: sheet.model.cancelRequest()
        },
        GlassButton {
            id: importButton
            text: sheet.model.importText
            role: "primary"
            tint: sheet.accent
            onClicked: sheet.model.submitAnswers()
        }
    ]
}
