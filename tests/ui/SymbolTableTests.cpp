/*
 * Checks that SymbolTable knows every symbol name the screens use and rejects unknown or empty
 * names. It checks that each storage symbol maps to a device-like Material icon name, that entry
 * names never repeat, and that the installed icon font draws every codepoint. When the font's SCSS
 * variables file is present, each codepoint must also equal the hex value listed there under the
 * entry's materialName.
 */
#include "ui/presenters/SymbolTable.h"

#include <QFile>
#include <QRawFont>
#include <QRegularExpression>
#include <QSet>
#include <gtest/gtest.h>

namespace {

// Every symbol name the screens use.
const char* const screenSymbols[] = {
    "antenna.radiowaves.left.and.right", "arrow.down.circle", "arrow.right", "bolt.fill",
    "bubble.left.and.questionmark", "checkmark.circle", "checkmark.circle.fill", "checkmark.seal.fill",
    "checkmark.shield", "checkmark.shield.fill", "chevron.down", "chevron.left", "chevron.up", "circle",
    "circle.dashed", "clock.arrow.circlepath", "doc", "doc.on.doc", "doc.on.doc.fill", "doc.text", "dollarsign",
    "dot.radiowaves.left.and.right", "eject", "eject.fill", "ellipsis.circle", "envelope",
    "exclamationmark.triangle", "exclamationmark.triangle.fill", "externaldrive.fill", "folder",
    "folder.badge.gearshape", "folder.badge.plus", "folder.fill", "gearshape", "hourglass", "info.circle",
    "internaldrive", "keyboard", "line.3.horizontal.decrease.circle", "list.bullet.indent", "lock.fill",
    "magnifyingglass", "moon.zzz.fill", "nosign", "pause.fill", "photo", "photo.stack", "photo.stack.fill",
    "plus", "questionmark.folder", "sdcard", "sdcard.fill", "slider.horizontal.3", "speedometer",
    "square.and.arrow.down", "square.and.arrow.up", "square.grid.2x2", "square.stack.3d.up.fill",
    "textformat.abc", "timer", "trash", "tray", "video", "waveform", "xmark", "xmark.circle", "xmark.circle.fill",
};

TEST(SymbolTable, KnowsEverySymbolTheScreensUse)
{
    for (const char* name : screenSymbols)
        EXPECT_TRUE(SymbolTable::glyph(QString::fromUtf8(name)).has_value()) << name;
    EXPECT_FALSE(SymbolTable::glyph(QStringLiteral("no.such.symbol")).has_value());
    EXPECT_FALSE(SymbolTable::glyph(QString()).has_value());
    // A known name resolves to a single character of the icon font.
    EXPECT_EQ(SymbolTable::glyph(QStringLiteral("eject.fill"))->size(), 1);
}

// Drives and cards show as drives and cards: never the floppy that means "save".
TEST(SymbolTable, StorageSymbolsDrawAsTheirKindOfDevice)
{
    const struct {
        const char* name;
        const char* materialName;
    } cases[] = {
        { "externaldrive.fill", "usb" },
        { "internaldrive", "storage" },
        { "sdcard", "sd_card" },
        { "sdcard.fill", "sd_card" },
    };
    for (const auto& c : cases) {
        const auto symbol = SymbolTable::find(QString::fromUtf8(c.name));
        ASSERT_TRUE(symbol.has_value()) << c.name;
        EXPECT_EQ(symbol->materialName, QString::fromUtf8(c.materialName)) << c.name;
    }
}

TEST(SymbolTable, NamesAreUnique)
{
    QSet<QString> seen;
    for (const auto& s : SymbolTable::all()) {
        EXPECT_FALSE(seen.contains(s.name)) << qPrintable(s.name);
        seen.insert(s.name);
    }
}

// The codepoints match the icon font's own names, and the installed font draws each of them.
TEST(SymbolTable, EveryGlyphExistsInTheInstalledIconFont)
{
    const QString path = SymbolTable::fontPath();
    // The font check runs only where the icon font is installed, and is skipped otherwise.
    if (!QFile::exists(path))
        GTEST_SKIP() << "icon font not installed: " << qPrintable(path);
    QRawFont font(path, 16);
    ASSERT_TRUE(font.isValid());
    for (const auto& s : SymbolTable::all())
        EXPECT_TRUE(font.supportsCharacter(s.codepoint)) << qPrintable(s.name);
    // The glyph drawn for unknown names must exist in the font as well.
    EXPECT_TRUE(font.supportsCharacter(SymbolTable::unknownGlyph().at(0)));

    QFile names(QStringLiteral("/usr/share/fonts-material-design-icons-iconfont/scss/_variables.scss"));
    // The SCSS names file is optional; without it, the test ends after the font check.
    if (!names.open(QIODevice::ReadOnly))
        return;
    const QString text = QString::fromUtf8(names.readAll());
    for (const auto& s : SymbolTable::all()) {
        // The Material name is regex-escaped and quoted, so "sd_card" matches only the entry
        // "sd_card": followed by its hex digits.
        const QRegularExpression re(QStringLiteral("\"%1\": ([0-9a-f]+)").arg(QRegularExpression::escape(s.materialName)));
        const auto m = re.match(text);
        ASSERT_TRUE(m.hasMatch()) << qPrintable(s.materialName);
        // The captured digits are read as base 16 and must equal the entry's codepoint.
        EXPECT_EQ(m.captured(1).toUInt(nullptr, 16), uint(s.codepoint)) << qPrintable(s.name);
    }
}

} // namespace
