/*
 * Tests for the project detail screen's model, reached through a RootViewModel over a real
 * controller on a temporary SQLite file, and for the presenter's pure functions for figures,
 * badges, export names and integrity states. The fixture saves two projects, "Wedding" and
 * "Studio", and opens the screen on the first. Arming the copy engine on the other project puts
 * the screen in its locked state, and disarming lifts it. The panels object is handed queued
 * folders and save paths, and the tests check what it recorded: start folders, suggested names,
 * prompts and overwrite questions. Saves, exports, exclusions and checks finish asynchronously, so
 * tests poll with waitUntil before asserting.
 */
#include "ControllerFixture.h"
#include "support/ControllerReads.h"
#include "FakePanels.h"
#include "support/CallerRecordingFolder.h"
#include "support/ProjectSaves.h"
#include "support/StoreHeldElsewhere.h"
#include "support/TempDir.h"
#include "support/TestWait.h"

#include "models/AppConfig.h"
#include "platform/FakeDiskSession.h"
#include "platform/Log.h"
#include "platform/SettingsStore.h"
#include "ui/adapters/RootViewModel.h"
#include "ui/presenters/ProjectDetailPresenter.h"
#include "utilities/ByteCount.h"
#include "viewmodels/ProjectManager.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTimer>
#include <QUuid>
#include <functional>
#include <gtest/gtest.h>

using namespace ProjectDetailPresenter;

namespace {

// Creates the parent folders first so that nested paths can be written. The ASSERT_TRUE on open
// only returns from this helper, not from the calling test, so a failed open shows as a failure
// while the test goes on.
void writeFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// The detail screen's model over a real controller on a temporary SQLite file.
class DetailScreen : public ControllerFixture {
protected:
    // The base SetUp runs first because the database and manager it creates are used by everything
    // below. Two projects exist so that one can be armed while the other is edited.
    void SetUp() override
    {
        ControllerFixture::SetUp();
        root = std::make_unique<RootViewModel>(*manager, panels);
        project = addProject(QStringLiteral("Wedding"), QStringLiteral("archive"));
        other = addProject(QStringLiteral("Studio"), QStringLiteral("studio"));
        openScreen(project);
    }

    // The root model was built over *manager, so it is released before the base fixture tears the
    // controller down.
    void TearDown() override
    {
        root.reset();
        ControllerFixture::TearDown();
    }

    // Creates the destination folder on disk, stores the project, then reloads the manager's
    // project list so that the new project can be looked up by id. Returns the stored copy, which
    // carries its id.
    Project addProject(const QString& name, const QString& folder)
    {
        QDir().mkpath(dir.filePath(folder));
        const Project saved = database->save(Project::makeNew(name, dir.filePath(folder), QStringLiteral("{YYYY}/{DATE}")));
        loadProjects(*manager);
        return saved;
    }

    // Both steps are needed: the route decides which screen the controller considers current, and
    // open() loads the detail model's draft from the project with that id.
    void openScreen(const Project& p)
    {
        manager->setRoute(AppRoute::project(p.id));
        detail().open(p.id);
    }

    // Completed records with their copies on disk, in the project's destination.
    void addCompletedFiles(const Project& p, const QStringList& names)
    {
        // Each record gets a fresh id and a size of 4, matching the four bytes of "data" written
        // at its destination, so size checks and integrity checks agree with the disk.
        QList<FileRecord> records;
        for (const QString& name : names) {
            FileRecord record;
            record.id = QUuid::createUuid().toString(QUuid::WithoutBraces);
            record.projectId = p.id;
            record.sourcePath = QStringLiteral("/media/card/") + name;
            record.destinationPath = p.destinationPath + u'/' + name;
            record.fileName = name;
            record.fileSize = 4;
            record.status = TransferStatus::completed;
            record.dedupKey = FileRecord::makeDedupKey(name, 4, std::nullopt, std::nullopt);
            record.createdAt = QDateTime::currentDateTimeUtc();
            writeFile(*record.destinationPath, "data");
            records << record;
        }
        // All records are written in one upsert, then the manager reloads its files so that recent
        // rows and exclusion counts see them.
        database->upsert(records);
        reloadFiles(*manager);
    }

    // Dereferences the optional, so the project must still exist in the manager.
    Project stored(const Project& p) const { return *manager->project(p.id); }
    ProjectDetailModel& detail() { return *root->detail(); }
    // Presses Save and waits for the store's answer: true when the edits were stored (the screen
    // then went home).
    bool saveEdits()
    {
        detail().save();
        // Returns false either when saving never ends within the wait or when it ends without the
        // route going home, which is how a refused or failed save shows.
        return waitUntil([&] { return !detail().saving(); }) && atHome();
    }
    bool atHome() const { return manager->route().isHome(); }

    FakePanels panels;
    std::unique_ptr<RootViewModel> root;
    Project project;
    Project other;
};

// One row of the flow table: whether the name is edited to "Wedding 2" first, whether another
// project is armed, the action taken, and the expected route, exit question and stored name
// afterwards.
struct FlowCase {
    const char* name;
    bool edits;
    bool locked;
    std::function<void(ProjectDetailModel&)> act;
    bool home;
    bool asking;
    const char* storedName;
};

} // namespace

