/*
 * Reads a capture time from a raw file laid out as nested heaps of ten-byte entries. captureText
 * opens the stream if needed, checks the byte-order mark and the signature in the fourteen-byte
 * header, and treats everything after the header as the root heap. It looks among the root entries
 * for the image-properties folder, lists that folder's entries and takes the first captured-time
 * entry's 32-bit second count, formatted as "YYYY:MM:DD HH:MM:SS" in UTC. Reader keeps every read
 * inside the file, and Ciff decodes numbers in the file's byte order and checks that each table
 * and value lies within its heap. Any failure or exception gives no result.
 */
#include "CanonRawTime.h"

#include <QByteArray>
#include <QList>
#include <ctime>
#include <exiv2/exiv2.hpp>

namespace CanonRawTime {

namespace {

// Entry tags: two bits say where the value lies, the other fourteen name it.
constexpr quint16 locationMask = 0xC000;
constexpr quint16 inEntry = 0x4000;
constexpr quint16 idMask = 0x3FFF;
constexpr quint16 imagePropertiesFolder = 0x300A;
constexpr quint16 capturedTime = 0x180E;
constexpr qint64 entryBytes = 10;

class Reader {
public:
    explicit Reader(Exiv2::BasicIo& io) : io_(io), size_(static_cast<qint64>(io.size())) {}

    qint64 size() const { return size_; }

    // Exactly count bytes at the offset, or absent when they do not all lie in the file.
    std::optional<QByteArray> at(qint64 offset, qint64 count)
    {
        // Bounds are checked by subtraction, so offset + count cannot overflow. A failed seek or
        // short read also counts as absent.
        if (offset < 0 || count <= 0 || count > size_ || offset > size_ - count)
            return std::nullopt;
        QByteArray bytes(count, Qt::Uninitialized);
        if (io_.seek(static_cast<int64_t>(offset), Exiv2::BasicIo::beg) != 0
            || io_.read(reinterpret_cast<Exiv2::byte*>(bytes.data()), static_cast<long>(count)) != static_cast<long>(count))
            return std::nullopt;
        return bytes;
    }

private:
    Exiv2::BasicIo& io_;
    qint64 size_;
};

struct Heap {
    qint64 start;
    qint64 length;
};

struct Entry {
    quint16 tag;
    QByteArray bytes; // the entry's ten bytes
};

class Ciff {
public:
    Ciff(Reader& reader, bool littleEndian) : reader_(reader), little_(littleEndian) {}

    quint32 number(const QByteArray& bytes, qsizetype at, int width) const
    {
        quint32 value = 0;
        for (int i = 0; i < width; ++i) {
            // Bytes are always combined most significant first; for little-endian the index runs
            // backwards. For example, width 2 on bytes 0x34 0x12 gives 0x1234 when little.
            const quint32 byte = static_cast<quint8>(bytes[at + (little_ ? width - 1 - i : i)]);
            value = (value << 8) | byte;
        }
        return value;
    }

    // The entries of a heap: its last four bytes give where its table starts.
    std::optional<QList<Entry>> entries(const Heap& heap)
    {
        // The last four bytes hold the table's offset from the heap start. The table needs at
        // least its two count bytes before that four-byte tail, hence the limit of length - 6.
        const auto tail = reader_.at(heap.start + heap.length - 4, 4);
        if (heap.length < 6 || !tail)
            return std::nullopt;
        const qint64 table = number(*tail, 0, 4);
        if (table > heap.length - 6)
            return std::nullopt;
        const auto countBytes = reader_.at(heap.start + table, 2);
        if (!countBytes)
            return std::nullopt;
        const qint64 count = number(*countBytes, 0, 2);
        // The entries must fit between the count and the tail. count is at most 65535, so count *
        // 10 cannot overflow.
        if (count * entryBytes > heap.length - 6 - table)
            return std::nullopt;
        const auto all = reader_.at(heap.start + table + 2, count * entryBytes);
        if (!all && count > 0)
            return std::nullopt;
        QList<Entry> result;
        for (qint64 i = 0; i < count; ++i) {
            const QByteArray bytes = all->mid(i * entryBytes, entryBytes);
            result.append({ static_cast<quint16>(number(bytes, 0, 2)), bytes });
        }
        return result;
    }

