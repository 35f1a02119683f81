#pragma once

#include "Device.h"
#include "FileKind.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

// One project's settings and the summary of its last import; a row of table "project".
struct Project {
    QString id;
    QString name;
    QString destinationPath;
    QStringList secondaryDestinationPaths;
    QString pathTemplate;
    QList<FileKind> includedKinds;
    QStringList includedExtensions;
    QStringList excludedExtensions;
    QString accentHex;
    bool enforcesDeviceWhitelist = false;
    QList<DeviceRef> allowedDevices;
    qint64 lastImportCopied = 0;
    qint64 lastImportTotal = 0;
    std::optional<QDateTime> lastImportAt;
    QDateTime createdAt;
    QDateTime updatedAt;

    bool operator==(const Project&) const = default;

    // The additional destinations as folder paths, in order, without the primary destination
    // and without repeats: a copy there would copy files onto themselves.
    QStringList secondaryDestinationURLs() const { return distinctSecondaryDestinations(secondaryDestinationPaths, destinationPath); }
    // "<copied> / <total>", absent without a last import or with a total below 1.
    std::optional<QString> lastImportSummary() const;

    // A project with a fresh id, zero counts, no last import, both dates now, and the starting
    // filter of the new-project sheet and the command line (media kinds, a palette colour).
    static Project makeNew(const QString& name, const QString& destinationPath, const QString& pathTemplate);

    // The paths without the primary destination and without repeats, compared cleaned ("/x/" is
    // "/x"); the first spelling of each folder stays, in list order.
    static QStringList distinctSecondaryDestinations(const QStringList& paths, const QString& primary);
};

// Comma-joined list columns of projects: split at ",", empty pieces dropped, pieces kept as they are.
namespace CommaList {
QString encode(const QStringList& list);
QStringList decode(const QString& text);
} // namespace CommaList
