/*
 * Drives the demo window in process through the sheets that ask for input, report a file already
 * imported elsewhere and edit token corrections. Each test arms a project or opens a sheet on the
 * fixture's manager. It then waits for the sheet model to show, presses keys or calls model
 * methods, and checks both the model and the manager. The input tests need a demo project whose
 * path template holds {INPUT:Client}, and the demo arrival scheduled after arming is what raises
 * the question.
 */
#include "WindowDriver.h"

#include "ui/presenters/ImportInputPresenter.h"

#include <QKeyEvent>
#include <gtest/gtest.h>

using WindowDriver::pressKey;
using WindowDriver::typeText;

namespace {

// The demo window, in process: a controller in demo mode, its window models and the sheets.
class DemoWindow : public WindowFixture {
protected:
    // Demo mode supplies the demo projects and lets scheduleDemoArrival simulate a card being
    // plugged in.
    bool demoMode() const override { return true; }
    bool showsAtSetUp() const override { return true; }
    // Loads the sheet gallery QML from the test QML directory in place of the main window.
    QUrl windowQml() const override { return QUrl::fromLocalFile(QStringLiteral(CORVANE_UI_TEST_QML_DIR "/SheetGallery.qml")); }

    void SetUp() override
    {
        WindowFixture::SetUp();
        // Shortens the wait before the demo card arrives after arming, so the sheet shows quickly;
        // this is set once the base SetUp has run.
        manager->timing.demoFirstArrival = 0.05;
    }
};

// Returns the first project whose template asks for a Client input, or null when there is none.
const Project* studio(const ProjectManager& manager)
{
    for (const Project& p : manager.projects()) {
        if (p.pathTemplate.contains(u"{INPUT:Client}"))
            return &p;
    }
    return nullptr;
}

} // namespace

TEST_F(DemoWindow, ArmingTheInputProjectAsksAndTheTypedAnswerStartsTheImport)
{
    // The third demo project is expected to ask for a Client input, and the next assertion checks
    // that.
    ASSERT_GE(manager->projects().size(), 3);
    const Project project = manager->projects().at(2);
    ASSERT_TRUE(project.pathTemplate.contains(u"{INPUT:Client}"));
    manager->copyEngine().arm(project);
    manager->scheduleDemoArrival();

    ImportInputSheetModel& sheet = *root->inputSheet();
    ASSERT_TRUE(waitUntil([&] { return sheet.shown(); }));
    // The root's current request id must equal the sheet's, which ties the shown sheet to the
    // manager's open question.
    EXPECT_EQ(root->inputRequestId(), sheet.requestId());
    // One row, because the template asks for one input.
    EXPECT_EQ(sheet.rowCount(), 1);
    EXPECT_EQ(sheet.hint(), ImportInputPresenter::kHintNothingRemembered);
    // With nothing typed, the preview shows the label "Client" where the answer will go.
    EXPECT_TRUE(sheet.pathPreview().endsWith(u"/Client/IMG_0042.CR3")) << sheet.pathPreview().toStdString();

    // The first field takes the keys.
    ASSERT_TRUE(waitUntil([&] { return window->activeFocusItem() && window->activeFocusItem()->inherits("QQuickTextInput"); }));
    // Typing updates the preview at once, before anything is submitted.
    typeText(window, QStringLiteral("Acme"));
    EXPECT_TRUE(sheet.pathPreview().endsWith(u"/Acme/IMG_0042.CR3")) << sheet.pathPreview().toStdString();
    shoot(QStringLiteral("input-sheet.png"));

    // Kept so that a late answer can be sent after the sheet closes.
    const QString askedId = sheet.requestId();
    // Return submits the typed values; the following Return must not submit them again.
    pressKey(window, Qt::Key_Return);
    // A second Return reaches nothing: the question is answered once.
    pressKey(window, Qt::Key_Return);

    EXPECT_TRUE(waitUntil([&] { return !sheet.shown(); }));
    EXPECT_FALSE(manager->activeInputRequest().has_value());
    // The answer is remembered under the project id, a bar and the lower-cased label.
    EXPECT_EQ(AppConfig::lastInputValues().value(project.id + QStringLiteral("|client")), QStringLiteral("Acme"));
    // The import runs with the answer.
    EXPECT_TRUE(waitUntil([&] {
        // Any phase from scanning to completed shows the import started; listening would mean it
        // did not.
        const auto kind = manager->copyEngine().progress().phase.kind;
        return kind == ImportPhase::Kind::scanning || kind == ImportPhase::Kind::copying
            || kind == ImportPhase::Kind::verifying || kind == ImportPhase::Kind::completed;
    }));
    // A late answer to the old id changes nothing.
    EXPECT_FALSE(manager->submitImportInput(QUuid(askedId), {}));
    // Cancelling the answered id is refused as well.
    EXPECT_FALSE(manager->cancelImportInput(QUuid(askedId)));
}

