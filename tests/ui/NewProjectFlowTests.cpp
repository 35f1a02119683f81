/*
 * Tests the new-project sheet's model through a RootViewModel built over a real controller on a
 * temporary SQLite file, with FakePanels answering each folder request from a scripted list in
 * order. Each test shows the sheet with setShowingNewProject, edits the draft through its name,
 * destination, filter and tree editors, then presses Create and checks what the manager and the
 * database hold. Failures are forced from outside the app: a trigger that aborts inserts, or a
 * StoreHeldElsewhere lock that keeps saves waiting. Saves answer asynchronously, so tests wait on
 * saving() or showingNewProject() rather than checking right after the press.
 */
#include "ControllerFixture.h"
#include "FakePanels.h"
#include "support/ProjectSaves.h"
#include "support/StoreHeldElsewhere.h"
#include "support/TempDir.h"
#include "support/TestWait.h"

#include "models/AppConfig.h"
#include "models/ProjectPalette.h"
#include "platform/FakeDiskSession.h"
#include "platform/Log.h"
#include "platform/SettingsStore.h"
#include "ui/adapters/RootViewModel.h"
#include "viewmodels/ProjectManager.h"

#include <QDir>
#include <QSignalSpy>
#include <QTimer>
#include <gtest/gtest.h>
#include <sqlite3.h>

namespace {

// The sheet's model over a real controller on a temporary SQLite file, folders chosen by script.
class NewProjectFlow : public ControllerFixture {
protected:
    void SetUp() override
    {
        ControllerFixture::SetUp();
        // Built after the base SetUp because it is constructed over *manager, which that SetUp
        // provides.
        root = std::make_unique<RootViewModel>(*manager, panels);
    }

    void TearDown() override
    {
        // Dropped before the base tears down the controller that root was built over.
        root.reset();
        ControllerFixture::TearDown();
    }

    // Fetched anew on each call, so it reads whatever draft root holds at that moment.
    NewProjectModel& sheet() { return *root->newProjectDraft(); }

    // Presses Create and waits for the store's answer, if a save was started.
    void pressCreate()
    {
        root->createNewProject();
        // When Create started no save, saving() is already false and the wait passes at once; the
        // wait only fails when a started save never answers.
        EXPECT_TRUE(waitUntil([&] { return !sheet().saving(); })) << "the save never landed";
    }

    // Every later save fails inside SQLite itself.
    void refuseInserts()
    {
        // A second connection to the app's own database file, so the trigger it adds applies to
        // the controller's later inserts.
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(dir.filePath("db/corvane.sqlite").toUtf8().constData(), &db), SQLITE_OK);
        char* error = nullptr;
        const int rc = sqlite3_exec(db,
            "CREATE TRIGGER refuse BEFORE INSERT ON \"project\" BEGIN SELECT RAISE(ABORT, 'disk full'); END;",
            nullptr, nullptr, &error);
        // The error text is freed and the connection closed before the result is asserted, so a
        // failed exec still releases both.
        sqlite3_free(error);
        sqlite3_close(db);
        ASSERT_EQ(rc, SQLITE_OK);
    }

    FakePanels panels;
    std::unique_ptr<RootViewModel> root;
};

TEST_F(NewProjectFlow, EveryPresentationStartsFromAFreshDraft)
{
    root->setShowingNewProject(true);
    // Kept to prove the second presentation brings a new draft instead of reusing this one.
    const QString firstId = sheet().draftId();
    EXPECT_TRUE(ProjectPalette::hexes().contains(sheet().accentHex()));
    EXPECT_EQ(sheet().draft().includedKinds, FileKinds::mediaKinds());
    EXPECT_EQ(sheet().destinationText(), QStringLiteral("No folder chosen"));
    EXPECT_FALSE(sheet().hasDestination());
    sheet().setName(QStringLiteral("Typed"));
    // Hiding the sheet discards the draft, so the name typed here must not survive into the next
    // presentation.
    root->setShowingNewProject(false);

    root->setShowingNewProject(true);
    EXPECT_NE(sheet().draftId(), firstId);
    EXPECT_TRUE(sheet().name().isEmpty());
}

