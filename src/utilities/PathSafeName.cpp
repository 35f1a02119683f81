/*
 * Turns user or metadata text into one usable file or folder name. Forbidden path characters
 * become spaces, runs of spaces collapse, Unicode white space is trimmed from both ends, and so
 * are leading and trailing dots. If nothing is left, there is no name. Names that need none of
 * this return unchanged through a printable-ASCII check, and trimming skips the scalar conversion
 * when both ends are plain ASCII.
 */
#include "PathSafeName.h"

#include <QChar>
#include <QStringList>

namespace {

bool isForbidden(char32_t c)
{
    switch (c) {
    case U'/': case U'\\': case U':': case U'*': case U'?':
    case U'"': case U'<': case U'>': case U'|':
        return true;
    default:
        break;
    }
    // Control and format characters are refused too, e.g. a zero-width joiner or a right-to-left
    // mark.
    const auto category = QChar::category(c);
    return category == QChar::Other_Control || category == QChar::Other_Format;
}

// Printable ASCII with no forbidden character, no doubled space and nothing to trim at either
// end: every rule below leaves such a name as it is. Most names from cameras are so, and the
// copy loop passes every token and every level of every file's path through here.
bool isAlreadySafe(const QString& text)
{
    if (text.isEmpty())
        return false;
    // A leading or trailing space or dot would be trimmed, so such a name must take the slow path.
    const char16_t first = text.front().unicode();
    const char16_t last = text.back().unicode();
    if (first == u' ' || first == u'.' || last == u' ' || last == u'.')
        return false;
    char16_t previous = 0;
    for (const QChar ch : text) {
        const char16_t c = ch.unicode();
        // Characters above 0x7E are sent to the slow path, even when allowed, because the Unicode
        // rules below may change them.
        if (c < 0x20 || c > 0x7E || isForbidden(c) || (c == u' ' && previous == u' '))
            return false;
        previous = c;
    }
    return true;
}

bool hasPlainEnds(const QString& text)
{
    if (text.isEmpty())
        return false;
    const char16_t first = text.front().unicode();
    const char16_t last = text.back().unicode();
    // Characters from 0x21 to 0x7E are never trimmable white space, so the text can be returned as
    // it is with no copy.
    return first > 0x20 && first < 0x7F && last > 0x20 && last < 0x7F;
}

} // namespace

bool isTrimmableWhitespace(char32_t c)
{
    // Covers LF, VT, FF, CR and NEL, which are not in the Z categories; tab is not included.
    if ((c >= 0x0A && c <= 0x0D) || c == 0x85)
        return true;
    const auto category = QChar::category(c);
    return category == QChar::Separator_Space || category == QChar::Separator_Line
        || category == QChar::Separator_Paragraph;
}

QString trimmedWhitespace(const QString& text)
{
    if (hasPlainEnds(text))
        return text;
    // Works on code points, so a character outside the BMP is tested whole rather than as two
    // surrogates.
    const QList<uint> scalars = text.toUcs4();
    qsizetype begin = 0;
    qsizetype end = scalars.size();
    while (begin < end && isTrimmableWhitespace(scalars[begin]))
        ++begin;
    while (end > begin && isTrimmableWhitespace(scalars[end - 1]))
        --end;
    return QString::fromUcs4(reinterpret_cast<const char32_t*>(scalars.constData()) + begin, end - begin);
}

std::optional<QString> sanitizedPathComponent(const QString& text)
{
    if (isAlreadySafe(text))
        return text;
    QList<uint> scalars = text.toUcs4();
    for (uint& c : scalars) {
        if (isForbidden(c))
            c = U' ';
    }
    const QString replaced = QString::fromUcs4(reinterpret_cast<const char32_t*>(scalars.constData()), scalars.size());
    // Splitting on U+0020 with empty parts skipped collapses runs and drops spaces at the ends,
    // e.g. "a:/b" becomes "a  b" and then "a b".
    QString result = replaced.split(QChar(u' '), Qt::SkipEmptyParts).join(QChar(u' '));
    result = trimmedWhitespace(result);

    qsizetype begin = 0;
    qsizetype end = result.size();
    // Dots are stripped after white space, e.g. " ..photos.. " becomes "photos".
    while (begin < end && result[begin] == u'.')
        ++begin;
    while (end > begin && result[end - 1] == u'.')
        --end;
    result = result.mid(begin, end - begin);
    // Text made only of forbidden characters, spaces or dots, e.g. "::" or "...", leaves nothing
    // usable.
    if (result.isEmpty())
        return std::nullopt;
    return result;
}
