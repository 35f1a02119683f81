/*
 * Runs ArchiveTools against the fixture's real store and folders. The two exports must write
 * exactly what their writers produce, replace any older file whole, and leave no other entry in
 * the folder. Each successful export must also record one usage signal and one log line. A failing
 * export returns a Failure with a fixed context and records nothing. The tests also pin how
 * records are matched to an extension without regard to case, and that removal deletes only
 * regular files that lie inside the project's destination.
 */
#include "ArchiveFixture.h"

#include "services/exchange/ImportReportWriter.h"
#include "services/exchange/ProjectTransfer.h"
#include "viewmodels/ArchiveTools.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

class ArchiveTools_ : public ArchiveFixture {
protected:
    QStringList entriesOf(const QString& folder) const
    {
        // Hidden and system entries are listed too, so any leftover temporary file from a write
        // would show.
        return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    }
};

QStringList ids(const QList<FileRecord>& records)
{
    QStringList list;
    for (const FileRecord& r : records)
        list << r.id;
    return list;
}

} // namespace

TEST_F(ArchiveTools_, ReportIsTheWritersTextWrittenAtomically)
{
    // Two completed records, so the report's signal must carry fileCount 2.
    database->upsert({ record("a.cr3", QByteArray("a"), sha256Hex("a")), record("b.mov", QByteArray("b"), sha256Hex("b")) });
    const QString folder = dir.mkdir("exports");
    const QString path = folder + "/" + ImportReportWriter::suggestedFileName(project);
    // A longer file already sits at the path: the new bytes must equal the report exactly, with no
    // tail of the old text left behind.
    dir.write("exports/" + ImportReportWriter::suggestedFileName(project), "an older report that is much longer than the new one");

    EXPECT_EQ(ArchiveTools::exportImportReport(*database, project, path), std::nullopt);

    EXPECT_EQ(readAll(path), ImportReportWriter::csv(database->completedFileRecords(project.id)).toUtf8());
    EXPECT_EQ(entriesOf(folder), QStringList { QFileInfo(path).fileName() });
    ASSERT_EQ(signals_.size(), 1);
    EXPECT_EQ(signals_[0].name, "Project.reportExported");
    EXPECT_EQ(signals_[0].parameters, (Telemetry::Parameters { { "fileCount", "2" } }));
    ASSERT_FALSE(logs.isEmpty());
    EXPECT_EQ(logs.last().message, "Report d'importazione esportato");
    EXPECT_EQ(logs.last().label, "com.corvane.project-manager");
    EXPECT_EQ(logs.last().metadata.at("name"), project.name);
}

TEST_F(ArchiveTools_, ExchangeFileIsTheExportedBytesWrittenAtomically)
{
    const QString folder = dir.mkdir("exports");
    const QString path = folder + "/" + ProjectTransfer::suggestedFileName(project);
    // A fixed time makes the exported bytes reproducible, so they can be compared with exportData
    // called with the same time.
    const QDateTime at = QDateTime::fromString("2024-05-01T10:20:30Z", Qt::ISODate);

    EXPECT_EQ(ArchiveTools::exportProject(project, path, at), std::nullopt);

    EXPECT_EQ(readAll(path), ProjectTransfer::exportData(project, at));
    EXPECT_EQ(entriesOf(folder), QStringList { QFileInfo(path).fileName() });
    ASSERT_EQ(signals_.size(), 1);
    EXPECT_EQ(signals_[0].name, "Project.exported");
    EXPECT_TRUE(signals_[0].parameters.isEmpty());
    EXPECT_EQ(logs.last().message, "Progetto esportato");
}

TEST_F(ArchiveTools_, WriteFailuresCarryTheirContextAndLeaveNothingBehind)
{
    const QString folder = dir.mkdir("exports");
    // The chosen path is a folder: neither export can replace it.
    const QString taken = dir.mkdir("exports/taken.csv");

    const auto report = ArchiveTools::exportImportReport(*database, project, taken);
    ASSERT_TRUE(report.has_value());
    EXPECT_EQ(report->context, "Exporting the import report");
    EXPECT_FALSE(report->description.isEmpty());

    // A parent folder that does not exist makes the project export fail too.
    const auto exchange = ArchiveTools::exportProject(project, folder + "/missing/p.corvaneproject");
    ASSERT_TRUE(exchange.has_value());
    EXPECT_EQ(exchange->context, "Exporting the project");

    // No signal is sent for a failed export, the exports folder holds only the folder that was
    // there before, and that folder is still empty.
    EXPECT_TRUE(signals_.isEmpty());
    EXPECT_EQ(entriesOf(folder), QStringList { "taken.csv" });
    EXPECT_TRUE(entriesOf(taken).isEmpty());
}

TEST_F(ArchiveTools_, MatchingComparesTheLastExtensionWithoutCase)
{
    // With "cR3" requested, "IMG_3.cr3.jpg" does not match because only its last extension counts,
    // and "CR3" does not match because it has no dot. Three of the five records match.
    const QList<FileRecord> records { record("IMG_1.CR3", std::nullopt), record("img_2.cr3", std::nullopt),
                                      record("IMG_3.cr3.jpg", std::nullopt), record("CR3", std::nullopt),
                                      record("clip.Cr3", std::nullopt) };
    database->upsert(records);
    QStringList matched = ids(ArchiveTools::matchingCompletedRecords(*database, "cR3", project));
    matched.sort();
    QStringList expected { records[0].id, records[1].id, records[4].id };
    expected.sort();
    EXPECT_EQ(matched, expected);
    // The extension is given without its dot: both an empty extension and ".cr3" match nothing.
    EXPECT_TRUE(ArchiveTools::recordsWithExtension(records, "").isEmpty());
    EXPECT_TRUE(ArchiveTools::recordsWithExtension(records, ".cr3").isEmpty());
}