TEST_F(NewProjectFlow, CreatesTheProjectFromWhatWasTyped)
{
    // Consumed in order: the first pick is cancelled, the second gives the primary destination and
    // the third the additional one.
    panels.folders = { std::nullopt, dir.filePath("Archive"), dir.filePath("Backup") };
    root->setShowingNewProject(true);
    NewProjectModel& s = sheet();

    // Padded with spaces and tabs; the stored name is trimmed to "Wedding Shoot".
    s.setName(QStringLiteral(" \tWedding Shoot\t "));
    EXPECT_FALSE(s.canSave());
    s.chooseDestination(); // cancelled
    EXPECT_FALSE(s.hasDestination());
    s.chooseDestination();
    EXPECT_TRUE(s.canSave());
    EXPECT_EQ(s.tree()->rootTitle(), QStringLiteral("Archive"));

    s.destinations()->addDestination();
    s.filter()->toggle(1);
    // Stored lowercased, as "thm".
    s.filter()->setExcludedText(QStringLiteral("THM"));
    s.tree()->setLevelText(0, QStringLiteral("{YYYY}"));
    s.tree()->addLevel();
    // addLevel left an empty level, which blocks saving.
    EXPECT_FALSE(s.canSave()); // an empty level
    // Pressed with the sheet invalid: no save starts and the sheet stays open.
    pressCreate();
    EXPECT_TRUE(root->showingNewProject());
    // Fills the empty level, giving the template "{YYYY}/{INPUT:Label}".
    s.tree()->insertVariable(1, QStringLiteral("{INPUT:Label}"));
    s.setAccentHex(QStringLiteral("3DDC97"));
    ASSERT_TRUE(s.canSave());

    pressCreate();
    EXPECT_FALSE(root->showingNewProject());
    ASSERT_EQ(manager->projects().size(), 1);
    const Project& created = manager->projects().constFirst();
    EXPECT_EQ(created.name, QStringLiteral("Wedding Shoot"));
    EXPECT_EQ(created.destinationPath, dir.filePath("Archive"));
    EXPECT_EQ(created.secondaryDestinationPaths, QStringList { dir.filePath("Backup") });
    EXPECT_EQ(created.pathTemplate, QStringLiteral("{YYYY}/{INPUT:Label}"));
    EXPECT_EQ(created.includedKinds, QList<FileKind> { FileKind::photo });
    EXPECT_EQ(created.excludedExtensions, QStringList { "thm" });
    EXPECT_EQ(created.accentHex, QStringLiteral("3DDC97"));
    // Written only on success; the failed save below leaves it empty.
    EXPECT_EQ(AppConfig::lastDestination(), dir.filePath("Archive"));

    // The next sheet starts at the last destination.
    root->setShowingNewProject(true);
    // The next draft starts at the remembered destination but with no additional destinations.
    EXPECT_EQ(sheet().destinationPath(), dir.filePath("Archive"));
    EXPECT_EQ(sheet().destinations()->paths(), QStringList());
}

// A folder added as an additional destination and then chosen as the primary one is not also
// kept as a backup of itself; the other additional folders stay, in their order.
TEST_F(NewProjectFlow, PrimaryChosenAfterItWasAddedIsNotStoredAsAnAdditionalDestination)
{
    // Consumed as primary, two additional folders, then a new primary that is the Backup folder
    // spelled with a trailing slash.
    panels.folders = { dir.filePath("Archive"), dir.filePath("Backup"), dir.filePath("Second"), dir.filePath("Backup") + u'/' };
    root->setShowingNewProject(true);
    NewProjectModel& s = sheet();
    s.setName(QStringLiteral("Trip"));
    s.chooseDestination();
    s.destinations()->addDestination();
    s.destinations()->addDestination();
    ASSERT_EQ(s.destinations()->paths(), QStringList({ dir.filePath("Backup"), dir.filePath("Second") }));
    s.chooseDestination(); // the backup folder, spelled with a trailing slash
    ASSERT_TRUE(s.canSave());

    pressCreate();
    ASSERT_EQ(manager->projects().size(), 1);
    const Project& created = manager->projects().constFirst();
    // The stored primary may keep the trailing slash, so it is compared after cleanPath.
    EXPECT_EQ(QDir::cleanPath(created.destinationPath), dir.filePath("Backup"));
    EXPECT_EQ(created.secondaryDestinationPaths, QStringList { dir.filePath("Second") });
    // Read back from the database to show the filtered list was persisted, not only held in
    // memory.
    EXPECT_EQ(database->fetchProjects().constFirst().secondaryDestinationPaths, QStringList { dir.filePath("Second") });
}

TEST_F(NewProjectFlow, FailedSaveKeepsTheSheetOpenWithWhatWasTyped)
{
    panels.folders = { dir.filePath("Archive") };
    root->setShowingNewProject(true);
    sheet().setName(QStringLiteral("Studio"));
    sheet().chooseDestination();
    sheet().tree()->setLevelText(0, QStringLiteral("{DATE}"));
    // Installed after the edits so only the Create save meets the trigger.
    refuseInserts();

    pressCreate();
    EXPECT_TRUE(root->showingNewProject());
    EXPECT_EQ(sheet().name(), QStringLiteral("Studio"));
    EXPECT_EQ(sheet().draft().pathTemplate, QStringLiteral("{DATE}"));
    EXPECT_EQ(sheet().tree()->levelTexts(), QStringList { "{DATE}" });
    EXPECT_TRUE(root->hasError());
    EXPECT_TRUE(root->errorText().contains(QStringLiteral("Creating the project: ")));
    EXPECT_TRUE(manager->projects().isEmpty());
    // The failed save leaves the remembered destination unset.
    EXPECT_TRUE(AppConfig::lastDestination().isEmpty());
}

