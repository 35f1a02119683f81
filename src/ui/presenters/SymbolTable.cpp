/*
 * Maps the screens' symbol names to single glyphs of the Material Icons font. A fixed row table is
 * turned once into a list of Symbol values by all(). find() and glyph() scan that list by screen
 * name, unknownGlyph() gives a fallback character, and fontPath() locates the font file to load.
 * Several screen names share one font glyph, such as the filled and plain variants of eject and
 * sdcard.
 */
#include "SymbolTable.h"

#include <QFile>
#include <QStandardPaths>

namespace {

// A table entry, kept as raw UTF-16 literals and a code point so the array can be constexpr.
// build() converts it into QStrings.
struct Row {
    const char16_t* name;
    const char16_t* materialName;
    char32_t codepoint;
};

// Sorted by name.
constexpr Row rows[] = {
    { u"antenna.radiowaves.left.and.right", u"cell_tower", 0xebba },
    { u"arrow.down.circle", u"arrow_circle_down", 0xf181 },
    { u"arrow.right", u"arrow_forward", 0xe5c8 },
    { u"bolt.fill", u"bolt", 0xea0b },
    { u"bubble.left.and.questionmark", u"contact_support", 0xe94c },
    { u"checkmark.circle", u"check_circle_outline", 0xe92d },
    { u"checkmark.circle.fill", u"check_circle", 0xe86c },
    { u"checkmark.seal.fill", u"verified", 0xef76 },
    { u"checkmark.shield", u"gpp_good", 0xf013 },
    { u"checkmark.shield.fill", u"verified_user", 0xe8e8 },
    { u"chevron.down", u"expand_more", 0xe5cf },
    { u"chevron.left", u"chevron_left", 0xe5cb },
    { u"chevron.up", u"expand_less", 0xe5ce },
    { u"circle", u"radio_button_unchecked", 0xe836 },
    { u"circle.dashed", u"motion_photos_off", 0xe9c0 },
    { u"clock.arrow.circlepath", u"history", 0xe889 },
    { u"doc", u"insert_drive_file", 0xe24d },
    { u"doc.on.doc", u"content_copy", 0xe14d },
    { u"doc.on.doc.fill", u"file_copy", 0xe173 },
    { u"doc.text", u"description", 0xe873 },
    { u"dollarsign", u"attach_money", 0xe227 },
    { u"dot.radiowaves.left.and.right", u"sensors", 0xe51e },
    { u"eject", u"eject", 0xe8fb },
    { u"eject.fill", u"eject", 0xe8fb },
    { u"ellipsis.circle", u"more_horiz", 0xe5d3 },
    { u"envelope", u"mail_outline", 0xe0e1 },
    { u"exclamationmark.triangle", u"warning_amber", 0xf083 },
    { u"exclamationmark.triangle.fill", u"warning", 0xe002 },
    { u"externaldrive.fill", u"usb", 0xe1e0 },
    { u"folder", u"folder_open", 0xe2c8 },
    { u"folder.badge.gearshape", u"folder_special", 0xe617 },
    { u"folder.badge.plus", u"create_new_folder", 0xe2cc },
    { u"folder.fill", u"folder", 0xe2c7 },
    { u"gearshape", u"settings", 0xe8b8 },
    { u"hourglass", u"hourglass_empty", 0xe88b },
    { u"info.circle", u"info_outline", 0xe88f },
    { u"internaldrive", u"storage", 0xe1db },
    { u"keyboard", u"keyboard", 0xe312 },
    { u"line.3.horizontal.decrease.circle", u"filter_list", 0xe152 },
    { u"list.bullet.indent", u"format_indent_increase", 0xe23e },
    { u"lock.fill", u"lock", 0xe897 },
    { u"magnifyingglass", u"search", 0xe8b6 },
    { u"moon.zzz.fill", u"bedtime", 0xef44 },
    { u"nosign", u"block", 0xe14b },
    { u"pause.fill", u"pause", 0xe034 },
    { u"photo", u"photo", 0xe410 },
    { u"photo.stack", u"photo_library", 0xe413 },
    { u"photo.stack.fill", u"collections", 0xe3b6 },
    { u"play.fill", u"play_arrow", 0xe037 },
    { u"plus", u"add", 0xe145 },
    { u"questionmark.folder", u"folder_off", 0xeb83 },
    { u"sdcard", u"sd_card", 0xe623 },
    { u"sdcard.fill", u"sd_card", 0xe623 },
    { u"slider.horizontal.3", u"tune", 0xe429 },
    { u"speedometer", u"speed", 0xe9e4 },
    { u"square.and.arrow.down", u"save_alt", 0xe171 },
    { u"square.and.arrow.up", u"ios_share", 0xe6b8 },
    { u"square.grid.2x2", u"grid_view", 0xe9b0 },
    { u"square.stack.3d.up.fill", u"layers", 0xe53b },
    { u"textformat.abc", u"abc", 0xeb94 },
    { u"timer", u"timer", 0xe425 },
    { u"trash", u"delete_outline", 0xe92e },
    { u"tray", u"inbox", 0xe156 },
    { u"video", u"videocam", 0xe04b },
    { u"waveform", u"graphic_eq", 0xe1b8 },
    { u"xmark", u"close", 0xe5cd },
    { u"xmark.circle", u"highlight_off", 0xe888 },
    { u"xmark.circle.fill", u"cancel", 0xe5c9 },
};

// Copies every row in table order. Order of all() therefore matches the array.
QList<SymbolTable::Symbol> build()
{
    QList<SymbolTable::Symbol> list;
    for (const Row& r : rows)
        list.append({ QString::fromUtf16(r.name), QString::fromUtf16(r.materialName), r.codepoint });
    return list;
}

} // namespace

namespace SymbolTable {

const QList<Symbol>& all()
{
    // A function-local static: it is built on the first call, then the same list is handed out by
    // reference for the program's lifetime.
    static const QList<Symbol> list = build();
    return list;
}

std::optional<Symbol> find(const QString& name)
{
    // A linear scan over all rows, so the result does not depend on the array's sorting. The first
    // exact, case-sensitive match is returned.
    for (const Symbol& s : all())
        if (s.name == name)
            return s;
    return std::nullopt;
}

std::optional<QString> glyph(const QString& name)
{
    const auto symbol = find(name);
    if (!symbol)
        return std::nullopt;
    // fromUcs4 turns the one code point into a string of one character, which is one or two UTF-16
    // units.
    return QString::fromUcs4(&symbol->codepoint, 1);
}

QString unknownGlyph()
{
    // Built the same way as glyph(), but from a fixed code point that needs no table lookup.
    const char32_t helpCenter = 0xe8fd; // "help_outline"
    return QString::fromUcs4(&helpCenter, 1);
}

QString fontPath()
{
    const QString relative = QStringLiteral("fonts/truetype/material-design-icons-iconfont/MaterialIcons-Regular.ttf");
    // locate() searches each generic data directory for the relative path and returns an empty
    // string when none holds it.
    const QString found = QStandardPaths::locate(QStandardPaths::GenericDataLocation, relative);
    // Without a match, the usual system data prefix is assumed. The path returned may therefore
    // not exist.
    return found.isEmpty() ? QStringLiteral("/usr/share/") + relative : found;
}

} // namespace SymbolTable
