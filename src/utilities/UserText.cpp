/*
 * Prepares outside text for display. It can flatten the text to one line, wrap it in a directional
 * isolate pair, or strip every embedding, override and isolate control for plain-text channels.
 */
#include "UserText.h"

namespace UserText {

namespace {

bool breaksLine(QChar c)
{
    // Covers the ASCII breaks plus NEL and the Unicode line and paragraph separators.
    return c == u'\n' || c == u'\r' || c == u'\v' || c == u'\f' || c == QChar(0x0085) || c == QChar::LineSeparator
        || c == QChar::ParagraphSeparator;
}

} // namespace

QString singleLine(const QString& text)
{
    QString line;
    line.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        // A CR directly before LF is dropped, so "a\r\nb" becomes "a b", not "a  b".
        if (c == u'\r' && i + 1 < text.size() && text.at(i + 1) == u'\n')
            continue;
        // The control category also catches tab and NUL, which become spaces as well.
        line += breaksLine(c) || c.category() == QChar::Other_Control ? QChar(u' ') : c;
    }
    return line;
}

QString isolated(const QString& text)
{
    return QChar(0x2068) + text + QChar(0x2069);
}

QString plain(const QString& text)
{
    QString result;
    result.reserve(text.size());
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        // LRE, RLE, PDF, LRO, RLO; LRI, RLI, FSI, PDI.
        if ((u >= 0x202A && u <= 0x202E) || (u >= 0x2066 && u <= 0x2069))
            continue;
        result += c;
    }
    return result;
}

} // namespace UserText
