/*
 * Checks exporting a project to a versioned JSON document and importing it back. On import, a
 * document is either refused with one of a fixed set of messages or has each setting repaired into
 * a usable form. Export must match an exact layout with sorted keys, and a round trip must keep
 * every setting while giving a new id and a fresh history. File tests check that the size is
 * judged before reading, that only regular files are read or replaced, and that writing replaces
 * the chosen file in place. The last test covers how additional destinations are cleaned,
 * de-duplicated and kept in order.
 */
#include "services/exchange/ProjectTransfer.h"
#include "support/TempDir.h"

#include "models/ProjectPalette.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTimeZone>
#include <functional>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

namespace {

// Parses with optional milliseconds and moves the result to UTC, so fixed times and export times
// compare in one zone.
QDateTime utc(const char* text)
{
    return QDateTime::fromString(QString::fromLatin1(text), Qt::ISODateWithMs).toTimeZone(QTimeZone::utc());
}

// Sets every field, including the history fields that export leaves out and import resets.
Project sampleProject()
{
    Project p;
    p.id = QStringLiteral("7D7C0C39-0A4B-4C47-9C1E-3F0E1A2B3C4D");
    p.name = QStringLiteral("Zoë \"Wedding\" 2025");
    p.destinationPath = QStringLiteral("/media/alice/Archive");
    p.secondaryDestinationPaths = { QStringLiteral("/media/bob/Mirror") };
    p.pathTemplate = QStringLiteral("{YYYY}-{MM}/{INPUT:Shoot}");
    // Kinds are given in no fixed order, and the expected export keeps them as given.
    p.includedKinds = { FileKind::video, FileKind::photo };
    p.includedExtensions = { QStringLiteral("cr3") };
    p.excludedExtensions = {};
    p.accentHex = QStringLiteral("3DDC97");
    p.enforcesDeviceWhitelist = true;
    // The second device has neither UUID nor capacity; export must leave both out of its object
    // instead of writing nulls.
    p.allowedDevices = {
        DeviceRef { QStringLiteral("3F2A9C40-1111-4E51-9E0B-7C1D2B4A8F10"), QStringLiteral("EOS_DIGITAL"),
                    64000000000, utc("2024-01-01T00:00:00Z") },
        DeviceRef { std::nullopt, QStringLiteral("Untitled"), std::nullopt, utc("2024-01-02T00:00:00Z") },
    };
    // History fields: none of them appears in the exported layout.
    p.lastImportCopied = 12;
    p.lastImportTotal = 15;
    p.lastImportAt = utc("2025-05-01T10:00:00Z");
    p.createdAt = utc("2025-04-01T10:00:00Z");
    p.updatedAt = utc("2025-04-02T10:00:00Z");
    return p;
}

// A document with a usable name and destination and the given further payload members.
QByteArray withPayload(const QByteArray& members)
{
    // Name and destination are both valid, so any refusal of a document built here comes from the
    // extra members.
    QByteArray payload = R"("name":"Shoot","destinationPath":"/Volumes/Archive")";
    if (!members.isEmpty())
        payload += ',' + members;
    return R"({"format":"com.corvane.project","schemaVersion":1,"project":{)" + payload + "}}";
}

// A document listing `count` distinct additional destinations.
QByteArray destinations(qsizetype count)
{
    // Every path is distinct, so the number of entries the importer sees is exactly count, and the
    // limit cases turn on that number alone.
    QByteArrayList paths;
    for (qsizetype i = 0; i < count; ++i)
        paths << "\"/backup/" + QByteArray::number(i) + '"';
    return withPayload(R"("secondaryDestinationPaths":[)" + paths.join(',') + ']');
}

// Turns a call into the text a user would see: the transfer error's description, a marker for any
// other exception, or a marker when nothing was thrown, so each case compares as a single string.
QString errorOf(const std::function<void()>& call)
{
    try {
        call();
    } catch (const ProjectTransfer::TransferError& error) {
        return error.errorDescription();
    } catch (...) {
        return QStringLiteral("<foreign exception>");
    }
    return QStringLiteral("<no error>");
}

// Exact texts of the refusals the cases compare against; the newer-version message carries the
// version number and is spelled out in its own case.
const QString unreadable = QStringLiteral("The file is unreadable or incomplete: it holds no Corvane project.");
const QString notAProject = QStringLiteral("This file is not a Corvane project.");
const QString tooLarge = QStringLiteral("The file is too big to be an exported project.");
const QString noName = QStringLiteral("The project in the file has no name.");
const QString badDestination = QStringLiteral("The destination folder written in the file is not a valid path.");

QByteArray paddedTo(QByteArray document, qsizetype size)
{
    // The importer accepts trailing spaces after the object, so padding changes the size without
    // changing the content.
    document.append(QByteArray(size - document.size(), ' '));
    return document;
}

} // namespace

