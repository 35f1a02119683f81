#pragma once

#include <QList>
#include <QString>
#include <optional>

// The symbol names the screens use, each drawn with one glyph of the Material Icons font.
namespace SymbolTable {

struct Symbol {
    QString name;         // the screens' name, e.g. "eject.fill"
    QString materialName; // the icon font's own name, e.g. "eject"
    char32_t codepoint;
};

const QList<Symbol>& all();
std::optional<Symbol> find(const QString& name);
// The one-character text that draws the symbol; nullopt for an unknown name.
std::optional<QString> glyph(const QString& name);
// Drawn in place of an unknown name, so a mistake shows instead of leaving a gap.
QString unknownGlyph();

// Where Debian's fonts-material-design-icons-iconfont puts the font.
QString fontPath();

} // namespace SymbolTable