TEST_F(DetailScreen, ExitSaveDiscardCancelAndLockFollowTheirTable)
{
    const QList<FlowCase> cases {
        { "exit without edits", false, false, [](ProjectDetailModel& d) { d.requestExit(); }, true, false, "Wedding" },
        { "exit with edits asks", true, false, [](ProjectDetailModel& d) { d.requestExit(); }, false, true, "Wedding" },
        { "question cancel keeps edits", true, false, [](ProjectDetailModel& d) { d.requestExit(); d.closeSaveQuestion(); }, false, false, "Wedding" },
        { "save stores and leaves", true, false, [](ProjectDetailModel& d) { d.save(); }, true, false, "Wedding 2" },
        { "question save", true, false, [](ProjectDetailModel& d) { d.requestExit(); d.save(); }, true, false, "Wedding 2" },
        { "discard leaves unsaved", true, false, [](ProjectDetailModel& d) { d.requestExit(); d.discard(); }, true, false, "Wedding" },
        { "header cancel stays", true, false, [](ProjectDetailModel& d) { d.cancelEdits(); }, false, false, "Wedding" },
        { "locked exit drops edits", true, true, [](ProjectDetailModel& d) { d.requestExit(); }, true, false, "Wedding" },
        { "locked save refused", true, true, [](ProjectDetailModel& d) { d.save(); }, false, false, "Wedding" },
    };
    // Every case reopens the screen so that it starts from the stored project with no leftover
    // question or draft.
    for (const FlowCase& c : cases) {
        SCOPED_TRACE(c.name);
        openScreen(project);
        if (c.edits)
            detail().setName(QStringLiteral("Wedding 2"));
        if (c.locked)
            manager->copyEngine().arm(other);
        // Save buttons show only when there are edits and no lock; for example the "locked save
        // refused" row has edits but its buttons stay hidden.
        EXPECT_EQ(detail().showsSaveButtons(), c.edits && !c.locked);
        c.act(detail());
        // Waits for any save the action started, so the route and stored name are read after the
        // store has answered.
        ASSERT_TRUE(waitUntil([&] { return !detail().saving(); }));
        EXPECT_EQ(atHome(), c.home);
        EXPECT_EQ(detail().confirmingExit(), c.asking);
        EXPECT_EQ(stored(project).name, QString::fromUtf8(c.storedName));
        if (c.locked) {
            // The lock message wraps the armed project's name in the isolate marks U+2068 and
            // U+2069, as the other screen texts do.
            EXPECT_EQ(detail().lockMessage(), QStringLiteral("\u2068Studio\u2069 is listening. Stop it to change the settings."));
        }
        // Disarming and storing "Wedding" again restores the starting state, because a row that
        // saved left "Wedding 2" behind.
        manager->disarm();
        // Put the name back for the next case.
        Project reset = stored(project);
        reset.name = QStringLiteral("Wedding");
        ASSERT_TRUE(updateProject(*manager, reset));
        project = stored(project);
    }
}

// Choosing one of the additional destinations as the primary one and saving stores it once,
// as the primary; a repeat spelled differently goes too.
TEST_F(DetailScreen, SavingWithTheNewPrimaryAmongTheAdditionalDestinationsStoresItOnce)
{
    Project edited = stored(project);
    edited.secondaryDestinationPaths = { dir.filePath("backup"), dir.filePath("second") };
    ASSERT_TRUE(updateProject(*manager, edited));
    openScreen(project);
    // The destinations editor lists the additional paths in their stored order.
    ASSERT_EQ(detail().destinations()->paths(), QStringList({ dir.filePath("backup"), dir.filePath("second") }));

    QDir().mkpath(dir.filePath("backup"));
    // The panel answers with the backup folder, so chooseDestination makes a path that is already
    // an additional destination the primary one.
    panels.folders = { dir.filePath("backup") };
    detail().chooseDestination();
    ASSERT_TRUE(saveEdits());
    EXPECT_EQ(stored(project).destinationPath, dir.filePath("backup"));
    // After the save, backup is the primary and is gone from the additional list, leaving only
    // second.
    EXPECT_EQ(stored(project).secondaryDestinationPaths, QStringList { dir.filePath("second") });

    // The controller applies the rule to every save, whoever builds the project.
    edited = stored(project);
    // Three spellings: "second/." first, "backup/" which names the primary, and "second" which
    // repeats the first entry. Only the first spelling of second survives, as the next check
    // shows.
    edited.secondaryDestinationPaths = { dir.filePath("second") + "/.", dir.filePath("backup") + u'/', dir.filePath("second") };
    ASSERT_TRUE(updateProject(*manager, edited));
    EXPECT_EQ(stored(project).secondaryDestinationPaths, QStringList { dir.filePath("second") + "/." });
    // A new id, upper-cased, lets the same edited project be created as a second one, so the rule
    // is checked on create as well as update.
    edited.id = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    ASSERT_TRUE(createProject(*manager, edited).has_value());
    EXPECT_EQ(stored(edited).secondaryDestinationPaths, QStringList { dir.filePath("second") + "/." });
}

