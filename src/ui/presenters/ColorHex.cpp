/*
 * Parses six-digit hex colour text into a 24-bit value and turns it into an opaque colour. Text
 * that does not read falls back to a fixed gray.
 */
#include "ColorHex.h"

namespace {

int hexDigit(QChar c)
{
    const char16_t u = c.unicode();
    if (u >= '0' && u <= '9')
        return u - '0';
    if (u >= 'a' && u <= 'f')
        return u - 'a' + 10;
    if (u >= 'A' && u <= 'F')
        return u - 'A' + 10;
    return -1;
}

} // namespace

namespace ColorHex {

std::optional<quint32> value(const QString& text)
{
    QStringView s(text);
    if (s.startsWith(u'#'))
        s = s.mid(1);
    // The length is checked before any sign is removed, so a sign takes one of the six characters:
    // "+12345" reads as five digits.
    if (s.size() != 6)
        return std::nullopt;

    bool negative = false;
    if (s.front() == u'+' || s.front() == u'-') {
        negative = s.front() == u'-';
        s = s.mid(1);
    }
    quint32 result = 0;
    for (QChar c : s) {
        const int digit = hexDigit(c);
        if (digit < 0)
            return std::nullopt;
        // At most six digits are accumulated, so the result never exceeds 0xFFFFFF.
        result = result * 16 + quint32(digit);
    }
    // An unsigned reader takes a minus sign only in front of zero.
    if (negative && result != 0)
        return std::nullopt;
    return result;
}

QColor standardGray()
{
    return QColor::fromRgbF(0.557f, 0.557f, 0.576f);
}

QColor color(const QString& text)
{
    const auto v = value(text);
    if (!v)
        return standardGray();
    // The bytes are split high to low: 0x123456 gives red 0x12, green 0x34 and blue 0x56.
    return QColor::fromRgb(int((*v >> 16) & 0xFF), int((*v >> 8) & 0xFF), int(*v & 0xFF));
}

} // namespace ColorHex
