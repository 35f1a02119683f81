// Capture metadata of a photo, movie or sound file from a card, read through Exiv2 and
// libavformat exactly as an import reads it. The first byte chooses the file's extension (and
// with it the reader); the rest is the file.
#include "FuzzSupport.h"

#include "services/planning/MetadataExtractor.h"

#include <QFile>

namespace {

const char* const kExtensions[] = { "jpg", "tif", "heic", "cr3", "nef", "dng", "png", "mp4",
                                    "mov", "mts", "mxf", "avi", "wav", "mp3", "m4a", "mkv" };

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    MetadataExtractor::initializeLibraries();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size)
{
    if (size == 0)
        return 0;
    constexpr size_t count = sizeof kExtensions / sizeof kExtensions[0];
    const QString path = FuzzSupport::scratchFolder() + QStringLiteral("/FILE0001.")
        + QLatin1String(kExtensions[bytes[0] % count]);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)
        || file.write(reinterpret_cast<const char*>(bytes + 1), static_cast<qint64>(size - 1)) != static_cast<qint64>(size - 1))
        FuzzSupport::fail("writing the file", file.errorString());
    file.close();

    const CaptureMetadata metadata = MetadataExtractor::extract(path);
    // The file's own modification date stands in for a missing capture date.
    FUZZ_CHECK(metadata.captureDate && metadata.captureDate->isValid(), path);
    QFile::remove(path);
    return 0;
}