TEST_F(ArchiveTools_, RemovesOnlyRegularFilesInsideTheDestination)
{
    const QString outside = dir.mkdir("elsewhere");
    const QString secret = dir.write("elsewhere/secret.cr3", "keep me");
    dir.write("elsewhere/inner/c.cr3", "keep me too");
    dir.write("archive2/sibling.cr3", "a folder whose name starts like the destination");
    // Two links inside the destination point outside it, one to a file and one to a folder.
    ASSERT_TRUE(QFile::link(secret, destination + "/link.cr3"));
    ASSERT_TRUE(QFile::link(outside + "/inner", destination + "/linked"));

    struct Case {
        FileRecord record;
        bool removed;
        QString survivor; // a path that must still exist afterwards
    };
    // Points a record at another path without writing anything there.
    auto at = [&](FileRecord r, const QString& path) {
        r.destinationPath = path;
        return r;
    };
    FileRecord unplaced = record("unplaced.cr3", std::nullopt);
    // A record with no destination path is expected among the removed ids, since it has no file to
    // delete.
    unplaced.destinationPath.reset();
    // Only regular files inside the destination and records with nothing on disk count as removed.
    // A folder, a link, a file reached through a linked folder, a file outside, a path climbing
    // out with "..", and a sibling folder whose name begins with the destination's name are all
    // refused.
    const QList<Case> cases {
        { record("a.cr3", QByteArray("a")), true, {} },
        { record("2024/05/B.CR3", QByteArray("b")), true, {} },
        { record("already-gone.cr3", std::nullopt), true, {} },
        { unplaced, true, {} },
        { at(record("folder.cr3", std::nullopt), dir.mkdir("archive/folder.cr3")), false, destination + "/folder.cr3" },
        { record("link.cr3", std::nullopt), false, secret },
        { at(record("c.cr3", std::nullopt), destination + "/linked/c.cr3"), false, outside + "/inner/c.cr3" },
        { at(record("secret.cr3", std::nullopt), secret), false, secret },
        { at(record("climb.cr3", std::nullopt), destination + "/../elsewhere/secret.cr3"), false, secret },
        { at(record("sibling.cr3", std::nullopt), dir.filePath("archive2/sibling.cr3")), false, dir.filePath("archive2/sibling.cr3") },
    };
    // A different extension, so this record is neither deleted nor reported.
    const FileRecord otherKind = record("keep.jpg", QByteArray("j"));
    QList<FileRecord> records { otherKind };
    for (const Case& c : cases)
        records << c.record;

    // The last argument is the project's locked flag, and a later test shows that true refuses the
    // whole removal.
    const ArchiveTools::FileRemoval removal = ArchiveTools::removeImportedFiles(records, "CR3", project, false);

    EXPECT_FALSE(removal.refusal.has_value());
    QStringList expectedIds;
    for (const Case& c : cases) {
        if (c.removed)
            expectedIds << c.record.id;
        if (!c.survivor.isEmpty()) {
            // isSymLink is checked as well as exists(), so a survivor that is itself a link still
            // counts.
            EXPECT_TRUE(QFileInfo(c.survivor).exists() || QFileInfo(c.survivor).isSymLink()) << c.survivor.toStdString();
        }
    }
    // Removed ids come back in the order the records were given.
    EXPECT_EQ(removal.removedRecordIds, expectedIds);
    EXPECT_FALSE(QFileInfo::exists(destination + "/a.cr3"));
    EXPECT_FALSE(QFileInfo::exists(destination + "/2024/05/B.CR3"));
    EXPECT_TRUE(QFileInfo(destination + "/link.cr3").isSymLink());
    EXPECT_TRUE(QFileInfo::exists(destination + "/keep.jpg"));
    EXPECT_EQ(readAll(secret), "keep me");

    QStringList contexts;
    for (const ArchiveTools::Failure& f : removal.failures) {
        contexts << f.context;
        EXPECT_FALSE(f.description.isEmpty());
    }
    // One failure for each refused file, in input order, each with the context "Deleting "
    // followed by the file name.
    EXPECT_EQ(contexts, (QStringList { "Deleting folder.cr3", "Deleting link.cr3", "Deleting c.cr3", "Deleting secret.cr3",
                                       "Deleting climb.cr3", "Deleting sibling.cr3" }));
}

TEST_F(ArchiveTools_, RefusesAnEmptyExtensionAndALockedProject)
{
    const FileRecord noDot = record("README", QByteArray("r"));
    const FileRecord photo = record("a.cr3", QByteArray("a"));
    // A blank extension, a spaces-only extension and a locked project each refuse the whole
    // request up front.
    for (const auto& [extension, locked] : { std::pair { QString(), false }, std::pair { QString("  "), false },
                                             std::pair { QString("cr3"), true } }) {
        const auto removal = ArchiveTools::removeImportedFiles({ noDot, photo }, extension, project, locked);
        ASSERT_TRUE(removal.refusal.has_value());
        EXPECT_EQ(removal.refusal->context, "Deleting imported files");
        EXPECT_TRUE(removal.removedRecordIds.isEmpty());
        EXPECT_TRUE(removal.failures.isEmpty());
    }
    // No file was touched by any of the refused requests.
    EXPECT_TRUE(QFileInfo::exists(destination + "/README"));
    EXPECT_TRUE(QFileInfo::exists(destination + "/a.cr3"));
}
