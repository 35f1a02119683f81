import QtQuick
import Corvane.UI

// SymbolIcon { name: symbol name (empty: draws nothing); size: point size of the symbol (13);
// color: Theme.textSecondary }
Text {
    id: icon
    property string name
    property real size: 13
    // The icon font fills its whole em square; this keeps it as tall as text of `size`.
    readonly property real glyphScale: 1.2

    color: Theme.textSecondary
    text: name === "" ? "" : Symbols.glyph(name)
    font.family: Symbols.fontFamily
    font.pixelSize: Math.max(1, Math.round(size * glyphScale))
    horizontalAlignment: Text.AlignHCenter
    verticalAlignment: Text.AlignVCenter
    textFormat: Text.PlainText
    renderType: Text.QtRendering
}
