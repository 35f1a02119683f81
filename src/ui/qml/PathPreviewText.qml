// PathPreviewText: one selectable line of a sample path in the monospaced caption face. A path
// too long for the line gives way at its head ("…" first), so its end stays in view.
// Properties: path: string (the whole path); color (Theme.textSecondary).
import QtQuick
import Corvane.UI

TextEdit {
    id: preview

    property string path

    height: contentHeight
    text: fit.elidedText
    color: Theme.textSecondary
    font.family: Theme.monoFamily
    font.pixelSize: Theme.caption
    readOnly: true
    selectByMouse: true
    wrapMode: TextEdit.NoWrap
    textFormat: TextEdit.PlainText

    TextMetrics {
        id: fit
        font: preview.font
        text: preview.path
        elide: Qt.ElideLeft
        elideWidth: preview.width - 2
    }
}
