// The import report: whatever names, cameras and paths a card and a user bring, the CSV text
// reads back with a strict RFC 4180 reader to the same rows and cells, apart from the "'" put
// before a cell that a spreadsheet would take for a formula.
#include "FuzzSupport.h"

#include "services/exchange/ImportReportWriter.h"
#include "utilities/DateText.h"
#include "utilities/PathSafeName.h"

#include <QStringList>
#include <QTimeZone>

namespace {

// RFC 4180: records end with CR LF (none after the last), fields are split by commas, a field
// holding a comma, a quote or a line break is quoted with its quotes doubled. Anything else,
// such as a quote inside an unquoted field or a lone CR or LF outside quotes, is not CSV.
std::optional<QList<QStringList>> parsedCsv(const QString& text)
{
    QList<QStringList> rows;
    QStringList row;
    QString field;
    qsizetype i = 0;
    const qsizetype n = text.size();
    while (true) {
        field.clear();
        if (i < n && text[i] == u'"') {
            ++i;
            while (true) {
                if (i >= n)
                    return std::nullopt; // unterminated quote
                if (text[i] == u'"') {
                    if (i + 1 < n && text[i + 1] == u'"') {
                        field += u'"';
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                field += text[i++];
            }
        } else {
            while (i < n && text[i] != u',' && text[i] != u'\r' && text[i] != u'\n') {
                if (text[i] == u'"')
                    return std::nullopt;
                field += text[i++];
            }
        }
        row.append(field);
        if (i >= n) {
            rows.append(row);
            return rows;
        }
        if (text[i] == u',') {
            ++i;
            continue;
        }
        if (text[i] == u'\r' && i + 1 < n && text[i + 1] == u'\n') {
            rows.append(row);
            row.clear();
            i += 2;
            continue;
        }
        return std::nullopt; // a lone line break, or text after a closing quote
    }
}

QString guarded(const QString& cell)
{
    static const QString triggers = QStringLiteral("=+-@\t\r");
    return !cell.isEmpty() && triggers.contains(cell.front()) ? u'\'' + cell : cell;
}

std::optional<QDateTime> optionalDate(FuzzedDataProvider& data)
{
    if (!data.ConsumeBool())
        return std::nullopt;
    return QDateTime::fromSecsSinceEpoch(data.ConsumeIntegralInRange<qint64>(-62'000'000'000, 253'000'000'000),
                                         QTimeZone::utc());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size)
{
    FuzzedDataProvider data(bytes, size);
    QList<FileRecord> records;
    const int count = data.ConsumeIntegralInRange<int>(0, 6);
    const QDateTime start = QDateTime(QDate(2024, 3, 7), QTime(9, 0), QTimeZone::utc());
    for (int i = 0; i < count; ++i) {
        FileRecord record;
        record.fileName = FuzzSupport::text(data, 64);
        record.fileSize = data.ConsumeIntegral<qint64>();
        record.kind = static_cast<FileKind>(data.ConsumeIntegralInRange<int>(0, 4));
        record.status = static_cast<TransferStatus>(data.ConsumeIntegralInRange<int>(0, 5));
        record.checksum = FuzzSupport::optionalText(data, 64);
        record.checksumAlgorithm = FuzzSupport::optionalText(data, 16);
        record.cameraMake = FuzzSupport::optionalText(data, 32);
        record.cameraModel = FuzzSupport::optionalText(data, 32);
        record.captureDate = optionalDate(data);
        record.destinationPath = FuzzSupport::optionalText(data, 64);
        // Rows follow the copy order; these records are in it already.
        record.createdAt = start.addSecs(i * 60);
        if (data.ConsumeBool())
            record.copiedAt = start.addSecs(i * 60 + 1);
        records.append(record);
    }

    const QString csv = ImportReportWriter::csv(records);
    const auto rows = parsedCsv(csv);
    FUZZ_CHECK(rows.has_value(), csv);
    FUZZ_CHECK(rows->size() == records.size() + 1, csv);
    FUZZ_CHECK(rows->front().size() == 10, csv);
    for (qsizetype r = 0; r < records.size(); ++r) {
        const FileRecord& record = records[r];
        QStringList camera;
        for (const auto& part : { record.cameraMake, record.cameraModel }) {
            const QString trimmed = trimmedWhitespace(part.value_or(QString()));
            if (!trimmed.isEmpty())
                camera.append(trimmed);
        }
        const QStringList expected = {
            guarded(record.fileName),
            QString::number(record.fileSize),
            FileKinds::rawValue(record.kind),
            TransferStatuses::rawValue(record.status),
            record.checksum.value_or(QString()),
            record.checksumAlgorithm.value_or(QString()),
            guarded(camera.join(u' ')),
            record.captureDate ? isoDateText(*record.captureDate) : QString(),
            record.copiedAt ? isoDateText(*record.copiedAt) : QString(),
            guarded(record.destinationPath.value_or(QString())),
        };
        FUZZ_CHECK(rows->at(r + 1) == expected, csv);
    }
    return 0;
}
