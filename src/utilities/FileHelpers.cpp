/*
 * Path text helpers and a bounded file reader over POSIX calls. The name helpers drop trailing
 * slashes, split at the last slash, take the extension after a last dot that is not first, and
 * build or parse counter names of the form stem-N.ext. readRegularFile checks the path with stat,
 * opens it without blocking, checks the open file again with fstat, then reads into a buffer sized
 * from the file's length. Reading stops at end of file, at an error or at one byte past maxBytes.
 */
#include <algorithm>
#include "FileHelpers.h"

#include <QFile>
#include <QStringDecoder>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

qint64 fileSizeBytes(const QString& path)
{
    struct stat st {};
    const QByteArray native = path.toUtf8();
    // lstat describes a symbolic link itself, so a link, like any entry that is not a regular file
    // or a missing path, gives 0.
    if (::lstat(native.constData(), &st) != 0 || !S_ISREG(st.st_mode))
        return 0;
    return static_cast<qint64>(st.st_size);
}

QString decodedPath(QByteArrayView bytes, bool& valid)
{
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(bytes);
    // Any bad byte anywhere in the input sets the decoder's error, so `valid` covers the whole
    // input.
    valid = !decoder.hasError();
    return text;
}

QString lastPathComponent(const QString& path)
{
    QString trimmed = path;
    // Trailing slashes are dropped but one character is always kept: "/a/b/" gives "b".
    while (trimmed.size() > 1 && trimmed.endsWith(u'/'))
        trimmed.chop(1);
    const qsizetype slash = trimmed.lastIndexOf(u'/');
    return slash < 0 ? trimmed : trimmed.mid(slash + 1);
}

QString pathExtension(const QString& path)
{
    const QString name = lastPathComponent(path);
    const qsizetype dot = name.lastIndexOf(u'.');
    // No dot gives -1, and a dot at index 0 leaves a name like ".profile" without an extension.
    if (dot <= 0)
        return {};
    return name.mid(dot + 1);
}

QString appendingNameSuffix(const QString& path, const QString& suffix)
{
    QString trimmed = path;
    while (trimmed.size() > 1 && trimmed.endsWith(u'/'))
        trimmed.chop(1);
    const qsizetype slash = trimmed.lastIndexOf(u'/');
    const QString folder = slash < 0 ? QString() : trimmed.left(slash + 1);
    const QString name = slash < 0 ? trimmed : trimmed.mid(slash + 1);
    const QString extension = pathExtension(name);
    // The extension and its dot are cut off: "IMG_0001.CR3" leaves the stem "IMG_0001".
    const QString stem = extension.isEmpty() ? name : name.left(name.size() - extension.size() - 1);
    return folder + stem + suffix + (extension.isEmpty() ? QString() : "." + extension);
}

QString counterName(const QString& path, quint64 counter)
{
    return appendingNameSuffix(path, u'-' + QString::number(counter));
}

std::optional<std::pair<QString, quint64>> counterNameParts(const QString& name)
{
    const QString extension = pathExtension(name);
    const QString stem = extension.isEmpty() ? name : name.left(name.size() - extension.size() - 1);
    const qsizetype dash = stem.lastIndexOf(u'-');
    // The dash must be neither first nor last in the stem, so "-3.JPG" and "IMG-.JPG" are no
    // counter names.
    if (dash <= 0 || dash + 1 >= stem.size())
        return std::nullopt;
    const QStringView digits = QStringView(stem).mid(dash + 1);
    // Only ASCII digits may follow the dash, so the conversion below fails only on a number beyond
    // 64 bits.
    if (!std::all_of(digits.begin(), digits.end(), [](QChar c) { return c >= u'0' && c <= u'9'; }))
        return std::nullopt;
    bool ok = false;
    const quint64 counter = digits.toULongLong(&ok);
    if (!ok)
        return std::nullopt;
    // The extension is put back: "IMG_0001-3.JPG" gives the family "IMG_0001.JPG" and 3.
    const QString family = extension.isEmpty() ? stem.left(dash) : stem.left(dash) + u'.' + extension;
    return std::pair { family, counter };
}

FileRead readRegularFile(const QString& path, qint64 maxBytes)
{
    const QByteArray native = QFile::encodeName(path);
    struct stat st {};
    // Looked at before opening: opening a device alone can have effects.
    if (::stat(native.constData(), &st) != 0)
        return { errno == ENOENT || errno == ENOTDIR ? FileRead::Outcome::missing : FileRead::Outcome::unreadable, {} };
    if (!S_ISREG(st.st_mode))
        return { FileRead::Outcome::notRegular, {} };
    if (st.st_size > maxBytes)
        return { FileRead::Outcome::tooLarge, {} };
    // Non-blocking, and looked at again: the name may have been replaced by a pipe meanwhile.
    const int fd = ::open(native.constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    // The name can vanish between stat and open, which again counts as missing.
    if (fd < 0)
        return { errno == ENOENT ? FileRead::Outcome::missing : FileRead::Outcome::unreadable, {} };
    FileRead result;
    if (::fstat(fd, &st) != 0) {
        result.outcome = FileRead::Outcome::unreadable;
    } else if (!S_ISREG(st.st_mode)) {
        result.outcome = FileRead::Outcome::notRegular;
    } else if (st.st_size > maxBytes) {
        result.outcome = FileRead::Outcome::tooLarge;
    } else {
        // One byte over the bound is enough to tell a file that grew since it was measured.
        QByteArray bytes(static_cast<qsizetype>(st.st_size) + 1, Qt::Uninitialized);
        qsizetype filled = 0;
        result.outcome = FileRead::Outcome::read;
        for (;;) {
            // A full buffer grows, up to maxBytes + 1; once it is full past maxBytes, the file
            // holds more than allowed. With maxBytes 100, a file measured at 10 bytes starts with
            // an 11-byte buffer, and growth reaching 101 filled bytes gives tooLarge.
            if (filled == bytes.size()) {
                if (filled > maxBytes) {
                    result.outcome = FileRead::Outcome::tooLarge;
                    break;
                }
                bytes.resize(qMin<qint64>(maxBytes + 1, filled * 2 + 1));
            }
            const ssize_t got = ::read(fd, bytes.data() + filled, static_cast<size_t>(bytes.size() - filled));
            // A read interrupted by a signal is retried.
            if (got < 0 && errno == EINTR)
                continue;
            if (got < 0) {
                result.outcome = FileRead::Outcome::unreadable;
                break;
            }
            // Zero bytes read means end of file.
            if (got == 0)
                break;
            filled += got;
        }
        if (result.outcome == FileRead::Outcome::read) {
            // The spare byte is cut off, so `bytes` holds exactly what was read.
            bytes.truncate(filled);
            result.bytes = std::move(bytes);
        }
    }
    ::close(fd);
    return result;
}
