#pragma once

#include <QByteArray>
#include <QString>

// Replaces a file's content all at once: a reader sees the old bytes or the new ones, never a
// torn mix, and a failed write leaves the old file as it was.
namespace AtomicFile {

// False with the reason in `error` (when given) when the file could not be written, or when the
// name leads (through links too) to something other than a regular file.
bool write(const QString& path, const QByteArray& bytes, QString* error = nullptr);

} // namespace AtomicFile
