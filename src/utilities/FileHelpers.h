#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QtGlobal>
#include <optional>
#include <utility>

// Size in bytes of a regular file at the path (links are not followed); 0 when unknown.
qint64 fileSizeBytes(const QString& path);

// The path with a suffix put before the extension of its last component:
// "/a/IMG_0001.CR3" + "-1" gives "/a/IMG_0001-1.CR3"; "/a/README" gives "/a/README-1".
QString appendingNameSuffix(const QString& path, const QString& suffix);

// The counter name `counter` of a path, as a copy whose name is taken gets it:
// "/a/IMG_0001.JPG" and 2 give "/a/IMG_0001-2.JPG".
QString counterName(const QString& path, quint64 counter);
// The name a counter name was made of, and its counter: "IMG_0001-3.JPG" gives
// ("IMG_0001.JPG", 3); none for a name that is no counter name of any.
std::optional<std::pair<QString, quint64>> counterNameParts(const QString& name);

// The extension of a path's last component (text after its last dot, when that dot is not
// the first character), without the dot; empty when there is none.
QString pathExtension(const QString& path);

// The last path component.
QString lastPathComponent(const QString& path);

// A name or path given as bytes (by the filesystem, on the command line) as text, and in `valid`
// whether the bytes were valid UTF-8: otherwise the text holds U+FFFD in place of the bad bytes
// and no longer names the same file.
QString decodedPath(QByteArrayView bytes, bool& valid);

// A whole file read from outside: settings, an exchange file. Only a regular file is read (a
// pipe would block, a device may never end), at most `maxBytes` of it, and nothing waits.
struct FileRead {
    enum class Outcome { read, missing, notRegular, tooLarge, unreadable };
    Outcome outcome = Outcome::missing;
    QByteArray bytes; // only when read
};
FileRead readRegularFile(const QString& path, qint64 maxBytes);
