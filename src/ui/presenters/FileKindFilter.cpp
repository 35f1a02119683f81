/*
 * Holds the rules behind the file-type filter row. offeredKinds() fixes the chip order, photo then
 * video, and toggle() rebuilds selections in that order. splitExtensions() parses typed extension
 * text, extensionHint() builds a chip's tooltip from the FileKinds extension table, and the
 * remaining functions return fixed labels and warnings.
 */
#include "FileKindFilter.h"

#include <QRegularExpression>
#include <QSet>
#include <algorithm>

namespace FileKindFilter {

const QList<FileKind>& offeredKinds()
{
    static const QList<FileKind> kinds { FileKind::photo, FileKind::video };
    return kinds;
}

QString label(FileKind kind)
{
    switch (kind) {
    case FileKind::photo:
        return QStringLiteral("Photos");
    case FileKind::video:
        return QStringLiteral("Video");
    // Kinds that are not offered as chips get an empty label.
    default:
        return {};
    }
}

QStringList splitExtensions(const QString& text)
{
    // Line breaks separate too: a pasted column of extensions must not become one long name.
    static const QRegularExpression separators(QStringLiteral("[,; \\r\\n\\x{2028}\\x{2029}]"));
    QStringList result;
    // Tabs are not separators, so they are trimmed from the piece ends instead. For example, "
    // .JPG;\tRaw " splits into ".JPG" and "\tRaw", which become "jpg" and "raw".
    for (QString piece : text.split(separators, Qt::SkipEmptyParts)) {
        qsizetype begin = 0;
        qsizetype end = piece.size();
        while (begin < end && (piece.at(begin) == u' ' || piece.at(begin) == u'\t'))
            ++begin;
        while (end > begin && (piece.at(end - 1) == u' ' || piece.at(end - 1) == u'\t'))
            --end;
        piece = piece.mid(begin, end - begin).toLower();
        // Only one dot is removed: "..cr2" becomes ".cr2".
        if (piece.startsWith(u'.'))
            piece.remove(0, 1);
        if (!piece.isEmpty())
            result.append(piece);
    }
    return result;
}

QString joined(const QStringList& extensions) { return extensions.join(QStringLiteral(", ")); }

QList<FileKind> toggle(const QList<FileKind>& kinds, FileKind kind)
{
    // A set collapses duplicate kinds in the input, so one toggle removes every copy.
    QSet<FileKind> set(kinds.cbegin(), kinds.cend());
    if (set.contains(kind))
        set.remove(kind);
    else
        set.insert(kind);
    QList<FileKind> result;
    // Rebuilding from offeredKinds() restores chip order and drops kinds that are not offered.
    for (FileKind offered : offeredKinds()) {
        if (set.contains(offered))
            result.append(offered);
    }
    return result;
}

QString extensionHint(FileKind kind)
{
    QStringList extensions;
    // The whole table is scanned. If the kind appears more than once the last set wins, and if it
    // is absent the hint is empty.
    for (const auto& [tableKind, set] : FileKinds::extensionsByKind()) {
        if (tableKind == kind)
            extensions = QStringList(set.cbegin(), set.cend());
    }
    std::sort(extensions.begin(), extensions.end());
    // For example, 15 extensions give the first 12 in sorted order followed by "…", while exactly
    // 12 give no ellipsis.
    const bool more = extensions.size() > 12;
    QString hint = extensions.mid(0, 12).join(QStringLiteral(", ")).toUpper();
    if (more)
        hint += QStringLiteral("…");
    return hint;
}

bool importsNothing(const QList<FileKind>& kinds, const QStringList& extraExtensions)
{
    // Excluded extensions play no part: only categories and extra extensions can import anything.
    return kinds.isEmpty() && extraExtensions.isEmpty();
}

QString otherExtensionsLabel() { return QStringLiteral("Other extensions"); }
QString otherExtensionsPlaceholder() { return QStringLiteral("dpx, cine"); }
QString excludeExtensionsLabel() { return QStringLiteral("Exclude extensions"); }
QString excludeExtensionsPlaceholder() { return QStringLiteral("thm, jpg"); }
QString excludeHelp() { return QStringLiteral("These extensions stay out even if their category is selected."); }
QString importsNothingWarning()
{
    return QStringLiteral("No category and no extension: this project won't import any file.");
}

} // namespace FileKindFilter
