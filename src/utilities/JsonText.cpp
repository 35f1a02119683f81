/*
 * Turns strings and numbers into JSON text with a fixed byte layout, so the same input always
 * gives the same bytes.
 */
#include "JsonText.h"

#include <charconv>
#include <cstdio>
#include <cmath>

namespace JsonText {

QByteArray string(const QString& text)
{
    const QByteArray utf8 = text.toUtf8();
    QByteArray out;
    out.reserve(utf8.size() + 2);
    out += '"';
    // Works on UTF-8 bytes, so every byte of a multi-byte character is 0x80 or above, misses every
    // case and is copied unchanged.
    for (const char ch : utf8) {
        const auto c = static_cast<unsigned char>(ch);
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '/': out += "\\/"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            if (c < 0x20) {
                char escape[8];
                std::snprintf(escape, sizeof escape, "\\u%04x", c);
                out += escape;
            } else {
                out += ch;
            }
        }
    }
    out += '"';
    return out;
}

QByteArray number(double value)
{
    // NaN and both infinities have no JSON form and are written as 0.
    if (!std::isfinite(value))
        return "0";
    // Whole values below 1e15 in magnitude print as plain integers, e.g. 3.0 gives "3" and -0.0
    // gives "0"; 1e15 itself falls through to to_chars.
    if (value == std::floor(value) && std::fabs(value) < 1e15)
        return QByteArray::number(static_cast<qint64>(value));
    char buffer[64];
    // The single-argument to_chars writes the shortest form that parses back to the same double,
    // and 64 bytes covers any double.
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return QByteArray(buffer, static_cast<qsizetype>(result.ptr - buffer));
}

QByteArray integer(qint64 value)
{
    return QByteArray::number(value);
}

} // namespace JsonText
