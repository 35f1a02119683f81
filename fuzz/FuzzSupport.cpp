/*
 * Turns fuzzer bytes into text, keeps one scratch folder per process, and stops the process when a
 * property fails.
 */
#include "FuzzSupport.h"

#include <QTemporaryDir>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace FuzzSupport {

QString text(FuzzedDataProvider& data, size_t maxLength)
{
    // One draw in eight (the 0 of 0 to 7) reads the bytes as UTF-16.
    const bool utf16 = data.ConsumeIntegralInRange<int>(0, 7) == 0;
    const std::string bytes = data.ConsumeRandomLengthString(maxLength);
    if (utf16) {
        // An odd trailing byte is dropped: 5 bytes give 2 code units.
        std::u16string units(bytes.size() / 2, u'\0');
        std::memcpy(units.data(), bytes.data(), units.size() * sizeof(char16_t));
        return QString::fromStdU16String(units);
    }
    return QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

std::optional<QString> optionalText(FuzzedDataProvider& data, size_t maxLength)
{
    if (!data.ConsumeBool())
        return std::nullopt;
    return text(data, maxLength);
}

QString scratchFolder()
{
    // Created on the first call and shared by later ones.
    static QTemporaryDir folder(QStringLiteral("/tmp/corvane-fuzz-XXXXXX"));
    if (!folder.isValid())
        fail("scratch folder", folder.errorString());
    return folder.path();
}

void fail(const char* what, const QString& detail)
{
    std::fprintf(stderr, "\nproperty failed: %s\n%s\n", what, detail.toUtf8().constData());
    // Flushed by hand, because abort does not flush streams.
    std::fflush(stderr);
    std::abort();
}

} // namespace FuzzSupport
