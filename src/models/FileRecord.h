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
    // The key a failure is kept under: its shot's key, the card and the path it was read at. A
    // failure is one card's file that was not archived; it never shares a key with a copy of the
    // shot or with another card's failure, so that recording it replaces neither.
    // The key a file is archived under when another shot with its key but other bytes holds the
    // key: the key and its checksum.
    static QString distinctKey(const QString& dedupKey, const QString& checksum) { return dedupKey + u'|' + checksum; }
    static QString failureKey(const QString& dedupKey, const std::optional<QString>& sourceVolume, const QString& sourcePath);
};

// The file-and-size key: lower-cased name, "|", size in decimal.
QString fileAndSizeKey(const QString& fileName, qint64 fileSize);
