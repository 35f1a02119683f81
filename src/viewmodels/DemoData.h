#pragma once

#include "models/Device.h"
#include "models/FileRecord.h"
#include "models/Project.h"
#include "services/planning/FolderSizeScanner.h"
#include "utilities/DemoData.h"

#include <QHash>
#include <QList>
#include <QString>

// The built-in content of demo mode; built once per run, times relative to the first use.
namespace DemoData {

const QList<Project>& projects();
const QHash<QString, FolderSizeScanner::Measurement>& folderStats();
const QList<Device>& devices();
// The demo cards that arrive while the first one is imported.
QList<Device> parallelArrivalDevices();
// Synthesized history of one project; the same sizes for the same id within a run.
QList<FileRecord> files(const QString& projectId);

// xorshift64* with Lemire's bounded draws: the same sequence for the same seed everywhere.
class SeededGenerator {
public:
    explicit SeededGenerator(quint64 seed) : state_(seed) {}
    quint64 next();
    quint64 next(quint64 bound);

private:
    quint64 state_;
};

} // namespace DemoData
