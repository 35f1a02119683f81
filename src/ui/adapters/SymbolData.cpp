/*
 * Backs the QML Symbols singleton by forwarding symbol names to SymbolTable, and loads the icon
 * font once for all instances.
 */
#include "SymbolData.h"

#include "ui/presenters/SymbolTable.h"

#include <QFontDatabase>
#include <QQmlInfo>

SymbolData::SymbolData(QObject* parent)
    : QObject(parent)
{
}

QString SymbolData::loadFont()
{
    // The static local runs the loader once per process. Even a failed load caches the empty
    // family, so the warning appears only once.
    static const QString family = [] {
        const QString path = SymbolTable::fontPath();
        const int id = QFontDatabase::addApplicationFont(path);
        // A negative id means the font file could not be added.
        const QStringList families = id >= 0 ? QFontDatabase::applicationFontFamilies(id) : QStringList();
        if (families.isEmpty()) {
            qWarning("Icon font missing: %s (install fonts-material-design-icons-iconfont)", qPrintable(path));
            return QString();
        }
        return families.first();
    }();
    return family;
}

QString SymbolData::fontFamily() const
{
    return loadFont();
}

QString SymbolData::glyph(const QString& name) const
{
    if (const auto text = SymbolTable::glyph(name))
        return *text;
    // qmlWarning ties the message to this object's QML context; the caller then draws unknownGlyph
    // instead.
    qmlWarning(this) << "Unknown symbol name \"" << name << "\"";
    return SymbolTable::unknownGlyph();
}

bool SymbolData::has(const QString& name) const
{
    // Unlike glyph, checks a name without warning.
    return SymbolTable::find(name).has_value();
}

QStringList SymbolData::names() const
{
    QStringList list;
    for (const auto& s : SymbolTable::all())
        list.append(s.name);
    return list;
}