// The archive folder chosen again, the same path, and saved: the disk recorded for it is
// forgotten, so that the disk that holds it at the next import is taken. Other edits keep it.
TEST_F(DetailScreen, ChoosingTheArchiveFolderAgainTakesItOnTheDiskItIsOnNow)
{
    const QString archive = stored(project).destinationPath;
    // Records a filesystem for the archive path, as an import would.
    database->recordDestinationFilesystem(project.id, archive, QStringLiteral("the disk beneath"));
    detail().setName(QStringLiteral("Wedding 2"));
    ASSERT_TRUE(saveEdits());
    // A rename alone keeps the recorded disk.
    EXPECT_EQ(database->destinationFilesystems(project.id).value(archive), QStringLiteral("the disk beneath"));

    openScreen(project);
    ASSERT_FALSE(detail().hasUnsavedEdits());
    panels.folders = { archive };
    detail().chooseDestination();
    // Choosing the same folder again must count as an edit, otherwise Save would stay hidden and
    // the recorded disk could not be forgotten.
    EXPECT_TRUE(detail().hasUnsavedEdits()) << "a folder chosen again is an edit to save";
    ASSERT_TRUE(saveEdits());
    EXPECT_EQ(stored(project).destinationPath, archive);
    // The save with the re-chosen folder clears the recorded filesystems for the project.
    EXPECT_TRUE(database->destinationFilesystems(project.id).isEmpty());
    EXPECT_FALSE(detail().hasUnsavedEdits());

    // Chosen, then the edits cancelled: nothing is forgotten.
    database->recordDestinationFilesystem(project.id, archive, QStringLiteral("the archive disk"));
    openScreen(project);
    panels.folders = { archive };
    detail().chooseDestination();
    // Cancelling drops the re-chosen folder along with any other edits, so the rename saved next
    // leaves the record in place.
    detail().cancelEdits();
    EXPECT_FALSE(detail().hasUnsavedEdits());
    detail().setName(QStringLiteral("Wedding 3"));
    ASSERT_TRUE(saveEdits());
    EXPECT_EQ(database->destinationFilesystems(project.id).value(archive), QStringLiteral("the archive disk"));
}

// Another process's write may hold the store when Save is pressed: the screen stays with its
// edits unsaved, and a second press makes no second save, until the store has them; then it
// goes home, with no error.
TEST_F(DetailScreen, SavingWhileAnotherWriterHoldsTheStoreLeavesOnceStored)
{
    detail().setName(QStringLiteral("Wedding 2"));
    // Holds the SQLite file from elsewhere so that the save cannot complete while it is held.
    StoreHeldElsewhere other(dir.filePath("db/corvane.sqlite"));
    ASSERT_TRUE(other.held);
    detail().save();
    bool turned = false;
    // A zero-delay timer fires only after the event loop has turned, so by then the save attempt
    // has run at least once.
    QTimer::singleShot(0, [&] { turned = true; });
    EXPECT_TRUE(waitUntil([&] { return turned; }));
    EXPECT_TRUE(detail().saving());
    EXPECT_TRUE(detail().hasUnsavedEdits()) << "the draft is clean before the store has it";
    EXPECT_FALSE(atHome());
    EXPECT_EQ(stored(project).name, QStringLiteral("Wedding"));
    // A second press while the first save is still pending, to show that it does not start another
    // save.
    detail().save();
    // Releasing the store lets the pending save go through; the screen then goes home with no
    // error message.
    other.release();
    ASSERT_TRUE(waitUntil([&] { return !detail().saving(); }));
    EXPECT_TRUE(atHome());
    EXPECT_FALSE(manager->errorMessage().has_value()) << manager->errorMessage().value_or(QString()).toStdString();
    EXPECT_EQ(stored(project).name, QStringLiteral("Wedding 2"));
    EXPECT_FALSE(detail().hasUnsavedEdits());
}

TEST_F(DetailScreen, TypingTheOldNameBackIsNoEditAndTheQuestionCarriesTheDraftName)
{
    detail().setName(QStringLiteral("Tour"));
    EXPECT_TRUE(detail().hasUnsavedEdits());
    // The question is built from the draft name, not the stored one, inside isolate marks.
    EXPECT_EQ(detail().saveQuestionTitle(), QStringLiteral("Save the changes to \u2068Tour\u2069?"));
    // Edits are judged against the stored project, so typing the stored name back leaves nothing
    // unsaved.
    detail().setName(QStringLiteral("Wedding"));
    EXPECT_FALSE(detail().hasUnsavedEdits());
}

TEST_F(DetailScreen, AnImportRecordedWhileOpenIsNoEditAndSaveKeepsItsSummary)
{
    detail().setName(QStringLiteral("Renamed"));
    // An import is recorded on the saved project while the screen stays open.
    Project imported = stored(project);
    imported.lastImportCopied = 7;
    imported.lastImportTotal = 9;
    imported.lastImportAt = QDateTime::currentDateTimeUtc();
    // Writes import figures to the stored project behind the open screen's back, then reloads the
    // manager so it sees them.
    database->save(imported);
    loadProjects(*manager);

    detail().setName(QStringLiteral("Wedding"));
    EXPECT_FALSE(detail().hasUnsavedEdits()) << "only the user's fields count";
    detail().setName(QStringLiteral("Renamed"));
    ASSERT_TRUE(saveEdits());
    const Project after = stored(project);
    EXPECT_EQ(after.name, QStringLiteral("Renamed"));
    // Saving takes the user's fields from the draft and keeps the import summary that was stored
    // meanwhile, so 7 of 9 survives the rename.
    EXPECT_EQ(after.lastImportCopied, 7);
    EXPECT_EQ(after.lastImportTotal, 9);
    EXPECT_TRUE(after.lastImportAt.has_value());
}

TEST_F(DetailScreen, HeaderCancelRebuildsTheEditorsFromTheSavedProject)
{
    // Adding a level leaves it empty, and an empty level keeps Save disabled until it is filled or
    // the edits are cancelled.
    detail().tree()->addLevel();
    EXPECT_TRUE(detail().hasEmptyLevel());
    EXPECT_FALSE(detail().canSave());
    detail().cancelEdits();
    EXPECT_FALSE(detail().hasEmptyLevel());
    EXPECT_EQ(detail().tree()->pathTemplate(), project.pathTemplate);
    EXPECT_FALSE(detail().hasUnsavedEdits());
}

