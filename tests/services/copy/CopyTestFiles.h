#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>

// Deterministic, incompressible-looking bytes for copy fixtures.
QByteArray patternBytes(qint64 size, quint32 seed = 1);

// Size of a path without following links; -1 when nothing is there.
qint64 sizeOnDisk(const QString& path);
bool existsOnDisk(const QString& path);
