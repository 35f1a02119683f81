#pragma once

#include "SqliteConnection.h"

#include "models/FileRecord.h"
#include "models/Project.h"

#include <QList>
#include <QString>
#include <utility>

// Row coding of the two record types: columns named after the fields.
namespace RecordRows {

using Columns = QList<std::pair<QString, SqlValue>>;

Columns projectColumns(const Project& project);
Project projectFromRow(const SqlRow& row);

Columns fileRecordColumns(const FileRecord& record);
FileRecord fileRecordFromRow(const SqlRow& row);

} // namespace RecordRows