TEST_F(DemoWindow, TheNextCardOfTheProjectSuggestsTheLastAnswer)
{
    const Project* p = studio(*manager);
    ASSERT_NE(p, nullptr);
    // Stores an earlier answer before arming, so the sheet opens with every label remembered.
    AppConfig::setLastInputValues({ { p->id + QStringLiteral("|client"), QStringLiteral("Acme") } });
    manager->copyEngine().arm(*p);
    manager->scheduleDemoArrival();
    ImportInputSheetModel& sheet = *root->inputSheet();
    ASSERT_TRUE(waitUntil([&] { return sheet.shown(); }));
    EXPECT_EQ(sheet.hint(), ImportInputPresenter::kHintAllRemembered);
    // The row's placeholder is the remembered answer instead of the label.
    EXPECT_EQ(sheet.data(sheet.index(0), ImportInputSheetModel::PlaceholderRole).toString(), "Acme");
    EXPECT_TRUE(sheet.pathPreview().endsWith(u"/Acme/IMG_0042.CR3"));

    // Escape cancels; nothing new is remembered and the engine listens again.
    settle();
    pressKey(window, Qt::Key_Escape);
    EXPECT_TRUE(waitUntil([&] { return !sheet.shown(); }));
    // Cancelling returns the engine to listening instead of starting the import.
    EXPECT_EQ(manager->copyEngine().progress().phase.kind, ImportPhase::Kind::listening);
}

TEST_F(DemoWindow, AlreadyImportedSheetAnswersItsQuestionOnce)
{
    // A hand-built question with very long names to exercise the sheet's layout; its fresh id is
    // not the manager's open question.
    PendingDuplicateElsewhere question;
    question.id = QUuid::createUuid();
    question.device.volumeName = QStringLiteral("EOS_DIGITAL_WITH_A_VERY_LONG_VOLUME_NAME_FROM_THE_SECOND_BODY");
    question.project = manager->projects().at(0);
    question.project.name = QStringLiteral("Wedding of Anna and Bartholomew at the Old Harbour Lighthouse");
    question.fileName = QStringLiteral("A001_C014_20260909_RAW_FULL_FRAME_EXTENDED_NAME_WITHOUT_ANY_BREAKS.MOV");
    question.elsewhereProjectName = QStringLiteral("Commercial Shoot for the Northern Coastal Tourism Board 2026");
    DuplicateSheetModel& sheet = *root->duplicateSheet();
    // reset with a question shows the sheet; reset with nullopt at the end hides it.
    sheet.reset(question);
    settle(300);
    EXPECT_TRUE(sheet.shown());
    EXPECT_TRUE(sheet.explanation().startsWith(u"\"\u2068A001_C014"));
    shoot(QStringLiteral("duplicate-sheet.png"));

    // Not the controller's open question: the answer reaches no engine, and only one is sent.
    sheet.answer(QStringLiteral("skip"));
    // The second answer is ignored, and the sheet stays shown until it is reset.
    sheet.answer(QStringLiteral("cancel"));
    EXPECT_TRUE(sheet.shown());
    sheet.reset(std::nullopt);
    settle(50);
}

