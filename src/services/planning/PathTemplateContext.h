#pragma once

#include "models/FileKind.h"

#include <QDateTime>
#include <QMap>
#include <QString>
#include <optional>

// Everything one file's destination path is rendered with.
struct PathTemplateContext {
    QString fileName;
    QDateTime captureDate;
    FileKind kind = FileKind::other;
    QString projectName;
    std::optional<QString> cameraMake;
    std::optional<QString> cameraModel;
    std::optional<QString> lensModel;
    std::optional<QString> deviceName;
    QMap<QString, QString> inputs; // keyed by lower-cased label

    bool operator==(const PathTemplateContext&) const = default;
};
