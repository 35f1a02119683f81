// A clip's XML, found by walking the boxes of a file from a card, or given as bytes: the walk
// ends on every box tree, stays inside the file and the size limit, and the reader survives
// any XML. The first byte chooses: even walks a clip file, odd parses the rest as XML.
#include "FuzzSupport.h"

#include "services/planning/SonyClipMetadata.h"

#include <QFile>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size)
{
    if (size == 0)
        return 0;
    const QByteArray content(reinterpret_cast<const char*>(bytes + 1), static_cast<qsizetype>(size - 1));
    if (bytes[0] % 2 == 1) {
        SonyClipMetadata::parse(content);
        return 0;
    }

    static const QString clip = FuzzSupport::scratchFolder() + QStringLiteral("/C0001.MP4");
    QFile file(clip);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(content) != content.size())
        FuzzSupport::fail("writing the clip", file.errorString());
    file.close();

    if (const auto xml = SonyClipMetadata::embeddedXML(clip)) {
        FUZZ_CHECK(xml->size() <= SonyClipMetadata::maximumXmlBytes, QString::number(xml->size()));
        // What the walk returns is bytes of the file, never more than it holds.
        FUZZ_CHECK(content.contains(*xml), QString::number(xml->size()));
        SonyClipMetadata::parse(*xml);
    }
    SonyClipMetadata::read(clip);
    return 0;
}
