/*
 * Builds the text keys used to match file records: a shot's dedup key, the key of a record that
 * was not archived, and a name-and-size key.
 */
#include "FileRecord.h"

#include "utilities/PathSafeName.h"

QString FileRecord::makeDedupKey(const QString& fileName, qint64 fileSize,
                                 const std::optional<QDateTime>& captureDate,
                                 const std::optional<QString>& cameraModel)
{
    // Example: "A.JPG", 10 bytes, no date and model " Cam " give "a.jpg|10|no-date|cam".
    QString dateText = QStringLiteral("no-date");
    if (captureDate) {
        // Whole seconds since 1970, truncated toward zero.
        const qint64 msecs = captureDate->toMSecsSinceEpoch();
        dateText = QString::number(msecs / 1000);
    }
    const QString modelText = cameraModel ? trimmedWhitespace(*cameraModel).toLower() : QStringLiteral("no-model");
    return fileName.toLower() + u'|' + QString::number(fileSize) + u'|' + dateText + u'|' + modelText;
}

QString FileRecord::unarchivedKey(const QString& dedupKey, TransferStatus status, const std::optional<QString>& sourceVolume,
                                  const QString& sourcePath)
{
    // An absent card volume becomes an empty field, so the key keeps all its separators.
    return dedupKey + u'|' + TransferStatuses::rawValue(status) + u'|' + sourceVolume.value_or(QString()) + u'|' + sourcePath;
}

QString fileAndSizeKey(const QString& fileName, qint64 fileSize)
{
    return fileName.toLower() + u'|' + QString::number(fileSize);
}