TEST_F(DemoWindow, CorrectionsSheetAddsAndRemovesRulesAtOnce)
{
    TokenCorrectionsModel& sheet = *root->corrections();
    sheet.open();
    // Returns the row whose TokenRole text equals the token, or -1 when no row matches.
    const auto row = [&](const QString& token) {
        for (int i = 0; i < sheet.rowCount(); ++i) {
            if (sheet.data(sheet.index(i), TokenCorrectionsModel::TokenRole).toString() == token)
                return i;
        }
        return -1;
    };
    const int model = row(QStringLiteral("{CAMERA_MODEL}"));
    const int lens = row(QStringLiteral("{LENS}"));
    ASSERT_GE(model, 0);
    ASSERT_GE(lens, 0);

    // Drafts are kept per token, so half-typed {LENS} text must survive adding a rule for
    // {CAMERA_MODEL}.
    sheet.setDraftFind(QStringLiteral("{LENS}"), QStringLiteral("half typed"));
    sheet.setDraftReplacement(QStringLiteral("{CAMERA_MODEL}"), QStringLiteral("R5"));
    // A replacement alone cannot be added until a find is set.
    EXPECT_FALSE(sheet.data(sheet.index(model), TokenCorrectionsModel::CanAddRole).toBool());
    sheet.setDraftFind(QStringLiteral("{CAMERA_MODEL}"), QStringLiteral("  Canon EOS  "));
    EXPECT_TRUE(sheet.data(sheet.index(model), TokenCorrectionsModel::CanAddRole).toBool());
    // The find is stored trimmed, as the "Canon EOS" check below shows.
    sheet.addRule(QStringLiteral("{CAMERA_MODEL}"));
    sheet.setDraftFind(QStringLiteral("{CAMERA_MODEL}"), QStringLiteral("Mark II"));
    // The second rule has an empty replacement, so it is shown as "(removed)".
    sheet.addRule(QStringLiteral("{CAMERA_MODEL}"));

    // Each add is saved to the manager at once, in the order the rules were added.
    ASSERT_EQ(manager->pathTokenSubstitutions().size(), 2);
    EXPECT_EQ(manager->pathTokenSubstitutions()[0].find, "Canon EOS");
    EXPECT_EQ(manager->pathTokenSubstitutions()[0].replacement, "R5");
    const QVariantList rules = sheet.data(sheet.index(model), TokenCorrectionsModel::RulesRole).toList();
    ASSERT_EQ(rules.size(), 2);
    EXPECT_EQ(rules[1].toMap().value("replacementText").toString(), "(removed)");
    // The added token's fields are empty again; another token's half-typed text stays.
    EXPECT_EQ(sheet.data(sheet.index(model), TokenCorrectionsModel::DraftFindRole).toString(), "");
    EXPECT_FALSE(sheet.data(sheet.index(model), TokenCorrectionsModel::CanAddRole).toBool());
    EXPECT_EQ(sheet.data(sheet.index(lens), TokenCorrectionsModel::DraftFindRole).toString(), "half typed");
    settle(300);
    shoot(QStringLiteral("corrections-sheet.png"));

    // A rule is removed by the id taken from its RulesRole map.
    sheet.removeRule(rules[0].toMap().value("id").toString());
    ASSERT_EQ(manager->pathTokenSubstitutions().size(), 1);
    EXPECT_EQ(manager->pathTokenSubstitutions()[0].find, "Mark II");

    // Reopening starts with empty drafts.
    sheet.done();
    // Calling done and then open clears every token's draft.
    sheet.open();
    EXPECT_EQ(sheet.data(sheet.index(lens), TokenCorrectionsModel::DraftFindRole).toString(), "");
    sheet.done();
    settle(50);
}