// Keys come out sorted and indented by two spaces, with " : " between key and value and slashes
// escaped; the id, the history fields and each device's addedAt are not written.
TEST(ProjectTransferExport, WritesTheExactLayout)
{
    const QByteArray expected = R"json({
  "exportedAt" : "2025-06-01T12:34:56Z",
  "format" : "com.corvane.project",
  "project" : {
    "accentHex" : "3DDC97",
    "allowedDevices" : [
      {
        "capacity" : 64000000000,
        "volumeName" : "EOS_DIGITAL",
        "volumeUUID" : "3F2A9C40-1111-4E51-9E0B-7C1D2B4A8F10"
      },
      {
        "volumeName" : "Untitled"
      }
    ],
    "destinationPath" : "\/media\/alice\/Archive",
    "enforcesDeviceWhitelist" : true,
    "excludedExtensions" : [],
    "includedExtensions" : [
      "cr3"
    ],
    "includedKinds" : [
      "video",
      "photo"
    ],
    "name" : "Zoë \"Wedding\" 2025",
    "pathTemplate" : "{YYYY}-{MM}\/{INPUT:Shoot}",
    "secondaryDestinationPaths" : [
      "\/media\/bob\/Mirror"
    ]
  },
  "schemaVersion" : 1
})json";
    // The export time carries .789 seconds but is written as 12:34:56Z, so fractions of a second
    // are dropped.
    const QByteArray written = ProjectTransfer::exportData(sampleProject(), utc("2025-06-01T12:34:56.789Z"));
    EXPECT_EQ(written.toStdString(), expected.toStdString());
}

TEST(ProjectTransferExport, RoundTripKeepsTheSettingsAndStartsAFreshHistory)
{
    const Project original = sampleProject();
    const QDateTime before = QDateTime::currentDateTimeUtc().addSecs(-1);
    const Project imported = ProjectTransfer::project(ProjectTransfer::exportData(original, before));

    EXPECT_NE(imported.id, original.id);
    // The new id is an upper-case UUID in 8-4-4-4-12 form.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[0-9A-F]{8}(-[0-9A-F]{4}){3}-[0-9A-F]{12}$")).match(imported.id).hasMatch());
    EXPECT_EQ(imported.lastImportCopied, 0);
    EXPECT_EQ(imported.lastImportTotal, 0);
    EXPECT_FALSE(imported.lastImportAt);
    // before lies one second in the past, so a time taken during the import cannot fall before it.
    EXPECT_GE(imported.createdAt, before);
    EXPECT_GE(imported.updatedAt, imported.createdAt);
    for (const DeviceRef& device : imported.allowedDevices)
        EXPECT_GE(device.addedAt, before);

    // Copies the original and overwrites only what import may change, so the equality below proves
    // every other setting survived the round trip.
    Project expected = original;
    expected.id = imported.id;
    expected.lastImportCopied = 0;
    expected.lastImportTotal = 0;
    expected.lastImportAt = std::nullopt;
    expected.createdAt = imported.createdAt;
    expected.updatedAt = imported.updatedAt;
    // Checked first so the index loop below cannot run past either list.
    ASSERT_EQ(expected.allowedDevices.size(), imported.allowedDevices.size());
    for (qsizetype i = 0; i < expected.allowedDevices.size(); ++i)
        expected.allowedDevices[i].addedAt = imported.allowedDevices[i].addedAt;
    EXPECT_EQ(imported, expected);
}

