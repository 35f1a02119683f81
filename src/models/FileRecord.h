#pragma once

#include "FileKind.h"

#include <QDateTime>
#include <QString>
#include <optional>

// The history entry of one file of one card's import into one project.
struct FileRecord {
    QString id;
    QString projectId;
    QString sourcePath;
    std::optional<QString> destinationPath;
    QString fileName;
    qint64 fileSize = 0;
    FileKind kind = FileKind::other;
    std::optional<QString> checksum;
    std::optional<QString> checksumAlgorithm;
    std::optional<QDateTime> captureDate;
    std::optional<QString> cameraMake;
    std::optional<QString> cameraModel;
    std::optional<QString> lensModel;
    QString dedupKey;
    TransferStatus status = TransferStatus::pending;
    std::optional<QDateTime> copiedAt;
    std::optional<QDateTime> secondaryCopiedAt;
    std::optional<QString> errorMessage;
    QDateTime createdAt;
    // Which card the source was read from (Device::cardIdentity); absent when unknown.
    std::optional<QString> sourceVolume;

    bool operator==(const FileRecord&) const = default;

    // Lower-cased name | size | capture seconds or "no-date" | trimmed lower-cased model or "no-model".
    static QString makeDedupKey(const QString& fileName, qint64 fileSize,
                                const std::optional<QDateTime>& captureDate,
                                const std::optional<QString>& cameraModel);
    // The key a record of a card file that was not archived (failed, skipped) is kept under: its
    // shot's key, its status, the card and the path it was read at. Such a record never shares
    // a key with a copy of the shot or with another card's record, so recording it replaces
    // neither.
    static QString unarchivedKey(const QString& dedupKey, TransferStatus status, const std::optional<QString>& sourceVolume,
                                 const QString& sourcePath);
    static QString failureKey(const QString& dedupKey, const std::optional<QString>& sourceVolume, const QString& sourcePath)
    {
        return unarchivedKey(dedupKey, TransferStatus::failed, sourceVolume, sourcePath);
    }
};

// A completed record whose file was proved to hold its bytes no longer (gone, overwritten or
// replaced): a new copy of those bytes takes its place in the history.
struct LostRecord {
    QString id;
    QString destinationPath;
    QString checksum;
    bool operator==(const LostRecord&) const = default;
};

// The file-and-size key: lower-cased name, "|", size in decimal.
QString fileAndSizeKey(const QString& fileName, qint64 fileSize);
