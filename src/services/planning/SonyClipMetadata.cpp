/*
 * Reads camera make, model, lens and capture date from a clip's XML metadata. read filters by
 * extension, then tries an "xml " box found by walking the clip's box tree (descending only into
 * the containerBoxTypes set), and then a sidecar file beside the clip named after its stem; the
 * first bytes found go to parse. parse feeds them to expat, whose element-start callback copies
 * the Device, Lens and CreationDate attributes into a CaptureMetadata. Every file is opened
 * through ReadOnlyFile, and reads of XML are bounded by maximumXmlBytes.
 */
#include "SonyClipMetadata.h"

#include "CaptureDateText.h"
#include "utilities/FileHelpers.h"
#include "utilities/PathSafeName.h"

#include <QFile>
#include <QStringList>
#include <algorithm>
#include <cstring>
#include <expat.h>
#include <limits>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace SonyClipMetadata {

namespace {

// A file opened for reading that closes itself. Card files are outside input: a link or a FIFO
// named like a sidecar must neither lead elsewhere nor block the import, so only regular files open.
class ReadOnlyFile {
public:
    // The type is checked with fstat on the open descriptor, so the object checked is the one that
    // was opened. size_ stays 0 whenever the file is not open.
    explicit ReadOnlyFile(const QString& path)
    {
        fd_ = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
        if (fd_ < 0)
            return;
        struct stat st {};
        if (::fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode)) {
            ::close(fd_);
            fd_ = -1;
            return;
        }
        size_ = static_cast<quint64>(st.st_size);
    }
    ~ReadOnlyFile()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    ReadOnlyFile(const ReadOnlyFile&) = delete;
    ReadOnlyFile& operator=(const ReadOnlyFile&) = delete;

    bool isOpen() const { return fd_ >= 0; }
    quint64 size() const { return size_; }

    // Up to count bytes at the offset; fewer near the end. Absent for a count of 0 or a failed read.
    std::optional<QByteArray> read(quint64 offset, qint64 count) const
    {
        // An offset beyond off_t's range cannot be passed to pread, so it fails instead of turning
        // negative.
        if (count <= 0 || offset > static_cast<quint64>(std::numeric_limits<off_t>::max()))
            return std::nullopt;
        // The whole count is allocated up front; callers here ask for 8 bytes or at most
        // maximumXmlBytes.
        QByteArray bytes(count, Qt::Uninitialized);
        qint64 done = 0;
        while (done < count) {
            const ssize_t got = ::pread(fd_, bytes.data() + done, static_cast<size_t>(count - done),
                                        static_cast<off_t>(offset + static_cast<quint64>(done)));
            if (got < 0) {
                // An interrupted read is retried, while an end of file ends the loop and gives a
                // shorter result.
                if (errno == EINTR)
                    continue;
                return std::nullopt;
            }
            if (got == 0)
                break;
            done += got;
        }
        bytes.truncate(done);
        return bytes;
    }

private:
    int fd_ = -1;
    quint64 size_ = 0;
};

// Stops at the end of the array, so a short array gives a smaller value; bytes 00 00 01 00 give
// 256.
quint64 bigEndian(const QByteArray& bytes, qsizetype from, qsizetype count)
{
    quint64 value = 0;
    for (qsizetype i = from; i < from + count && i < bytes.size(); ++i)
        value = (value << 8) | static_cast<quint8>(bytes[i]);
    return value;
}

bool isPrintableASCII(const QByteArray& bytes)
{
    for (char c : bytes) {
        const auto byte = static_cast<quint8>(c);
        if (byte < 0x20 || byte > 0x7E)
            return false;
    }
    return true;
}

// 0, or 4 when a "meta" box starts with version and flags instead of a child box.
quint64 childPadding(const ReadOnlyFile& file, quint64 contentStart, const QByteArray& type)
{
    if (type != QByteArrayLiteral("meta"))
        return 0;
    // When bytes 4 to 7 read as printable ASCII, they are taken as a child box's type and the
    // children start at once; otherwise 4 bytes are skipped. A read shorter than 8 bytes also
    // gives 4.
    const auto head = file.read(contentStart, 8);
    if (head && head->size() == 8 && isPrintableASCII(head->mid(4, 4)))
        return 0;
    return 4;
}