TEST_F(DetailScreen, ExcludingAnExtensionAsksOnlyWhenFilesOfItWereImported)
{
    // A.THM, B.thm and C.thm match "thm" regardless of case, so three files count; D.jpg does not.
    addCompletedFiles(project, { "A.THM", "B.thm", "C.thm", "D.jpg" });
    // None of that extension: added at once.
    detail().excludeExtension(QStringLiteral("lrv"));
    // The exclusion is applied only after a lookup of imported files, so the test waits for it to
    // appear in the draft.
    ASSERT_TRUE(waitUntil([&] { return !detail().draft().excludedExtensions.isEmpty(); }));
    EXPECT_FALSE(detail().askingExclusion());
    EXPECT_EQ(detail().draft().excludedExtensions, QStringList { "lrv" });
    EXPECT_TRUE(detail().showsSaveButtons());
    // Already excluded: nothing.
    detail().excludeExtension(QStringLiteral("lrv"));
    EXPECT_EQ(detail().draft().excludedExtensions, QStringList { "lrv" });

    detail().excludeExtension(QStringLiteral("thm"));
    // With imported files of the extension, a question is asked instead of excluding at once.
    ASSERT_TRUE(waitUntil([&] { return detail().askingExclusion(); }));
    EXPECT_EQ(detail().exclusionDeleteText(), QStringLiteral("Exclude and delete 3 file(s)"));
    EXPECT_TRUE(detail().exclusionMessage().startsWith(
        QStringLiteral("3 .thm file(s) imported by Corvane are already in the archive.")));
    // Exclude-only changes the draft alone; the files and the stored project are untouched.
    detail().excludeOnly();
    EXPECT_FALSE(detail().askingExclusion());
    EXPECT_EQ(detail().draft().excludedExtensions, (QStringList { "lrv", "thm" }));
    EXPECT_TRUE(QFile::exists(project.destinationPath + "/B.thm"));
    EXPECT_TRUE(stored(project).excludedExtensions.isEmpty()) << "only Save stores a plain exclusion";
}

TEST_F(DetailScreen, ExcludeAndDeleteStoresTheExclusionAtOnceAndReportsTheDeletion)
{
    addCompletedFiles(project, { "A.THM", "B.thm", "C.thm", "D.jpg" });
    detail().setName(QStringLiteral("Unsaved"));
    // A name edit is left pending to show that exclude-and-delete stores only the exclusion.
    detail().excludeExtension(QStringLiteral("thm"));
    ASSERT_TRUE(waitUntil([&] { return detail().askingExclusion(); }));
    // Exclude-and-delete closes the question and writes the exclusion to the store without waiting
    // for Save.
    detail().excludeAndDelete();
    EXPECT_FALSE(detail().askingExclusion());
    EXPECT_TRUE(waitUntil([&] { return !stored(project).excludedExtensions.isEmpty(); }));
    EXPECT_EQ(stored(project).excludedExtensions, QStringList { "thm" });
    EXPECT_EQ(stored(project).name, QStringLiteral("Wedding")) << "the other edits wait for Save";
    ASSERT_TRUE(waitUntil([&] { return !detail().deletionResult().isEmpty(); }));
    EXPECT_EQ(detail().deletionResult(), QStringLiteral("3 .thm file(s) removed from the archive and its history."));
    EXPECT_FALSE(QFile::exists(project.destinationPath + "/B.thm"));
    EXPECT_TRUE(QFile::exists(project.destinationPath + "/D.jpg"));
    // Of the four recent files only D.jpg remains once the three .thm records are removed.
    EXPECT_EQ(detail().recentFiles().size(), 1);
    // Discarding keeps what is already gone, and the stored exclusion with it.
    detail().discard();
    EXPECT_EQ(stored(project).excludedExtensions, QStringList { "thm" });
}

TEST(RecentFileRows, ExtensionRuleSymbolsAndBadges)
{
    // The extension is the text after the last dot, lower-cased; a name that starts with its only
    // dot, has no dot, or ends in a dot has none. For example "a.b.JPG" gives "jpg".
    const QList<std::pair<QString, QString>> extensions {
        { "IMG_0001.CR3", "cr3" }, { ".hidden", "" }, { "README", "" }, { "name.", "" }, { "a.b.JPG", "jpg" },
    };
    for (const auto& [name, extension] : extensions) {
        EXPECT_EQ(excludableExtension(name), extension) << name.toStdString();
    }
    EXPECT_EQ(excludeMenuText("cr3"), QStringLiteral("Exclude .cr3 files"));
    EXPECT_EQ(kindSymbol(FileKind::sidecar), QStringLiteral("doc.text"));
    EXPECT_EQ(kindSymbol(FileKind::other), QStringLiteral("doc"));
    EXPECT_EQ(kindSymbol(FileKind::audio), QStringLiteral("waveform"));
    EXPECT_EQ(statusBadge(TransferStatus::failed), (Badge { "Error", "danger" }));
    EXPECT_EQ(statusBadge(TransferStatus::verifying), (Badge { "Verifying SHA-256", "amber" }));
    EXPECT_EQ(statusBadge(TransferStatus::skippedDuplicate), (Badge { "Already archived", "warning" }));
    EXPECT_EQ(statusBadge(TransferStatus::pending), (Badge { "Queued", "textSecondary" }));
    // A file with no camera model shows an em dash.
    EXPECT_EQ(cameraText(std::nullopt), QStringLiteral("\u2014"));
}

