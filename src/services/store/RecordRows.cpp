/*
 * Maps the project and file records to lists of named column values for writing, and builds them
 * back from a fetched SqlRow. The column names in each encoder match those its decoder reads, so a
 * field added to one side needs the same name on the other. List fields are packed into single
 * text columns by their coders, and booleans are stored as the integers 1 or 0. When decoding, the
 * list columns are read through textOrEmpty, while the file kind and transfer status must parse or
 * decoding throws StoreError.
 */
#include "RecordRows.h"

#include "models/TokenSubstitution.h"

namespace {

// Turns a column with no text into an empty QString, so the list decoders always get a string
// instead of an empty optional; what they build from "" is up to each decoder.
QString textOrEmpty(const SqlRow& row, const QString& column)
{
    return row.optionalText(column).value_or(QString());
}

} // namespace

namespace RecordRows {

// Every project field becomes one column. The four list fields are encoded to text, and
// enforcesDeviceWhitelist becomes qint64 1 or 0 so it reads back through row.integer.
Columns projectColumns(const Project& p)
{
    return {
        { QStringLiteral("id"), p.id },
        { QStringLiteral("name"), p.name },
        { QStringLiteral("destinationPath"), p.destinationPath },
        { QStringLiteral("secondaryDestinationPaths"), StringListCoder::encode(p.secondaryDestinationPaths) },
        { QStringLiteral("pathTemplate"), p.pathTemplate },
        { QStringLiteral("includedKinds"), FileKinds::encodeList(p.includedKinds) },
        { QStringLiteral("includedExtensions"), CommaList::encode(p.includedExtensions) },
        { QStringLiteral("excludedExtensions"), CommaList::encode(p.excludedExtensions) },
        { QStringLiteral("accentHex"), p.accentHex },
        { QStringLiteral("enforcesDeviceWhitelist"), qint64(p.enforcesDeviceWhitelist ? 1 : 0) },
        { QStringLiteral("allowedDevices"), DeviceRefCoder::encode(p.allowedDevices) },
        { QStringLiteral("lastImportCopied"), p.lastImportCopied },
        { QStringLiteral("lastImportTotal"), p.lastImportTotal },
        { QStringLiteral("lastImportAt"), sqlDate(p.lastImportAt) },
        { QStringLiteral("createdAt"), sqlDate(p.createdAt) },
        { QStringLiteral("updatedAt"), sqlDate(p.updatedAt) },
    };
}

// Inverse of projectColumns. Required text and dates use row.text and row.date, while the optional
// lastImportAt uses row.optionalDate.
Project projectFromRow(const SqlRow& row)
{
    Project p;
    p.id = row.text(QStringLiteral("id"));
    p.name = row.text(QStringLiteral("name"));
    p.destinationPath = row.text(QStringLiteral("destinationPath"));
    // Read through textOrEmpty, so a row with no text in this column still decodes instead of
    // failing.
    p.secondaryDestinationPaths = StringListCoder::decode(textOrEmpty(row, QStringLiteral("secondaryDestinationPaths")));
    p.pathTemplate = row.text(QStringLiteral("pathTemplate"));
    p.includedKinds = FileKinds::decodeList(textOrEmpty(row, QStringLiteral("includedKinds")));
    p.includedExtensions = CommaList::decode(textOrEmpty(row, QStringLiteral("includedExtensions")));
    p.excludedExtensions = CommaList::decode(textOrEmpty(row, QStringLiteral("excludedExtensions")));
    p.accentHex = row.text(QStringLiteral("accentHex"));
    // Any nonzero value counts as true, so 2 reads as true just as 1 does.
    p.enforcesDeviceWhitelist = row.integer(QStringLiteral("enforcesDeviceWhitelist")) != 0;
    p.allowedDevices = DeviceRefCoder::decode(textOrEmpty(row, QStringLiteral("allowedDevices")));
    p.lastImportCopied = row.integer(QStringLiteral("lastImportCopied"));
    p.lastImportTotal = row.integer(QStringLiteral("lastImportTotal"));
    p.lastImportAt = row.optionalDate(QStringLiteral("lastImportAt"));
    p.createdAt = row.date(QStringLiteral("createdAt"));
    p.updatedAt = row.date(QStringLiteral("updatedAt"));
    return p;
}

// kind and status are stored as their raw-value strings, which fileRecordFromRow parses back with
// fromRawValue. Optional fields pass through sqlText and sqlDate.
Columns fileRecordColumns(const FileRecord& r)
{
    return {
        { QStringLiteral("id"), r.id },
        { QStringLiteral("projectId"), r.projectId },
        { QStringLiteral("sourcePath"), r.sourcePath },
        { QStringLiteral("destinationPath"), sqlText(r.destinationPath) },
        { QStringLiteral("fileName"), r.fileName },
        { QStringLiteral("fileSize"), r.fileSize },
        { QStringLiteral("kind"), FileKinds::rawValue(r.kind) },
        { QStringLiteral("checksum"), sqlText(r.checksum) },
        { QStringLiteral("checksumAlgorithm"), sqlText(r.checksumAlgorithm) },
        { QStringLiteral("captureDate"), sqlDate(r.captureDate) },
        { QStringLiteral("cameraMake"), sqlText(r.cameraMake) },
        { QStringLiteral("cameraModel"), sqlText(r.cameraModel) },
        { QStringLiteral("lensModel"), sqlText(r.lensModel) },
        { QStringLiteral("dedupKey"), r.dedupKey },
        { QStringLiteral("status"), TransferStatuses::rawValue(r.status) },
        { QStringLiteral("copiedAt"), sqlDate(r.copiedAt) },
        { QStringLiteral("secondaryCopiedAt"), sqlDate(r.secondaryCopiedAt) },
        { QStringLiteral("errorMessage"), sqlText(r.errorMessage) },
        { QStringLiteral("createdAt"), sqlDate(r.createdAt) },
        { QStringLiteral("sourceVolume"), sqlText(r.sourceVolume) },
    };
}

// Inverse of fileRecordColumns. Columns optional in the record are read with optionalText or
// optionalDate, so an absent value stays empty.
FileRecord fileRecordFromRow(const SqlRow& row)
{
    FileRecord r;
    r.id = row.text(QStringLiteral("id"));
    r.projectId = row.text(QStringLiteral("projectId"));
    r.sourcePath = row.text(QStringLiteral("sourcePath"));
    r.destinationPath = row.optionalText(QStringLiteral("destinationPath"));
    r.fileName = row.text(QStringLiteral("fileName"));
    r.fileSize = row.integer(QStringLiteral("fileSize"));
    const QString kind = row.text(QStringLiteral("kind"));
    // A kind string that FileKinds does not recognise stops decoding of the whole row with
    // StoreError instead of falling back to a default kind.
    const auto parsedKind = FileKinds::fromRawValue(kind);
    if (!parsedKind)
        throw StoreError::other(QStringLiteral("Decoding error: unknown file kind \"%1\"").arg(kind));
    r.kind = *parsedKind;
    r.checksum = row.optionalText(QStringLiteral("checksum"));
    r.checksumAlgorithm = row.optionalText(QStringLiteral("checksumAlgorithm"));
    r.captureDate = row.optionalDate(QStringLiteral("captureDate"));
    r.cameraMake = row.optionalText(QStringLiteral("cameraMake"));
    r.cameraModel = row.optionalText(QStringLiteral("cameraModel"));
    r.lensModel = row.optionalText(QStringLiteral("lensModel"));
    r.dedupKey = row.text(QStringLiteral("dedupKey"));
    const QString status = row.text(QStringLiteral("status"));
    // Same rule as for kind: an unrecognised status string throws, so a row is never returned with
    // a guessed status.
    const auto parsedStatus = TransferStatuses::fromRawValue(status);
    if (!parsedStatus)
        throw StoreError::other(QStringLiteral("Decoding error: unknown transfer status \"%1\"").arg(status));
    r.status = *parsedStatus;
    r.copiedAt = row.optionalDate(QStringLiteral("copiedAt"));
    r.secondaryCopiedAt = row.optionalDate(QStringLiteral("secondaryCopiedAt"));
    r.errorMessage = row.optionalText(QStringLiteral("errorMessage"));
    // createdAt is required here, unlike the other dates of the record.
    r.createdAt = row.date(QStringLiteral("createdAt"));
    r.sourceVolume = row.optionalText(QStringLiteral("sourceVolume"));
    return r;
}

} // namespace RecordRows