    // Where an entry's value lies inside its heap.
    std::optional<Heap> value(const Heap& heap, const Entry& entry) const
    {
        // Only values stored in the heap, with both location bits clear, have a length and offset
        // here; any other location gives nothing.
        if ((entry.tag & locationMask) != 0)
            return std::nullopt;
        const qint64 length = number(entry.bytes, 2, 4);
        const qint64 offset = number(entry.bytes, 6, 4);
        if (offset > heap.length || length > heap.length - offset)
            return std::nullopt;
        return Heap { heap.start + offset, length };
    }

    std::optional<quint32> seconds(const Heap& heap, const Entry& entry)
    {
        // A value held in the entry itself is read straight from the four bytes after the tag.
        if ((entry.tag & locationMask) == inEntry)
            return number(entry.bytes, 2, 4);
        const auto where = value(heap, entry);
        // The value must span at least eight bytes, though only its first four are read as the
        // second count.
        if (!where || where->length < 8)
            return std::nullopt;
        const auto bytes = reader_.at(where->start, 4);
        if (!bytes)
            return std::nullopt;
        return number(*bytes, 0, 4);
    }

private:
    Reader& reader_;
    bool little_;
};

} // namespace

std::optional<QString> captureText(Exiv2::BasicIo& io)
{
    try {
        // What this opens it closes again; what the caller opened stays open.
        struct Closer {
            Exiv2::BasicIo* io = nullptr;
            ~Closer()
            {
                if (io)
                    io->close();
            }
        } closer;
        if (!io.isopen()) {
            if (io.open() != 0)
                return std::nullopt;
            closer.io = &io;
        }
        Reader reader(io);
        const auto header = reader.at(0, 14);
        if (!header || header->mid(6, 8) != QByteArrayLiteral("HEAPCCDR"))
            return std::nullopt;
        const QByteArray order = header->left(2);
        if (order != QByteArrayLiteral("II") && order != QByteArrayLiteral("MM"))
            return std::nullopt;
        Ciff ciff(reader, order == QByteArrayLiteral("II"));
        const qint64 headerLength = ciff.number(*header, 2, 4);
        // The header length must leave at least one byte for the root heap.
        if (headerLength < 14 || headerLength >= reader.size())
            return std::nullopt;
        const Heap root { headerLength, reader.size() - headerLength };
        const auto rootEntries = ciff.entries(root);
        if (!rootEntries)
            return std::nullopt;
        for (const Entry& folder : *rootEntries) {
            // Tags are compared with the location bits masked off, so the folder is found wherever
            // its value is stored.
            if ((folder.tag & idMask) != imagePropertiesFolder)
                continue;
            const auto properties = ciff.value(root, folder);
            const auto entries = properties ? ciff.entries(*properties) : std::nullopt;
            if (!entries)
                continue;
            for (const Entry& entry : *entries) {
                if ((entry.tag & idMask) != capturedTime)
                    continue;
                // A captured-time entry whose value cannot be read ends the search with no result,
                // rather than looking further.
                const auto seconds = ciff.seconds(*properties, entry);
                if (!seconds)
                    return std::nullopt;
                // The count is the clock's reading taken as if it were UTC.
                const std::time_t clock = static_cast<std::time_t>(*seconds);
                std::tm parts {};
                if (!gmtime_r(&clock, &parts))
                    return std::nullopt;
                char text[32];
                std::strftime(text, sizeof text, "%Y:%m:%d %H:%M:%S", &parts);
                return QString::fromLatin1(text);
            }
        }
    } catch (const std::exception&) {
    }
    return std::nullopt;
}

} // namespace CanonRawTime