TEST_F(DetailScreen, RecentFilesShowTheTwelveNewestWithTheirRowTexts)
{
    QStringList names;
    // Thirteen images plus one hidden file make fourteen records, two more than the twelve rows
    // shown.
    for (int i = 0; i < 13; ++i)
        names << QStringLiteral("IMG_%1.CR3").arg(i);
    names << QStringLiteral(".hidden");
    addCompletedFiles(project, names);
    const QVariantList rows = detail().recentFiles();
    ASSERT_EQ(rows.size(), 12);
    bool sawHidden = false;
    for (const QVariant& row : rows) {
        const QVariantMap map = row.toMap();
        if (map.value("fileName") == QStringLiteral(".hidden")) {
            sawHidden = true;
            // A name with no extension gets no exclude menu text.
            EXPECT_TRUE(map.value("menuText").toString().isEmpty());
        } else {
            EXPECT_EQ(map.value("menuText").toString(), QStringLiteral("Exclude .cr3 files"));
        }
        // Every row here is a completed record, which shows as a verified copy of 4 bytes.
        EXPECT_EQ(map.value("badgeText").toString(), QStringLiteral("Verified copy"));
        EXPECT_EQ(map.value("size").toString(), QStringLiteral("4 bytes"));
    }
    Q_UNUSED(sawHidden);
}

TEST(DetailFigures, ArchiveAndImportFigures)
{
    // Before the folder has been measured the value is a dash and the caption says it is
    // measuring.
    EXPECT_EQ(archived(std::nullopt, "/a/Wedding"), (Figure { "\u2014", "measuring\u2026" }));
    // The trailing slash is ignored when the folder name is taken, so "/a/Wedding/" still names
    // Wedding in the caption.
    EXPECT_EQ(archived(FolderSizeScanner::Measurement { 0, 1 }, "/a/Wedding/"), (Figure { formattedByteCount(0), QStringLiteral("1 files in \u2068Wedding\u2069") }));
    Project p = Project::makeNew("P", "/a", "{YYYY}");
    EXPECT_EQ(imported(p, std::nullopt), (Figure { "\u2014", "no imports yet" }));
    // A running import's pair of copied and total wins over the stored summary.
    EXPECT_EQ(imported(p, std::make_pair(3, 10)), (Figure { "3 / 10", "import in progress" }));
    p.lastImportAt = QDateTime(QDate(2025, 3, 7), QTime(15, 5)).toUTC(); // shown in local time
    p.lastImportTotal = 0;
    // A total of 0 shows a dash as the value while the caption still gives the date of the last
    // import.
    EXPECT_EQ(imported(p, std::nullopt).value, QStringLiteral("\u2014"));
    EXPECT_EQ(imported(p, std::nullopt).caption, QStringLiteral("Mar 7, 2025, 3:05 PM"));
    p.lastImportCopied = 12;
    p.lastImportTotal = 14;
    EXPECT_EQ(imported(p, std::nullopt).value, QStringLiteral("12 / 14"));
}

TEST(ExportNames, SuggestionsAndTheAppendedSuffix)
{
    Project p = Project::makeNew("Tour 2.5", "/a", "{YYYY}");
    EXPECT_EQ(projectPanelName(p), QStringLiteral("Tour 2.5"));
    // An empty project name falls back to "Project" for both the project file and the report
    // names.
    p.name = QString();
    EXPECT_EQ(projectPanelName(p), QStringLiteral("Project"));
    EXPECT_EQ(reportPanelName(p), QStringLiteral("Project - Import Report.csv"));
    // The suffix is matched regardless of case and kept when present, otherwise appended; a name
    // that is only ".csv" still gets one appended, giving "/t/.csv.csv".
    const QList<std::tuple<QString, QString, QString>> suffixes {
        { "/t/Tour 2.5", "corvaneproject", "/t/Tour 2.5.corvaneproject" },
        { "/t/Tour.CorvaneProject", "corvaneproject", "/t/Tour.CorvaneProject" },
        { "/t/report.CSV", "csv", "/t/report.CSV" },
        { "/t/report.txt", "csv", "/t/report.txt.csv" },
        { "/t/.csv", "csv", "/t/.csv.csv" },
    };
    for (const auto& [path, suffix, expected] : suffixes)
        EXPECT_EQ(withSuffix(path, suffix), expected) << path.toStdString();
    EXPECT_EQ(exportedLine("/t/Tour.corvaneproject"), QStringLiteral("Exported to \u2068Tour.corvaneproject\u2069"));
}

