#include "ArchiveProbe.h"

#include "EngineSupport.h"

#include "services/copy/CancellationError.h"
#include "utilities/FileDescriptor.h"

#include <QFile>
#include <array>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace ArchiveProbe {

namespace {

// Up to this size a file is compared whole; above, kBlocks blocks of kBlock bytes each.
constexpr qint64 kBlock = 64 * 1024;
constexpr int kBlocks = 16;
constexpr qint64 kWholeUpTo = kBlock * kBlocks;

// The file at `path` as a regular file of `size` bytes, or not open.
FileDescriptor openRegular(const QString& path, qint64 size, const DestinationRoot* root, bool* present)
{
    *present = false;
    const bool inside = root && EngineSupport::isInsideFolder(path, root->path());
    FileDescriptor file = inside ? root->openFile(path)
                                 : FileDescriptor(::open(QFile::encodeName(path).constData(),
                                                         O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW | O_NONBLOCK));
    struct stat st {};
    if (!file.isOpen()) {
        // A link or another thing the open refused still stands there.
        *present = inside ? root->describe(path, st) : ::lstat(QFile::encodeName(path).constData(), &st) == 0;
        return FileDescriptor();
    }
    *present = true;
    if (::fstat(file.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size != size || (inside && st.st_dev != root->device()))
        return FileDescriptor();
    return file;
}

bool readFully(int fd, char* into, qint64 length, qint64 offset)
{
    while (length > 0) {
        const ssize_t got = ::pread(fd, into, static_cast<size_t>(length), offset);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return false;
        into += got;
        length -= got;
        offset += got;
    }
    return true;
}

// Whether the two open files of `size` bytes agree at every compared byte; nothing when one
// cannot be read.
std::optional<bool> agree(int first, int second, qint64 size)
{
    auto a = std::make_unique<std::array<char, kBlock>>();
    auto b = std::make_unique<std::array<char, kBlock>>();
    auto compareAt = [&](qint64 offset, qint64 length) -> std::optional<bool> {
        if (!readFully(first, a->data(), length, offset) || !readFully(second, b->data(), length, offset))
            return std::nullopt;
        return std::memcmp(a->data(), b->data(), static_cast<size_t>(length)) == 0;
    };
    if (size <= kWholeUpTo) {
        for (qint64 offset = 0; offset < size; offset += kBlock) {
            const std::optional<bool> same = compareAt(offset, std::min(kBlock, size - offset));
            if (!same || !*same)
                return same;
        }
        return true;
    }
    // From the first block to the last, evenly apart.
    for (int i = 0; i < kBlocks; ++i) {
        const qint64 offset = (size - kBlock) * i / (kBlocks - 1);
        const std::optional<bool> same = compareAt(offset, kBlock);
        if (!same || !*same)
            return same;
    }
    return true;
}

Holds compare(const QString& reference, const DestinationRoot* referenceRoot, const QString& copy, qint64 size, const DestinationRoot* root)
{
    bool present = false;
    const FileDescriptor standing = openRegular(copy, size, root, &present);
    if (!standing.isOpen())
        return present ? Holds::other : Holds::none;
    bool referencePresent = false;
    const FileDescriptor source = openRegular(reference, size, referenceRoot, &referencePresent);
    if (!source.isOpen())
        return Holds::other;
    const std::optional<bool> same = agree(source.get(), standing.get(), size);
    // A copy that cannot be read holds nothing; a card file that cannot be read proves nothing.
    return same && *same ? Holds::same : Holds::other;
}

} // namespace

Holds holdsBytesOf(const QString& source, const QString& copy, qint64 size, const DestinationRoot* root)
{
    return compare(source, nullptr, copy, size, root);
}

Holds sameBytes(const QString& first, const QString& second, qint64 size, const DestinationRoot* root)
{
    return compare(first, root, second, size, root);
}

std::optional<QString> digestOf(const QString& copy, qint64 size, const DestinationRoot* root,
                                const IntegrityVerifier::CancellationTest& isCancelled)
{
    bool present = false;
    const FileDescriptor file = openRegular(copy, size, root, &present);
    if (!file.isOpen())
        return std::nullopt;
    try {
        return IntegrityVerifier::sha256(file.get(), copy, isCancelled);
    } catch (const CancellationError&) {
        throw;
    } catch (...) {
        // An unreadable file is no copy.
        return std::nullopt;
    }
}

} // namespace ArchiveProbe