std::optional<QByteArray> xmlBox(const ReadOnlyFile& file, quint64 start, quint64 end, int depth)
{
    // Bounds recursion on nested boxes taken from the card.
    if (depth > maximumDepth)
        return std::nullopt;
    quint64 offset = start;
    // Sizes come from the card: compare against what is left before adding anything.
    while (offset <= end && end - offset >= 8) {
        const auto header = file.read(offset, 8);
        if (!header || header->size() < 8)
            return std::nullopt;
        const QByteArray type = header->mid(4, 4);
        const quint64 size32 = bigEndian(*header, 0, 4);
        quint64 size = 0;
        quint64 headerLength = 8;
        // A size of 0 runs to the end of the enclosing range, and a size of 1 means a 64-bit size
        // follows the type. A 64-bit size must cover its own 16-byte header, and a 32-bit size
        // below 8 is invalid.
        if (size32 == 0) {
            size = end - offset;
        } else if (size32 == 1) {
            if (offset > std::numeric_limits<quint64>::max() - 8)
                return std::nullopt;
            const auto large = file.read(offset + 8, 8);
            if (!large || large->size() < 8)
                return std::nullopt;
            size = bigEndian(*large, 0, 8);
            headerLength = 16;
            if (size <= 15)
                return std::nullopt;
        } else if (size32 < 8) {
            return std::nullopt;
        } else {
            size = size32;
        }
        // Once the box is known to fit the range, boxEnd cannot overflow. Every accepted size is
        // at least its header length, so size - headerLength below cannot wrap.
        if (size > end - offset)
            return std::nullopt;
        const quint64 boxEnd = offset + size;

        if (type == QByteArrayLiteral("xml ")) {
            // A longer box is cut to maximumXmlBytes rather than skipped.
            const quint64 length = std::min<quint64>(size - headerLength, static_cast<quint64>(maximumXmlBytes));
            return file.read(offset + headerLength, static_cast<qint64>(length));
        }
        if (containerBoxTypes().contains(type)) {
            const quint64 childStart = offset + headerLength + childPadding(file, offset + headerLength, type);
            // Padding can reach past a tiny box: a "meta" box of size 8 plus 4 bytes of padding
            // would start its children beyond boxEnd, so it is not searched.
            if (childStart <= boxEnd) {
                // The search is depth-first and the first "xml " box wins; if a container holds
                // none, the scan goes on with its siblings.
                if (auto found = xmlBox(file, childStart, boxEnd, depth + 1))
                    return found;
            }
        }
        // Each size is at least 8, so the scan always advances; a size of 0 jumps to end and stops
        // it.
        offset = boxEnd;
    }
    return std::nullopt;
}

// Drops a namespace prefix: "nrt:Device" gives "Device".
QString localName(const char* qualified)
{
    const QStringList pieces = QString::fromUtf8(qualified).split(u':', Qt::SkipEmptyParts);
    return pieces.isEmpty() ? QString() : pieces.last();
}

std::optional<QString> attribute(const XML_Char** attributes, const char* wanted)
{
    // expat passes a null-terminated array of name and value pairs. A blank value counts as
    // absent.
    for (int i = 0; attributes && attributes[i]; i += 2) {
        if (std::strcmp(attributes[i], wanted) == 0) {
            const QString value = trimmedWhitespace(QString::fromUtf8(attributes[i + 1]));
            if (value.isEmpty())
                return std::nullopt;
            return value;
        }
    }
    return std::nullopt;
}

// Receives the parser's element starts and keeps what the clip elements say.
struct NonRealTimeMetaDelegate {
    CaptureMetadata metadata;

    // Each matching element overwrites earlier values, so a later Device wins, and a blank
    // attribute clears one set before.
    static void startElement(void* userData, const XML_Char* name, const XML_Char** attributes)
    {
        auto* self = static_cast<NonRealTimeMetaDelegate*>(userData);
        const QString element = localName(name);
        if (element == QStringLiteral("Device")) {
            self->metadata.cameraMake = attribute(attributes, "manufacturer");
            self->metadata.cameraModel = attribute(attributes, "modelName");
        } else if (element == QStringLiteral("Lens")) {
            self->metadata.lensModel = attribute(attributes, "modelName");
        } else if (element == QStringLiteral("CreationDate")) {
            const auto value = attribute(attributes, "value");
            // A value that does not parse as internet date text leaves the date absent.
            self->metadata.captureDate = value ? CaptureDateText::fromInternetText(*value) : std::nullopt;
        }
    }
};

} // namespace