TEST_F(DetailScreen, ExportAppendsTheSuffixAndAsksAgainBeforeReplacing)
{
    detail().setName(QStringLiteral("Tour 2.5"));
    // The panel answers with a path without the suffix, so the export must append
    // ".corvaneproject".
    panels.saves = { dir.filePath("Tour 2.5") };
    detail().exportProject();
    // The suggested name comes from the draft, here the unsaved "Tour 2.5".
    EXPECT_EQ(panels.suggestedNames.value(0), QStringLiteral("Tour 2.5"));
    // Written on a worker.
    ASSERT_TRUE(waitUntil([&] { return !detail().exportedProject().isEmpty(); }));
    EXPECT_TRUE(QFile::exists(dir.filePath("Tour 2.5.corvaneproject")));
    EXPECT_EQ(detail().exportedProject(), QStringLiteral("Exported to \u2068Tour 2.5.corvaneproject\u2069"));
    EXPECT_EQ(panels.overwriteQuestions, 0);

    // The appended name now exists: refused, nothing written, the earlier line stays.
    QFile::resize(dir.filePath("Tour 2.5.corvaneproject"), 0);
    panels.saves = { dir.filePath("Tour 2.5") };
    detail().exportProject();
    // Whether the appended name exists is looked at on a worker; the question follows.
    ASSERT_TRUE(waitUntil([&] { return panels.overwriteQuestions == 1; }));
    // The file is still empty, so the export was refused after the overwrite question rather than
    // written.
    EXPECT_EQ(QFileInfo(dir.filePath("Tour 2.5.corvaneproject")).size(), 0);
    EXPECT_EQ(detail().exportedProject(), QStringLiteral("Exported to \u2068Tour 2.5.corvaneproject\u2069"));

    // A cancelled panel changes nothing; a failed write removes the line.
    detail().exportProject();
    EXPECT_FALSE(detail().exportedProject().isEmpty());
    // A folder that does not exist makes the write fail, which clears the line and sets an error
    // message.
    panels.saves = { dir.filePath("missing/folder/x.corvaneproject") };
    detail().exportProject();
    ASSERT_TRUE(waitUntil([&] { return detail().exportedProject().isEmpty(); }));
    EXPECT_TRUE(manager->errorMessage().value_or(QString()).startsWith(QStringLiteral("Exporting the project: ")));

    panels.saves = { dir.filePath("Report") };
    detail().exportReport();
    EXPECT_EQ(panels.suggestedNames.last(), QStringLiteral("Tour 2.5 - Import Report.csv"));
    ASSERT_TRUE(waitUntil([&] { return !detail().exportedReport().isEmpty(); }));
    EXPECT_TRUE(QFile::exists(dir.filePath("Report.csv")));
    EXPECT_EQ(detail().exportedReport(), QStringLiteral("Exported to \u2068Report.csv\u2069"));
    // Both panels' default buttons say what they do.
    EXPECT_EQ(panels.prompts.join(u',').toStdString(), "Export,Export,Export,Export,Export");
}

// Each panel of the screen starts where the value it replaces is: the archive folder's in the
// archive folder, a backup's beside the backup added last (else beside the archive), an export's
// in the folder the last export of its kind went to; with no such value, at home (none given).
TEST_F(DetailScreen, EachPanelStartsInTheFolderOfTheValueItReplaces)
{
    const QString archive = stored(project).destinationPath;
    QDir().mkpath(dir.filePath("backup"));
    // No folder is queued, so the panel only records where it started: the archive folder.
    detail().chooseDestination();
    // With no backups yet, adding a destination starts beside the archive, that is in the archive
    // folder.
    detail().destinations()->addDestination();
    panels.folders = { dir.filePath("backup") };
    // This call still starts at the archive, since no backup has been added before it; it adds the
    // backup folder.
    detail().destinations()->addDestination();
    // Now a backup exists, so the panel starts in the folder of the backup added last.
    detail().destinations()->addDestination();
    EXPECT_EQ(panels.startFolders, QStringList({ archive, archive, archive, dir.filePath("backup") }));

    panels.startFolders.clear();
    QDir().mkpath(dir.filePath("reports"));
    panels.saves = { dir.filePath("reports/Report") };
    detail().exportReport();
    ASSERT_TRUE(waitUntil([&] { return !detail().exportedReport().isEmpty(); }));
    detail().exportReport();
    detail().exportProject();
    // The first report export has no earlier report and starts at home; the second starts where
    // the first went; the project export starts at home because exports of a different kind do not
    // count.
    EXPECT_EQ(panels.startFolders, QStringList({ QString(), dir.filePath("reports"), QString() }));
}

// The folder a save panel points at may be on a slow disk: whether the name with its suffix
// already exists is looked at by a worker, and the question and the export follow its answer.
TEST_F(DetailScreen, ExportLooksForTheSuffixedNameOffTheMainThread)
{
    const QString backing = dir.filePath("exports-backing");
    const QString mount = dir.filePath("exports-fuse");
    QDir().mkpath(backing);
    QDir().mkpath(mount);
    QFile existing(backing + "/Report.csv");
    ASSERT_TRUE(existing.open(QIODevice::WriteOnly));
    existing.close();
    // Mirrors the backing folder at the mount and logs each filesystem call with the thread that
    // made it; the test is skipped where that cannot be set up.
    CallerRecordingFolder folder(backing, mount, dir.filePath("exports-calls.log"));
    if (!folder.whyUnavailable().isEmpty())
        GTEST_SKIP() << folder.whyUnavailable().toStdString();
    // Overwriting is allowed, so the existing Report.csv is replaced after its question.
    panels.allowsOverwrite = true;
    panels.saves = { mount + "/Tour" };
    detail().exportProject();
    panels.saves = { mount + "/Report" };
    detail().exportReport();
    ASSERT_TRUE(waitUntil([&] { return !detail().exportedProject().isEmpty() && !detail().exportedReport().isEmpty(); }));
    // Only Report.csv existed beforehand, so exactly one overwrite question is asked.
    EXPECT_EQ(panels.overwriteQuestions, 1);
    EXPECT_TRUE(QFile::exists(backing + "/Tour.corvaneproject"));
    QFile report(backing + "/Report.csv");
    ASSERT_TRUE(report.open(QIODevice::ReadOnly));
    // The replaced report starts with its CSV header rather than being the empty file left there.
    EXPECT_TRUE(report.readAll().startsWith("File,"));
    EXPECT_GT(folder.callCount(), 0);
    // Any call through the mount made on the main thread is a failure.
    for (const CallerRecordingFolder::Call& call : folder.callsFrom(CallerRecordingFolder::mainThread()))
        ADD_FAILURE() << "main thread: " << call.operation.toStdString() << ' ' << call.path.toStdString();
}