// Another process's write may hold the store when Create is pressed: the sheet stays open with
// the save on its way, a second press makes no second save, and the sheet closes on the one
// project once the store has it, with no error.
TEST_F(NewProjectFlow, ADoubleClickWhileAnotherWriterHoldsTheStoreMakesOneProject)
{
    panels.folders = { dir.filePath("Archive") };
    root->setShowingNewProject(true);
    sheet().setName(QStringLiteral("Studio"));
    sheet().chooseDestination();
    ASSERT_TRUE(sheet().canSave());
    // Counts created signals; two or three presses must still yield exactly one.
    QSignalSpy created(&sheet(), &NewProjectModel::created);
    // Holds the store from another connection so the save cannot finish until release.
    StoreHeldElsewhere other(dir.filePath("db/corvane.sqlite"));
    ASSERT_TRUE(other.held);
    root->createNewProject();
    // The second press arrives while the first save is still waiting.
    root->createNewProject();
    bool turned = false;
    // Lets the event loop turn once, so queued work from the presses runs before the sheet is
    // checked.
    QTimer::singleShot(0, [&] { turned = true; });
    EXPECT_TRUE(waitUntil([&] { return turned; }));
    EXPECT_TRUE(root->showingNewProject());
    EXPECT_TRUE(sheet().saving());
    EXPECT_FALSE(root->hasError()) << root->errorText().toStdString();
    // A third press while the save is pending must also start nothing.
    root->createNewProject();
    // The pending save may now land.
    other.release();
    ASSERT_TRUE(waitUntil([&] { return !root->showingNewProject(); }));
    EXPECT_FALSE(root->hasError()) << root->errorText().toStdString();
    EXPECT_EQ(created.count(), 1);
    ASSERT_EQ(manager->projects().size(), 1);
    EXPECT_EQ(manager->projects().constFirst().name, QStringLiteral("Studio"));
    EXPECT_EQ(database->fetchProjects().size(), 1);
    EXPECT_FALSE(sheet().saving());
}

// A window closed while its saves wait for the store: they still land, and their answers reach
// no model that is gone.
TEST_F(NewProjectFlow, SavesInFlightLandAfterTheWindowIsGone)
{
    // Created first so the detail screen has a project to rename alongside the new one.
    const std::optional<Project> existing
        = createProject(*manager, Project::makeNew(QStringLiteral("Wedding"), dir.filePath("Wedding"), QStringLiteral("{YYYY}")));
    ASSERT_TRUE(existing.has_value());
    manager->setRoute(AppRoute::project(existing->id));
    root->detail()->setName(QStringLiteral("Wedding 2"));
    panels.folders = { dir.filePath("Archive") };
    root->setShowingNewProject(true);
    sheet().setName(QStringLiteral("Studio"));
    sheet().chooseDestination();
    {
        StoreHeldElsewhere other(dir.filePath("db/corvane.sqlite"));
        ASSERT_TRUE(other.held);
        root->createNewProject();
        root->detail()->save();
        ASSERT_TRUE(sheet().saving() && root->detail()->saving());
        // Destroys the models while both saves wait; the lock is released as the block ends, after
        // this line.
        root.reset();
    }
    // Both saves land: a second project exists and the first carries its new name.
    ASSERT_TRUE(waitUntil([&] {
        const std::optional<Project> renamed = manager->project(existing->id);
        return manager->projects().size() == 2 && renamed && renamed->name == QStringLiteral("Wedding 2");
    }));
    EXPECT_FALSE(manager->errorMessage().has_value()) << manager->errorMessage().value_or(QString()).toStdString();
}

TEST_F(NewProjectFlow, ReplacingTheDraftRebuildsTheEditorsAndClearsTheFlag)
{
    root->setShowingNewProject(true);
    sheet().tree()->addLevel();
    // The flag that replaceDraft must clear.
    ASSERT_TRUE(sheet().hasEmptyLevel());
    Project loaded = Project::makeNew(QStringLiteral("Loaded"), dir.filePath("L"), QStringLiteral("{YYYY}/{MM}"));
    // Shown in the filter's extra field, per the check below.
    loaded.includedExtensions = { "JPG" };
    sheet().replaceDraft(loaded);
    EXPECT_FALSE(sheet().hasEmptyLevel());
    EXPECT_TRUE(sheet().canSave());
    EXPECT_EQ(sheet().tree()->levelTexts(), QStringList({ "{YYYY}", "{MM}" }));
    EXPECT_EQ(sheet().filter()->extraText(), QStringLiteral("JPG"));
    // Shown, not written back: the draft keeps the list as loaded until the user edits it.
    EXPECT_EQ(sheet().draft().includedExtensions, QStringList { "JPG" });
}

} // namespace