const QSet<QString>& supportedExtensions()
{
    static const QSet<QString> set = { "mp4", "mov", "m4v", "mxf", "mts", "m2ts", "m2t" };
    return set;
}

const QSet<QByteArray>& containerBoxTypes()
{
    static const QSet<QByteArray> set = { "moov", "udta", "trak", "meta" };
    return set;
}

std::optional<CaptureMetadata> read(const QString& clipPath)
{
    // Extensions are compared lower-cased, so "MP4" matches too.
    if (!supportedExtensions().contains(pathExtension(clipPath).toLower()))
        return std::nullopt;
    // An embedded box wins even when parsing it finds nothing; the sidecar is then not tried.
    if (const auto xml = embeddedXML(clipPath))
        return parse(*xml);
    if (const auto xml = sidecarXML(clipPath))
        return parse(*xml);
    return std::nullopt;
}

std::optional<QByteArray> embeddedXML(const QString& clipPath)
{
    const ReadOnlyFile file(clipPath);
    if (!file.isOpen())
        return std::nullopt;
    return xmlBox(file, 0, file.size(), 0);
}

std::optional<QByteArray> sidecarXML(const QString& clipPath)
{
    const QString name = lastPathComponent(clipPath);
    // The folder keeps its trailing separator, so folder + stem + suffix is a sibling path.
    const QString folder = clipPath.left(clipPath.size() - name.size());
    const QString extension = pathExtension(name);
    const QString stem = extension.isEmpty() ? name : name.left(name.size() - extension.size() - 1);
    // For "C0001.MP4" the names tried are "C0001M01.XML", "C0001M01.xml", "C0001.XML" and
    // "C0001.xml", in that order. An empty sidecar, or one over the limit, is skipped rather than
    // cut.
    for (const char* suffix : { "M01.XML", "M01.xml", ".XML", ".xml" }) {
        const ReadOnlyFile file(folder + stem + QLatin1String(suffix));
        if (!file.isOpen() || file.size() == 0 || file.size() > static_cast<quint64>(maximumXmlBytes))
            continue;
        // The read may return fewer bytes than the size if the file shrank in the meantime.
        if (auto bytes = file.read(0, static_cast<qint64>(file.size())))
            return bytes;
    }
    return std::nullopt;
}

std::optional<CaptureMetadata> parse(const QByteArray& xml)
{
    // Bytes before the first '<' are skipped, and a buffer with no '<' holds no XML.
    const qsizetype open = xml.indexOf('<');
    if (open < 0)
        return std::nullopt;
    NonRealTimeMetaDelegate delegate;
    // A null encoding lets expat use the encoding the document declares.
    XML_Parser parser = XML_ParserCreate(nullptr);
    if (!parser)
        return std::nullopt;
    // No DTD parameter entities and no external entities: the document is outside input.
    XML_SetParamEntityParsing(parser, XML_PARAM_ENTITY_PARSING_NEVER);
    XML_SetUserData(parser, &delegate);
    XML_SetStartElementHandler(parser, &NonRealTimeMetaDelegate::startElement);
    const char* data = xml.constData() + open;
    qsizetype remaining = xml.size() - open;
    // expat takes int lengths; a clip XML is at most a few MiB, but feed it in slices anyway.
    constexpr qsizetype slice = 1 << 20;
    while (true) {
        // Each slice is at most 1 MiB, so the cast to int cannot overflow. For 2.5 MiB the slices
        // are 1, 1 and 0.5 MiB, and only the third is marked last.
        const int length = static_cast<int>(std::min(remaining, slice));
        const bool last = remaining <= slice;
        // A parse error stops the feeding, but values from elements already seen are kept, so a
        // damaged document can still give data.
        if (XML_Parse(parser, data, length, last ? 1 : 0) == XML_STATUS_ERROR)
            break;
        if (last)
            break;
        data += length;
        remaining -= length;
    }
    XML_ParserFree(parser);
    // A result with no fields is reported as absent, so read's callers can tell that nothing was
    // found.
    if (delegate.metadata == CaptureMetadata::empty())
        return std::nullopt;
    return delegate.metadata;
}

} // namespace SonyClipMetadata