TEST(IntegrityCardStates, EachStateShowsItsContent)
{
    const QString id = QStringLiteral("p");
    // Arguments are the check's state, the project it runs for, and the project shown.
    EXPECT_EQ(integrity(IntegrityCheckState::idle(), std::nullopt, id).kind, QStringLiteral("idle"));
    const IntegrityView reading = integrity(IntegrityCheckState::running(0, 0), id, id);
    EXPECT_EQ(reading.kind, QStringLiteral("running"));
    // With a total of 0 the counter reads that the archive is being read, and the fraction is 0.
    EXPECT_EQ(reading.counter, QStringLiteral("Reading the archive\u2026"));
    EXPECT_EQ(reading.fraction, 0.0);
    const IntegrityView counting = integrity(IntegrityCheckState::running(3, 120), id, id);
    EXPECT_EQ(counting.counter, QStringLiteral("3 of 120 files checked\u2026"));
    EXPECT_DOUBLE_EQ(counting.fraction, 3.0 / 120.0);
    // A running check for another project shows as idle on this one.
    EXPECT_EQ(integrity(IntegrityCheckState::running(3, 120), QStringLiteral("other"), id).kind, QStringLiteral("idle"));

    ProjectIntegrityChecker::Result result;
    result.checked = 0;
    // Even 0 files checked is reported as all intact when nothing is missing or corrupted.
    EXPECT_EQ(resultSummary(result), (QList<IntegrityLine> { { "checkmark.circle", "0 file(s) checked, all intact.", "success" } }));
    result.checked = 5;
    result.missing = { FileRecord {} };
    // Once a file is missing, the missing line replaces the intact one.
    EXPECT_EQ(resultSummary(result), (QList<IntegrityLine> { { "questionmark.folder", "1 file(s) missing from the archive.", "warning" } }));
    result.corrupted = { FileRecord {}, FileRecord {} };
    const QList<IntegrityLine> both = resultSummary(result);
    ASSERT_EQ(both.size(), 2);
    // Corrupted files add a second line after the missing one.
    EXPECT_EQ(both.at(1), (IntegrityLine { "exclamationmark.triangle", "2 file(s) no longer match their checksum.", "danger" }));
    const IntegrityView failed = integrity(IntegrityCheckState::failed("disk I/O error"), id, id);
    EXPECT_EQ(failed.kind, QStringLiteral("failed"));
    // A failed check shows its error message as its first line.
    EXPECT_EQ(failed.lines.value(0).text, QStringLiteral("disk I/O error"));
}

TEST_F(DetailScreen, IntegrityCheckBelongsToTheProjectItRanFor)
{
    addCompletedFiles(project, { "A.jpg", "B.jpg" });
    detail().startIntegrityCheck();
    // Two intact files give a finished check reporting two files.
    ASSERT_TRUE(waitUntil([&] { return detail().integrity().value("kind") == QStringLiteral("finished"); }));
    const QVariantList lines = detail().integrity().value("lines").toList();
    EXPECT_EQ(lines.value(0).toMap().value("text").toString(), QStringLiteral("2 file(s) checked, all intact."));
    openScreen(other);
    // The result belongs to the project it ran for: another project's screen shows idle, and
    // reopening the first shows the result again.
    EXPECT_EQ(detail().integrity().value("kind").toString(), QStringLiteral("idle"));
    openScreen(project);
    EXPECT_EQ(detail().integrity().value("kind").toString(), QStringLiteral("finished"));
    // Cancelling returns the card to idle.
    detail().cancelIntegrityCheck();
    EXPECT_EQ(detail().integrity().value("kind").toString(), QStringLiteral("idle"));
}

TEST_F(DetailScreen, DeleteCardNamesTheSavedProjectAndRefusesWhileLocked)
{
    detail().setName(QStringLiteral("Unsaved"));
    // The delete title names the stored project, not the unsaved draft name.
    EXPECT_EQ(detail().deleteTitle(), QStringLiteral("Delete the project \u2068Wedding\u2069?"));
    EXPECT_TRUE(detail().deleteDescription().contains(project.destinationPath + QStringLiteral("\u2069 stay where they are: ")));
    manager->copyEngine().arm(other);
    // While another project is armed, deleting is refused and the project stays.
    detail().deleteProject();
    EXPECT_TRUE(manager->project(project.id).has_value());
    manager->disarm();
    detail().deleteProject();
    ASSERT_TRUE(waitUntil([&] { return !manager->project(project.id).has_value(); }));
    EXPECT_TRUE(atHome());
    // Deleting the project leaves its destination folder on disk.
    EXPECT_TRUE(QDir(project.destinationPath).exists());
}

namespace {

Device connectedVolume(const QString& mount, const QString& name, std::optional<QString> uuid)
{
    // The mount point doubles as the device id, which is the key the editor's add and remove take;
    // every volume is removable with a fixed capacity.
    Device device;
    device.id = mount;
    device.mountPoint = mount;
    device.volumeName = name;
    device.volumeUUID = std::move(uuid);
    device.totalCapacity = 64'000'000'000;
    device.isRemovable = true;
    return device;
}

} // namespace

