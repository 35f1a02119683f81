#pragma once

#include <QString>
#include <fuzzer/FuzzedDataProvider.h>
#include <optional>

// Shared by the fuzz targets: outside text in the forms it reaches the program, and a hard stop
// when a property does not hold (libFuzzer keeps the input that caused it).
namespace FuzzSupport {

// Text of up to maxLength bytes, read as UTF-8 mostly and now and then as raw UTF-16, so that
// unpaired surrogates reach the code too.
QString text(FuzzedDataProvider& data, size_t maxLength = 256);
std::optional<QString> optionalText(FuzzedDataProvider& data, size_t maxLength = 256);

// A folder of this process's own for files the readers must open; removed at exit.
QString scratchFolder();

[[noreturn]] void fail(const char* what, const QString& detail = QString());

} // namespace FuzzSupport

#define FUZZ_CHECK(condition, detail)                                                                    \
    do {                                                                                                 \
        if (!(condition))                                                                                \
            FuzzSupport::fail(#condition, (detail));                                                     \
    } while (false)