TEST(ProjectTransferExport, SuggestsAPathSafeFileName)
{
    Project p = sampleProject();
    p.name = QStringLiteral("Wedding: 2025");
    EXPECT_EQ(ProjectTransfer::suggestedFileName(p), QStringLiteral("Wedding 2025.corvaneproject"));
    p.name = QStringLiteral(" / .. ");
    // A name of spaces, a slash and dots leaves nothing usable, so the fallback name Project is
    // used.
    EXPECT_EQ(ProjectTransfer::suggestedFileName(p), QStringLiteral("Project.corvaneproject"));
}

// One import case: either the exact message the document must be refused with, or a check run on
// the project it yields.
struct ImportCase {
    const char* label;
    QByteArray document;
    // The exact message expected, or empty when the import must succeed and pass `check`.
    QString error;
    // Left empty for refusal cases; the loop calls it only when error is empty.
    std::function<void(const Project&)> check = {};
};

TEST(ProjectTransferImport, RefusesOrRepairsEachDocument)
{
    const QByteArray validDocument = withPayload({});
    // 100000 open brackets and their closers under an unknown key, followed by the rest of the
    // valid document, so the import must get past very deep nesting and still read the name and
    // destination.
    QByteArray deeplyNested = R"({"extra":)" + QByteArray(100000, '[') + QByteArray(100000, ']') + ',';
    deeplyNested += validDocument.mid(1);

    // Seventy distinct extensions, more than the 64 the import keeps.
    QStringList seventyExtensions;
    for (int i = 0; i < 70; ++i)
        seventyExtensions.append(QStringLiteral("\"e%1\"").arg(i));
    // Sixty-four devices whose UUID and name are blank after trimming, so all of them are dropped,
    // yet each still counts toward the 64 that are looked at.
    QByteArray sixtyFourBlankDevices;
    for (int i = 0; i < 64; ++i)
        sixtyFourBlankDevices += R"({"volumeUUID":" ","volumeName":"\t"},)";

    // Within the groups, some cases also fix precedence: a wrong value type is reported as
    // unreadable before a wrong format, a wrong format before a newer version, and a missing name
    // before a bad destination.
    const std::vector<ImportCase> cases = {
        // Size.
        { "exactly at the limit", paddedTo(validDocument, ProjectTransfer::maximumFileSize), {},
          [](const Project& p) { EXPECT_EQ(p.name, QStringLiteral("Shoot")); } },
        { "one byte over the limit", paddedTo(validDocument, ProjectTransfer::maximumFileSize + 1), tooLarge },
        { "over the limit and not even JSON", QByteArray(ProjectTransfer::maximumFileSize + 1, 'x'), tooLarge },
        // Decoding and types.
        { "empty file", "", unreadable },
        { "not JSON", "{\"schemaVersion\":1,", unreadable },
        { "text after the object", validDocument + "x", unreadable },
        { "array at the top", "[" + validDocument + "]", unreadable },
        { "invalid UTF-8", R"({"schemaVersion":1,"project":{"name":")" + QByteArray("\xC3\x28") + R"(","destinationPath":"/a"}})", unreadable },
        { "version as text", R"({"schemaVersion":"1","project":{"name":"a","destinationPath":"/a"}})", unreadable },
        { "version with a fraction", R"({"schemaVersion":1.5,"project":{"name":"a","destinationPath":"/a"}})", unreadable },
        { "version beyond 64 bits", R"({"schemaVersion":18446744073709551616,"project":{"name":"a","destinationPath":"/a"}})", unreadable },
        { "project as array", R"({"schemaVersion":1,"project":[]})", unreadable },
        { "date with fractional seconds", R"({"schemaVersion":1,"exportedAt":"2025-06-01T12:34:56.5Z","project":{"name":"a","destinationPath":"/a"}})", unreadable },
        { "date without zone", R"({"schemaVersion":1,"exportedAt":"2025-06-01T12:34:56","project":{"name":"a","destinationPath":"/a"}})", unreadable },
        { "impossible date", R"({"schemaVersion":1,"exportedAt":"2025-02-30T12:34:56Z","project":{"name":"a","destinationPath":"/a"}})", unreadable },
        { "name as number", R"({"schemaVersion":1,"project":{"name":5,"destinationPath":"/a"}})", unreadable },
        { "null inside a list", withPayload(R"("includedExtensions":["jpg",null])"), unreadable },
        { "number inside a list", withPayload(R"("secondaryDestinationPaths":[1])"), unreadable },
        { "more additional destinations than any project has", destinations(ProjectTransfer::maximumSecondaryDestinations + 1), unreadable },
        { "as many additional destinations as a project may have", destinations(ProjectTransfer::maximumSecondaryDestinations), {},
          [](const Project& p) { EXPECT_EQ(p.secondaryDestinationPaths.size(), ProjectTransfer::maximumSecondaryDestinations); } },
        { "switch as text", withPayload(R"("enforcesDeviceWhitelist":"yes")"), unreadable },
        { "device as text", withPayload(R"("allowedDevices":["EOS"])"), unreadable },
        { "capacity with a fraction", withPayload(R"("allowedDevices":[{"volumeName":"EOS","capacity":1.5}])"), unreadable },
        { "wrong type wins over a wrong format", R"({"format":"x","schemaVersion":1,"project":{"name":[]}})", unreadable },
        // Format, version, payload.
        { "format in other letter case", R"({"format":"COM.corvane.project","schemaVersion":1,"project":{"name":"a","destinationPath":"/a"}})", notAProject },
        { "wrong format before a newer version", R"({"format":"x","schemaVersion":2})", notAProject },
        { "newer version", R"({"schemaVersion":2,"project":{"name":"a","destinationPath":"/a"}})",
          QStringLiteral("The file was written by a newer version of Corvane (schema 2): update the app to open it.") },
        { "version 0", R"({"schemaVersion":0,"project":{"name":"a","destinationPath":"/a"}})", notAProject },
        { "version -1", R"({"schemaVersion":-1,"project":{"name":"a","destinationPath":"/a"}})", notAProject },
        { "version missing", R"({"format":"com.corvane.project","project":{"name":"a","destinationPath":"/a"}})", notAProject },
        { "version null", R"({"schemaVersion":null,"project":{"name":"a","destinationPath":"/a"}})", notAProject },
        { "payload missing", R"({"schemaVersion":1})", notAProject },
        { "payload null", R"({"schemaVersion":1,"project":null})", notAProject },
        { "format missing, version 1, whole-number float, zoned date, unknown keys", R"({"schemaVersion":1.0,"exportedAt":"2025-06-01T14:34:56+02:00","more":{"x":[1,2]},"project":{"name":"a","destinationPath":"/a","colour":"red"}})", {},
          [](const Project& p) { EXPECT_EQ(p.destinationPath, QStringLiteral("/a")); } },
        { "deeply nested unknown member", deeplyNested, {}, [](const Project& p) { EXPECT_EQ(p.name, QStringLiteral("Shoot")); } },
        // Name.
        { "blank name", R"({"schemaVersion":1,"project":{"name":" \t\n\u00a0\u200b","destinationPath":"/a"}})", noName },
        { "missing name before a bad destination", R"({"schemaVersion":1,"project":{"destinationPath":"relative"}})", noName },
        { "name with a line break and padding", R"({"schemaVersion":1,"project":{"name":"  Wedding\n2025\t ","destinationPath":"/a"}})", {},
          [](const Project& p) { EXPECT_EQ(p.name, QStringLiteral("Wedding 2025")); } },
        { "name of 200 characters", R"({"schemaVersion":1,"project":{"name":")" + QByteArray(200, 'n') + R"(","destinationPath":"/a"}})", {},
          [](const Project& p) { EXPECT_EQ(p.name, QString(120, u'n')); } },
        { "name cut by characters, not code units", R"({"schemaVersion":1,"project":{"name":")" + QByteArray("e\u0301").repeated(130) + R"(","destinationPath":"/a"}})", {},
          [](const Project& p) { EXPECT_EQ(p.name, QStringLiteral("e\u0301").repeated(120)); } },
        // Destination.
        { "destination under the home sign", R"({"schemaVersion":1,"project":{"name":"a","destinationPath":"~/Pictures"}})", badDestination },
        { "relative destination", R"({"schemaVersion":1,"project":{"name":"a","destinationPath":"Pictures"}})", badDestination },
        { "root destination", R"({"schemaVersion":1,"project":{"name":"a","destinationPath":"/"}})", badDestination },
        { "destination climbing to the root", R"({"schemaVersion":1,"project":{"name":"a","destinationPath":"/a/.."}})", badDestination },
        { "destination missing", R"({"schemaVersion":1,"project":{"name":"a"}})", badDestination },
        { "destination with a trailing slash", R"({"schemaVersion":1,"project":{"name":"a","destinationPath":"\/Volumes\/Archive\/"}})", {},
          [](const Project& p) { EXPECT_EQ(p.destinationPath, QStringLiteral("/Volumes/Archive")); } },
        { "destination with dot components", R"({"schemaVersion":1,"project":{"name":"a","destinationPath":"/Volumes/./Archive/x/../Raw"}})", {},
          [](const Project& p) { EXPECT_EQ(p.destinationPath, QStringLiteral("/Volumes/Archive/Raw")); } },
        // Secondary destinations: invalid, repeated and primary entries go.
        { "secondary destinations", withPayload(R"("secondaryDestinationPaths":["/b","relative","/b","/","/Volumes/Archive/","/Volumes/./Archive","/c/./d/.."])"), {},
          [](const Project& p) { EXPECT_EQ(p.secondaryDestinationPaths, QStringList({ "/b", "/c" })); } },
        // Template.
        { "template with climbs, empty levels and a colon", withPayload(R"("pathTemplate":"../{YYYY}//{INPUT:Shoot}/a:b")"), {},
          [](const Project& p) { EXPECT_EQ(p.pathTemplate, QStringLiteral("{YYYY}/{INPUT:Shoot}/a b")); } },
        { "template of 15 levels", withPayload(R"("pathTemplate":"1/2/3/4/5/6/7/8/9/10/11/12/13/14/15")"), {},
          [](const Project& p) { EXPECT_EQ(p.pathTemplate, QStringLiteral("1/2/3/4/5/6/7/8/9/10/11/12")); } },
        { "empty template", withPayload(R"("pathTemplate":"")"), {},
          [](const Project& p) { EXPECT_EQ(p.pathTemplate, QStringLiteral("{YYYY}-{MM}/{CAMERA_MODEL}")); } },
        { "template of slashes", withPayload(R"("pathTemplate":"///")"), {},
          [](const Project& p) { EXPECT_EQ(p.pathTemplate, QStringLiteral("{YYYY}-{MM}/{CAMERA_MODEL}")); } },
        { "template smuggling colons through the placeholder", withPayload(R"("pathTemplate":"C\ue000\\x/{INPUT\ue000Label}/{INPUT:\ue000Shoot}")"), {},
          [](const Project& p) { EXPECT_EQ(p.pathTemplate, QStringLiteral("C x/{INPUTLabel}/{INPUT:Shoot}")); } },
        // Kinds.
        { "kinds", withPayload(R"("includedKinds":["rawPhoto","photo","Video","other"])"), {},
          [](const Project& p) { EXPECT_EQ(p.includedKinds, QList<FileKind>({ FileKind::photo, FileKind::other })); } },
        { "unknown kinds only", withPayload(R"("includedKinds":["raw","Photo"])"), {},
          [](const Project& p) { EXPECT_TRUE(p.includedKinds.isEmpty()); } },
        // Extensions.
        // A tab is not trimmed: "\tmov" holds a character that is no letter and goes; a no-break space is trimmed.
        { "extensions", withPayload(R"("includedExtensions":[" .JPG","jpg","tar.gz","","abcdefghijklm","\tmov","\u00a0heic\n"],"excludedExtensions":["ÉTÉ","m-4","mp4","..x"])"), {},
          [](const Project& p) {
              // " .JPG" is trimmed, loses its dot and is lower-cased to "jpg", so the later "jpg"
              // is a repeat that goes; "tar.gz", the empty entry, the 13-letter entry and "\tmov"
              // go; the no-break space and line break around heic are trimmed.
              EXPECT_EQ(p.includedExtensions, QStringList({ "jpg", "heic" }));
              // Non-ASCII letters stay and are lower-cased, so "ÉTÉ" becomes "été"; "m-4" and
              // "..x" go, while "mp4" keeps its digit.
              EXPECT_EQ(p.excludedExtensions, QStringList({ QStringLiteral("été"), "mp4" }));
          } },
        { "70 extensions", withPayload("\"includedExtensions\":[" + seventyExtensions.join(u',').toUtf8() + "]"), {},
          [](const Project& p) {
              // Of 70 entries only the first 64 survive, so the last one kept is e63.
              ASSERT_EQ(p.includedExtensions.size(), 64);
              EXPECT_EQ(p.includedExtensions.last(), QStringLiteral("e63"));
          } },
        // Colour.
        { "colour with hash in lower case", withPayload(R"("accentHex":" #ff4fa3 ")"), {},
          [](const Project& p) { EXPECT_EQ(p.accentHex, QStringLiteral("FF4FA3")); } },
        { "colour in full-width digits", withPayload(R"("accentHex":"#ｆｆ４ｆａ３")"), {},
          [](const Project& p) { EXPECT_EQ(p.accentHex, QStringLiteral("FF4FA3")); } },
        { "colour by name", withPayload(R"("accentHex":"red")"), {},
          [](const Project& p) { EXPECT_TRUE(ProjectPalette::hexes().contains(p.accentHex)) << p.accentHex.toStdString(); } },
        { "colour too short", withPayload(R"("accentHex":"#12345")"), {},
          [](const Project& p) { EXPECT_TRUE(ProjectPalette::hexes().contains(p.accentHex)) << p.accentHex.toStdString(); } },
        { "no colour", validDocument, {},
          [](const Project& p) {
              // With no colour given, a palette colour is picked; the next lines show the other
              // defaults: the standard template, no kinds and no device whitelist.
              EXPECT_TRUE(ProjectPalette::hexes().contains(p.accentHex)) << p.accentHex.toStdString();
              EXPECT_EQ(p.pathTemplate, QStringLiteral("{YYYY}-{MM}/{CAMERA_MODEL}"));
              EXPECT_TRUE(p.includedKinds.isEmpty());
              EXPECT_FALSE(p.enforcesDeviceWhitelist);
          } },
        // Devices.
        { "device whitelist kept without devices", withPayload(R"("enforcesDeviceWhitelist":true,"allowedDevices":[{"volumeName":" "}])"), {},
          [](const Project& p) {
              // The whitelist switch is kept as written even though its only device is blank and
              // dropped, which leaves an empty list.
              EXPECT_TRUE(p.enforcesDeviceWhitelist);
              EXPECT_TRUE(p.allowedDevices.isEmpty());
          } },
        { "devices", withPayload(R"("allowedDevices":[{"volumeUUID":" ","volumeName":""},{"volumeUUID":"U1","volumeName":"A","capacity":0},{"volumeUUID":"U1","volumeName":"B"},{"volumeName":"Card\u200b X","capacity":-5},{"volumeName":"Card X","capacity":32}])"), {},
          [](const Project& p) {
              // Of five devices, the blank one goes, U1 named A is kept, the second U1 goes as a
              // repeat of that UUID, and both name-only devices are kept.
              ASSERT_EQ(p.allowedDevices.size(), 3);
              EXPECT_EQ(p.allowedDevices[0].volumeUUID, QStringLiteral("U1"));
              EXPECT_EQ(p.allowedDevices[0].volumeName, QStringLiteral("A"));
              // A capacity of 0, like the -5 below, is read as no capacity at all.
              EXPECT_FALSE(p.allowedDevices[0].capacity);
              EXPECT_FALSE(p.allowedDevices[1].volumeUUID);
              // The zero-width space inside the name is removed.
              EXPECT_EQ(p.allowedDevices[1].volumeName, QStringLiteral("Card X"));
              EXPECT_FALSE(p.allowedDevices[1].capacity);
              // Kept although its name is now the same as the previous device's.
              EXPECT_EQ(p.allowedDevices[2].capacity, 32);
          } },
        { "only the first 64 devices are looked at", withPayload("\"allowedDevices\":[" + sixtyFourBlankDevices + R"({"volumeName":"Late"}])"), {},
          [](const Project& p) { EXPECT_TRUE(p.allowedDevices.isEmpty()); } },
    };

    // SCOPED_TRACE adds the case label to any failure inside the iteration.
    for (const ImportCase& c : cases) {
        SCOPED_TRACE(c.label);
        // A refusal case compares the exact message; a foreign exception or no exception at all
        // yields a marker string, so the comparison fails.
        if (!c.error.isEmpty()) {
            EXPECT_EQ(errorOf([&] { ProjectTransfer::project(c.document); }).toStdString(), c.error.toStdString());
            continue;
        }
        try {
            // An acceptance case that is refused is reported as a failure instead of escaping the
            // loop and hiding the later cases.
            c.check(ProjectTransfer::project(c.document));
        } catch (const ProjectTransfer::TransferError& error) {
            ADD_FAILURE() << "refused: " << error.what();
        }
    }
}

// Errors compare equal only for the same case and, for an unsupported version, the same number;
// what() returns the message shown to the user.
TEST(ProjectTransferImport, ErrorsCompareByCaseAndVersion)
{
    using E = ProjectTransfer::TransferError;
    EXPECT_EQ(E::unsupportedVersion(2), E::unsupportedVersion(2));
    EXPECT_FALSE(E::unsupportedVersion(2) == E::unsupportedVersion(3));
    EXPECT_FALSE(E::unreadable() == E::notAProjectFile());
    EXPECT_STREQ(E::missingName().what(), "The project in the file has no name.");
}

TEST(ProjectTransferFile, LooksAtTheSizeBeforeReading)
{
    TempDir dir;
    const QString huge = dir.filePath(QStringLiteral("huge.corvaneproject"));
    {
        QFile file(huge);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // Resizing creates a sparse file of 1 << 34 bytes, 16 GiB, without writing its data; the
        // import must refuse it as too large from its size.
        ASSERT_TRUE(file.resize(qint64(1) << 34)); // sparse: 16 GiB that are never read
    }
    EXPECT_EQ(errorOf([&] { ProjectTransfer::projectFromFile(huge); }), tooLarge);

    // A file of exactly maximumFileSize bytes is still read.
    const QString atLimit = dir.write(QStringLiteral("ok.corvaneproject"), paddedTo(withPayload({}), ProjectTransfer::maximumFileSize));
    EXPECT_EQ(ProjectTransfer::projectFromFile(atLimit).name, QStringLiteral("Shoot"));

    // A missing path and a folder are both reported as unreadable, not as too large or as a
    // missing name.
    EXPECT_EQ(errorOf([&] { ProjectTransfer::projectFromFile(dir.filePath(QStringLiteral("missing"))); }), unreadable);
    EXPECT_EQ(errorOf([&] { ProjectTransfer::projectFromFile(dir.mkdir(QStringLiteral("folder"))); }), unreadable);
}

// What stands where a file is expected: a read neither waits on a pipe nor reads a device
// without end, and a write never lands on either through a link.
TEST(ProjectTransferFile, OnlyRegularFilesAreReadOrReplaced)
{
    TempDir dir;
    const QString fifo = dir.filePath(QStringLiteral("pipe"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    // A device of our own, so that a write that went through could harm nothing.
    const QString device = dir.filePath(QStringLiteral("zero"));
    // mknod succeeds only with enough privilege; when it fails, the link points at the system
    // device instead, and that path is then only read, never written.
    const bool ownDevice = ::mknod(QFile::encodeName(device).constData(), S_IFCHR | 0600, makedev(1, 5)) == 0;
    const QString deviceLink = dir.filePath(QStringLiteral("device.corvaneproject"));
    ASSERT_TRUE(QFile::link(ownDevice ? device : QStringLiteral("/dev/zero"), deviceLink));
    const QString fifoLink = dir.filePath(QStringLiteral("pipe.corvaneproject"));
    ASSERT_TRUE(QFile::link(fifo, fifoLink));

    // The pipe is tried directly and both links are followed, so each check must judge what the
    // path finally names.
    for (const QString& path : { fifo, fifoLink, deviceLink }) {
        EXPECT_EQ(errorOf([&] { ProjectTransfer::projectFromFile(path); }), unreadable) << path.toStdString();
        if (path == deviceLink && !ownDevice)
            continue; // never written to the system's own device
        QString error;
        // The write must fail with a message ending " is not a regular file." rather than open the
        // target.
        EXPECT_FALSE(ProjectTransfer::writeFile("{}", path, &error)) << path.toStdString();
        EXPECT_TRUE(error.endsWith(QStringLiteral(" is not a regular file."))) << error.toStdString();
    }
    // After the writes, the pipe and the own device are still a pipe and a character device, so no
    // write replaced them through a link.
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(fifo).constData(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
    if (ownDevice) {
        ASSERT_EQ(::stat(QFile::encodeName(device).constData(), &st), 0);
        EXPECT_TRUE(S_ISCHR(st.st_mode));
    }
}

TEST(ProjectTransferFile, WritesTheExportOverTheChosenFile)
{
    TempDir dir;
    // A file already stands at the path, so the test shows that the write replaces it.
    const QString path = dir.write(QStringLiteral("Shoot.corvaneproject"), "old content that is longer than the new");
    const QByteArray bytes = ProjectTransfer::exportData(sampleProject(), utc("2025-06-01T12:34:56Z"));
    QString error;
    ASSERT_TRUE(ProjectTransfer::writeFile(bytes, path, &error)) << error.toStdString();
    // The bytes equal the export exactly, so nothing of the old content remains.
    EXPECT_EQ(readAll(path), bytes);
    // Only the chosen file is left in the folder, so any temporary file used while writing is gone
    // afterwards.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList({ "Shoot.corvaneproject" }));

    // A missing chain of folders makes the write fail with error text.
    EXPECT_FALSE(ProjectTransfer::writeFile(bytes, dir.filePath(QStringLiteral("no/such/folder/x.corvaneproject")), &error));
    EXPECT_FALSE(error.isEmpty());
}

// The first spelling of each folder wins, in file order; repeats after cleaning and the main
// destination go, however many entries the file holds.
TEST(ProjectTransferSanitizers, SecondaryDestinationsKeepFirstOfEachInOrder)
{
    struct Case {
        QStringList paths;
        QString primary;
        QStringList expected;
    };
    // Cleaning removes trailing slashes and "." and ".." steps; relative, home-sign and root
    // entries go; comparison is case-sensitive, so "/A" survives a primary of "/a".
    const Case cases[] = {
        { {}, "/a", {} },
        { { "/a", "/a/", "/./a" }, "/a", {} },
        { { "/c", "/b", "/c/", "/b/x/..", "/d" }, "/a", { "/c", "/b", "/d" } },
        { { "relative", "/", "/b", "~/b", "/b" }, "/a", { "/b" } },
        { { "/A", "/a" }, "/a", { "/A" } }, // case counts
    };
    for (const Case& c : cases)
        EXPECT_EQ(ProjectTransfer::sanitizedSecondaryDestinations(c.paths, c.primary), c.expected) << c.paths.join(u',').toStdString();

    // Many entries, every other one a repeat of an earlier one.
    QStringList many;
    QStringList expected;
    // Each round adds "/d/i" and then "/d/(i/2)/", which cleans to a folder already added because
    // i/2 is at most i; for i = 3 that is "/d/1/", a repeat of "/d/1".
    for (int i = 0; i < 20000; ++i) {
        many << QStringLiteral("/d/%1").arg(i) << QStringLiteral("/d/%1/").arg(i / 2);
        expected << QStringLiteral("/d/%1").arg(i);
    }
    // The expected list is /d/0 to /d/19999 in order without /d/7, which is the primary
    // destination.
    EXPECT_EQ(ProjectTransfer::sanitizedSecondaryDestinations(many, QStringLiteral("/d/7")), QStringList(expected.mid(0, 7) + expected.mid(8)));
}