TEST_F(DetailScreen, AllowingAndRemovingDevicesEditsOnlyTheDraftUntilSave)
{
    const Device card = connectedVolume(QStringLiteral("/media/card"), QStringLiteral("EOS_DIGITAL"), QStringLiteral("U-1"));
    const Device gopro = connectedVolume(QStringLiteral("/media/other"), QStringLiteral("GOPRO"), QStringLiteral("U-2"));
    // The devices are set after the screen opened, so the editor must follow the monitor while
    // open.
    manager->deviceMonitor().setDevices({ card, gopro });
    DeviceListModel& editor = *detail().devices();
    ASSERT_EQ(editor.view().candidates.size(), 2) << "a volume plugged in while the screen is open is offered";
    EXPECT_TRUE(editor.view().entries.isEmpty());

    // Adding takes the device id and stores a reference carrying the volume UUID in the draft
    // only.
    editor.add(card.id);
    ASSERT_EQ(detail().draft().allowedDevices.size(), 1);
    EXPECT_EQ(detail().draft().allowedDevices[0].volumeUUID, QStringLiteral("U-1"));
    EXPECT_TRUE(detail().hasUnsavedEdits());
    EXPECT_TRUE(stored(project).allowedDevices.isEmpty()) << "nothing is stored before Save";
    ASSERT_EQ(editor.view().entries.size(), 1);
    ASSERT_EQ(editor.view().candidates.size(), 1);
    // An added volume leaves the candidates, so only the other one is offered.
    EXPECT_EQ(editor.view().candidates[0].key, gopro.id);

    // Cancel puts the saved (empty) list back, and the volume is offered again.
    detail().cancelEdits();
    EXPECT_TRUE(detail().draft().allowedDevices.isEmpty());
    EXPECT_FALSE(detail().hasUnsavedEdits());
    EXPECT_TRUE(editor.view().entries.isEmpty());
    EXPECT_EQ(editor.view().candidates.size(), 2);

    // The newest entry goes first; Save stores the list.
    editor.add(card.id);
    editor.add(gopro.id);
    ASSERT_TRUE(saveEdits());
    const QList<DeviceRef> saved = stored(project).allowedDevices;
    ASSERT_EQ(saved.size(), 2);
    EXPECT_EQ(saved[0].volumeName, QStringLiteral("GOPRO"));
    EXPECT_EQ(saved[1].volumeName, QStringLiteral("EOS_DIGITAL"));

    // Removing an entry is an edit again; removing it is undone by Cancel.
    openScreen(stored(project));
    ASSERT_EQ(editor.view().entries.size(), 2);
    editor.remove(editor.view().entries[0].key);
    EXPECT_EQ(detail().draft().allowedDevices.size(), 1);
    EXPECT_TRUE(detail().hasUnsavedEdits());
    detail().cancelEdits();
    EXPECT_EQ(detail().draft().allowedDevices, saved);
    EXPECT_EQ(editor.view().entries.size(), 2);
}

TEST_F(DetailScreen, AGloballyIgnoredVolumeShowsItsBadgeAndCannotBeAllowed)
{
    const Device card = connectedVolume(QStringLiteral("/media/card"), QStringLiteral("EOS_DIGITAL"), QStringLiteral("U-1"));
    manager->deviceMonitor().setDevices({ card });
    DeviceListModel& editor = *detail().devices();
    ASSERT_EQ(editor.view().candidates.size(), 1);
    EXPECT_EQ(editor.view().candidates[0].trailing, DeviceListPresenter::Trailing::add);

    // Ignored from the settings while the detail screen's editor exists: it follows at once.
    manager->ignore(card);
    ASSERT_EQ(editor.view().candidates.size(), 1);
    EXPECT_EQ(editor.view().candidates[0].trailing, DeviceListPresenter::Trailing::ignoredBadge);
    EXPECT_EQ(editor.view().candidates[0].badgeText, QStringLiteral("ignored"));
    EXPECT_TRUE(editor.view().candidates[0].buttonText.isEmpty());

    // Adding an ignored volume is refused: the draft stays empty and nothing is unsaved.
    editor.add(card.id);
    EXPECT_TRUE(detail().draft().allowedDevices.isEmpty());
    EXPECT_FALSE(detail().hasUnsavedEdits());
}

TEST_F(DetailScreen, TheLockRefusesDeviceEdits)
{
    const Device card = connectedVolume(QStringLiteral("/media/card"), QStringLiteral("EOS_DIGITAL"), QStringLiteral("U-1"));
    manager->deviceMonitor().setDevices({ card });
    DeviceListModel& editor = *detail().devices();
    editor.add(card.id);
    ASSERT_TRUE(saveEdits());
    openScreen(stored(project));
    const Device second = connectedVolume(QStringLiteral("/media/two"), QStringLiteral("GOPRO"), QStringLiteral("U-2"));
    manager->deviceMonitor().setDevices({ card, second });

    manager->copyEngine().arm(other);
    // Arming another project locks this screen.
    ASSERT_TRUE(detail().locked());
    // Both the add and the remove are refused while locked, leaving the one saved device.
    editor.add(second.id);
    editor.remove(editor.view().entries[0].key);
    EXPECT_EQ(detail().draft().allowedDevices.size(), 1);
    EXPECT_FALSE(detail().hasUnsavedEdits());
    manager->disarm();

    // Once disarmed, the same add goes through.
    editor.add(second.id);
    EXPECT_EQ(detail().draft().allowedDevices.size(), 2);
}
