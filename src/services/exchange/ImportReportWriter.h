#pragma once

#include "models/FileRecord.h"
#include "models/Project.h"

#include <QList>
#include <QString>

// A project's import history as CSV text for a spreadsheet: a header, one line per record in
// copy order, CR LF between lines and none after the last.
namespace ImportReportWriter {

QString csv(const QList<FileRecord>& records);
// "<path-safe project name or Project> - Import Report.csv".
QString suggestedFileName(const Project& project);
// Writes the report as UTF-8 without a byte-order mark over the chosen file atomically;
// false with the reason on failure.
bool writeFile(const QString& csv, const QString& path, QString* error = nullptr);

} // namespace ImportReportWriter
