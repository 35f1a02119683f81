#pragma once

#include <QList>
#include <QSet>
#include <QString>
#include <optional>
#include <utility>

enum class FileKind { photo, video, audio, sidecar, other };

namespace FileKinds {

// Every kind, in declaration order.
const QList<FileKind>& allCases();
// photo, video, audio: the kinds a new project takes.
const QList<FileKind>& mediaKinds();

QString rawValue(FileKind kind);
std::optional<FileKind> fromRawValue(const QString& raw);
// The kind of an extension given without its dot; `other` when no table holds it.
FileKind fromExtension(const QString& extension);
// Lower-case extensions of each kind that has a table (all but `other`), in table order.
const QList<std::pair<FileKind, QSet<QString>>>& extensionsByKind();
// The extensions of one kind in their table order (for hints).
QStringList orderedExtensions(FileKind kind);

// Reads a stored kind list: split at ",", empty pieces dropped, "rawPhoto" read as photo,
// unknown pieces dropped, each kind kept at its first occurrence.
QList<FileKind> decodeList(const QString& text);
// Joins raw values with "," (no spaces).
QString encodeList(const QList<FileKind>& kinds);

} // namespace FileKinds

enum class TransferStatus { pending, copying, verifying, completed, skippedDuplicate, failed };

namespace TransferStatuses {
const QList<TransferStatus>& allCases();
QString rawValue(TransferStatus status);
std::optional<TransferStatus> fromRawValue(const QString& raw);
} // namespace TransferStatuses
