/*
 * Builds the import report as CSV text. csv() sorts the records by when they were copied, falling
 * back to when they were created; line() turns each one into ten cells, in the same order as
 * columns(). Each cell that comes from a card or a user is prefixed against formula evaluation,
 * then quoted where CSV needs it, and the lines are joined with CR LF. writeFile() encodes the
 * text as UTF-8 and leaves the replacement to AtomicFile.
 */
#include "ImportReportWriter.h"

#include "AtomicFile.h"
#include "utilities/DateText.h"
#include "utilities/PathSafeName.h"

#include <QStringList>
#include <algorithm>

namespace ImportReportWriter {

namespace {

const QStringList& columns()
{
    // The order here must match the cells built in line().
    static const QStringList titles = { QStringLiteral("File"),         QStringLiteral("Size (bytes)"),
                                        QStringLiteral("Kind"),         QStringLiteral("Status"),
                                        QStringLiteral("Checksum"),     QStringLiteral("Algorithm"),
                                        QStringLiteral("Camera"),       QStringLiteral("Capture date"),
                                        QStringLiteral("Copied at"),    QStringLiteral("Destination") };
    return titles;
}

QString dateCell(const std::optional<QDateTime>& date)
{
    // A missing date leaves the cell empty.
    return date ? isoDateText(*date) : QString();
}

QString cameraCell(const FileRecord& record)
{
    QStringList parts;
    // Make and model are trimmed, blanks are dropped, and the rest is joined by a space: " Canon "
    // with no model gives "Canon".
    for (const auto& part : { record.cameraMake, record.cameraModel }) {
        const QString trimmed = trimmedWhitespace(part.value_or(QString()));
        if (!trimmed.isEmpty())
            parts.append(trimmed);
    }
    return parts.join(u' ');
}

// File names, camera names and paths come from cards and users: a spreadsheet must show them,
// never evaluate them as a formula.
QString formulaGuarded(const QString& cell)
{
    static const QString triggers = QStringLiteral("=+-@\t\r");
    // "=SUM(A1)" becomes "'=SUM(A1)"; the apostrophe is added before escaped() runs, so it ends up
    // inside any quotes.
    if (!cell.isEmpty() && triggers.contains(cell.front()))
        return u'\'' + cell;
    return cell;
}

QString escaped(const QString& cell)
{
    // Only cells holding a comma, a quote, CR or LF are quoted; a"b becomes "a""b".
    if (!cell.contains(u',') && !cell.contains(u'"') && !cell.contains(u'\n') && !cell.contains(u'\r'))
        return cell;
    QString quoted = cell;
    quoted.replace(QStringLiteral("\""), QStringLiteral("\"\""));
    return u'"' + quoted + u'"';
}

QString line(const FileRecord& record)
{
    const QStringList cells = {
        formulaGuarded(record.fileName),
        QString::number(record.fileSize),
        FileKinds::rawValue(record.kind),
        TransferStatuses::rawValue(record.status),
        record.checksum.value_or(QString()),
        record.checksumAlgorithm.value_or(QString()),
        formulaGuarded(cameraCell(record)),
        dateCell(record.captureDate),
        dateCell(record.copiedAt),
        formulaGuarded(record.destinationPath.value_or(QString())),
    };
    QStringList escapedCells;
    escapedCells.reserve(cells.size());
    for (const QString& cell : cells)
        escapedCells.append(escaped(cell));
    return escapedCells.join(u',');
}

} // namespace

QString csv(const QList<FileRecord>& records)
{
    QList<const FileRecord*> ordered;
    ordered.reserve(records.size());
    for (const FileRecord& record : records)
        ordered.append(&record);
    // Sorts pointers so the records are not copied; stable_sort keeps the input order for records
    // with equal times.
    std::stable_sort(ordered.begin(), ordered.end(), [](const FileRecord* a, const FileRecord* b) {
        return a->copiedAt.value_or(a->createdAt) < b->copiedAt.value_or(b->createdAt);
    });

    // The header is the first line.
    QStringList lines = { columns().join(u',') };
    lines.reserve(ordered.size() + 1);
    for (const FileRecord* record : ordered)
        lines.append(line(*record));
    // Join puts CR LF between lines and none after the last.
    return lines.join(QStringLiteral("\r\n"));
}

QString suggestedFileName(const Project& project)
{
    // "Project" stands in when sanitizedPathComponent gives no name.
    return sanitizedPathComponent(project.name).value_or(QStringLiteral("Project")) + QStringLiteral(" - Import Report.")
        + QStringLiteral("csv");
}

bool writeFile(const QString& csv, const QString& path, QString* error)
{
    // toUtf8() writes no byte-order mark.
    return AtomicFile::write(path, csv.toUtf8(), error);
}

} // namespace ImportReportWriter
