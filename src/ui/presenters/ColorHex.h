#pragma once

#include <QColor>
#include <QString>
#include <optional>

// Six-digit hexadecimal colour text ("FDB600", "#fdb600") to an opaque sRGB colour. Never
// fails: text that does not read as six hexadecimal digits gives the standard gray.
namespace ColorHex {
// The 24-bit value, or nullopt when the text does not read. Keeps the number reader's sign
// rules: "+" and five digits reads those digits, "-" reads only five zeros.
std::optional<quint32> value(const QString& text);
QColor color(const QString& text);
// The gray drawn for an unreadable colour text.
QColor standardGray();
} // namespace ColorHex
