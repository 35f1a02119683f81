/*
 * Holds the shared palette in one table built on first use. Each named accessor reads its row by
 * fixed position, while color() looks a row up by name. Neutral colours are white at set
 * opacities. materialFill() derives a translucent ink, and projectAccent() falls back to a fixed
 * hex for an empty accent text.
 */
#include "ThemePalette.h"

#include "ColorHex.h"

namespace {

// Full white with the given alpha, which is the base of every neutral text, fill and stroke row.
QColor white(double opacity)
{
    return QColor::fromRgbF(1.0f, 1.0f, 1.0f, float(opacity));
}

const QList<ThemePalette::Entry>& table()
{
    // Function-local static: made once, thread-safe, then never changed.
    static const QList<ThemePalette::Entry> entries = {
        { QStringLiteral("amber"), ColorHex::color(QStringLiteral("FDB600")) },
        { QStringLiteral("amberShadow"), ColorHex::color(QStringLiteral("F0A300")) },
        { QStringLiteral("ink"), ColorHex::color(QStringLiteral("140A02")) },
        { QStringLiteral("success"), ColorHex::color(QStringLiteral("3DDC97")) },
        { QStringLiteral("warning"), ColorHex::color(QStringLiteral("FFC94D")) },
        { QStringLiteral("danger"), ColorHex::color(QStringLiteral("FF6B62")) },
        { QStringLiteral("textPrimary"), white(1.0) },
        { QStringLiteral("textSecondary"), white(0.70) },
        { QStringLiteral("textTertiary"), white(0.45) },
        { QStringLiteral("cardFill"), white(0.10) },
        { QStringLiteral("cardFillHover"), white(0.17) },
        { QStringLiteral("cardStroke"), white(0.15) },
        { QStringLiteral("separator"), white(0.10) },
        { QStringLiteral("trackFill"), white(0.14) },
        { QStringLiteral("mascotCardTop"), ColorHex::color(QStringLiteral("4A4A4F")) },
        { QStringLiteral("mascotCardBottom"), ColorHex::color(QStringLiteral("17151A")) },
        { QStringLiteral("mascotGoldLight"), ColorHex::color(QStringLiteral("FDE666")) },
        { QStringLiteral("mascotGoldDeep"), ColorHex::color(QStringLiteral("F2960A")) },
        { QStringLiteral("mascotFolderTop"), ColorHex::color(QStringLiteral("FCD34D")) },
        { QStringLiteral("mascotFolderBottom"), ColorHex::color(QStringLiteral("FE5A00")) },
        { QStringLiteral("mascotFolderBack"), ColorHex::color(QStringLiteral("E8850A")) },
    };
    return entries;
}

// Reads by position: the accessors below depend on the table order, so inserting or reordering a
// row shifts every accessor after it.
QColor at(int index)
{
    return table().at(index).color;
}

} // namespace

namespace ThemePalette {

const QList<Entry>& entries() { return table(); }

QColor color(const QString& name)
{
    // A linear, case-sensitive name search. A default QColor, which is invalid, is returned when
    // nothing matches.
    for (const Entry& e : table())
        if (e.name == name)
            return e.color;
    return {};
}

QColor amber() { return at(0); }
QColor amberShadow() { return at(1); }
QColor ink() { return at(2); }
QColor success() { return at(3); }
QColor warning() { return at(4); }
QColor danger() { return at(5); }
QColor textPrimary() { return at(6); }
QColor textSecondary() { return at(7); }
QColor textTertiary() { return at(8); }
QColor cardFill() { return at(9); }

QColor materialFill()
{
    // Starts from a copy of ink and sets only the alpha to 0.58, so the table's ink row is left
    // unchanged.
    QColor c = ink();
    c.setAlphaF(0.58f);
    return c;
}
QColor cardFillHover() { return at(10); }
QColor cardStroke() { return at(11); }
QColor separator() { return at(12); }
QColor trackFill() { return at(13); }
QColor mascotCardTop() { return at(14); }
QColor mascotCardBottom() { return at(15); }
QColor mascotGoldLight() { return at(16); }
QColor mascotGoldDeep() { return at(17); }
QColor mascotFolderTop() { return at(18); }
QColor mascotFolderBottom() { return at(19); }
QColor mascotFolderBack() { return at(20); }

QColor projectAccent(const QString& accentHex)
{
    // An empty accent text uses the fixed fallback hex. Any other text goes straight to ColorHex.
    return ColorHex::color(accentHex.isEmpty() ? QStringLiteral("FF4FA3") : accentHex);
}

} // namespace ThemePalette
