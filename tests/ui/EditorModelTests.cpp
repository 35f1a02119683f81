/*
 * Checks the Qt models behind the project editor: the file-kind filter, the folder template tree
 * and the list of secondary destinations. Each model is reset from stored values, then driven the
 * way the editor drives it. The tests count each model's `edited` signal to tell a user's change
 * apart from a load. FakePanels stands in for the folder picker, handing back queued answers one
 * call at a time, where nullopt means the picker was cancelled.
 */
#include "FakePanels.h"
#include "support/TempDir.h"

#include "models/AppConfig.h"
#include "platform/SettingsStore.h"
#include "ui/adapters/FileKindFilterModel.h"
#include "ui/adapters/SecondaryDestinationsModel.h"
#include "ui/adapters/TemplateTreeModel.h"

#include <QDate>
#include <gtest/gtest.h>

namespace {

// Points the settings store at a temporary file and turns demo mode off, so text built from
// settings comes from a fresh, non-demo store.
class EditorModels : public ::testing::Test {
protected:
    void SetUp() override
    {
        SettingsStore::setFilePathOverride(dir.filePath("settings.json"));
        AppConfig::overrideDemoModeForTesting(false);
    }
    // Both overrides are undone so the next test starts from the defaults.
    void TearDown() override
    {
        SettingsStore::setFilePathOverride({});
        AppConfig::overrideDemoModeForTesting(std::nullopt);
    }
    TempDir dir;
};

// Reset shows the stored lists exactly as stored, with "JPG" still upper case and ".THM" still
// dotted, and it emits no `edited`.
TEST_F(EditorModels, FilterShowsStoredListsWithoutWritingThemBack)
{
    FileKindFilterModel filter;
    int edited = 0;
    QObject::connect(&filter, &FileKindFilterModel::edited, [&] { ++edited; });
    filter.reset({ FileKind::photo }, { "JPG" }, { ".THM" });
    EXPECT_EQ(filter.extraText(), QStringLiteral("JPG"));
    EXPECT_EQ(filter.excludedText(), QStringLiteral(".THM"));
    EXPECT_EQ(filter.extraExtensions(), QStringList { "JPG" });
    EXPECT_EQ(filter.excludedExtensions(), QStringList { ".THM" });
    EXPECT_EQ(edited, 0);
}

TEST_F(EditorModels, ExcludeFieldShowsNormalFormOnceTheListChanges)
{
    FileKindFilterModel filter;
    filter.reset({ FileKind::photo }, {}, {});
    int edited = 0;
    QObject::connect(&filter, &FileKindFilterModel::edited, [&] { ++edited; });
    // A typed list that differs from the current one rewrites the field into normal form: lower
    // case, joined by ", ".
    filter.setExcludedText(QStringLiteral("THM"));
    EXPECT_EQ(filter.excludedText(), QStringLiteral("thm"));
    // "thm, " splits to the same one-item list, so nothing is emitted.
    filter.setExcludedText(QStringLiteral("thm, "));
    EXPECT_EQ(filter.excludedText(), QStringLiteral("thm, ")); // same list: left as typed
    filter.setExcludedText(QStringLiteral("thm,j"));
    EXPECT_EQ(filter.excludedText(), QStringLiteral("thm, j"));
    EXPECT_EQ(filter.excludedExtensions(), QStringList({ "thm", "j" }));
    // Only the first and third texts changed the list, so two edits are counted.
    EXPECT_EQ(edited, 2);

    // Setting the list directly rewrites the field's text in normal form.
    filter.setExcludedExtensions({ "thm", "j", "lrv" }); // from the detail screen's file list
    EXPECT_EQ(filter.excludedText(), QStringLiteral("thm, j, lrv"));
}

TEST_F(EditorModels, OtherExtensionsFieldIsNeverRewritten)
{
    FileKindFilterModel filter;
    filter.reset({}, {}, {});
    EXPECT_TRUE(filter.importsNothing());
    // The field keeps ".DPX;Cine" as typed while the list is normalised. One extra extension is
    // enough to import something, even with no kinds chosen.
    filter.setExtraText(QStringLiteral(".DPX;Cine"));
    EXPECT_EQ(filter.extraText(), QStringLiteral(".DPX;Cine"));
    EXPECT_EQ(filter.extraExtensions(), QStringList({ "dpx", "cine" }));
    EXPECT_FALSE(filter.importsNothing());
}

TEST_F(EditorModels, ChipsToggleAndWarnWhenNothingIsImported)
{
    FileKindFilterModel filter;
    // Only two chips are offered, photos then videos. Toggling keeps only offered kinds, so audio
    // is dropped on the first toggle.
    filter.reset({ FileKind::photo, FileKind::video, FileKind::audio }, {}, { "thm" });
    filter.toggle(1);
    EXPECT_EQ(filter.kinds(), QList<FileKind> { FileKind::photo });
    filter.toggle(0);
    EXPECT_TRUE(filter.kinds().isEmpty());
    EXPECT_TRUE(filter.importsNothing());
    // An index with no chip changes nothing.
    filter.toggle(7); // no such chip
    EXPECT_TRUE(filter.kinds().isEmpty());
    const QVariantList chips = filter.chips();
    ASSERT_EQ(chips.size(), 2);
    EXPECT_EQ(chips.at(0).toMap().value("label").toString(), QStringLiteral("Photos"));
    EXPECT_FALSE(chips.at(0).toMap().value("selected").toBool());
}

QStringList texts(const TemplateTreeModel& tree) { return tree.levelTexts(); }

TEST_F(EditorModels, TreeAddsMovesAndDeletesLevels)
{
    TemplateTreeModel tree;
    tree.reset(QStringLiteral("{YYYY}"));
    int edited = 0;
    QObject::connect(&tree, &TemplateTreeModel::edited, [&] { ++edited; });
    EXPECT_EQ(edited, 0);

    // A new level starts blank. Blank levels are left out of `pathTemplate()` and raise
    // `hasEmptyLevel()`.
    tree.addLevel();
    EXPECT_EQ(texts(tree), QStringList({ "{YYYY}", "" }));
    EXPECT_TRUE(tree.hasEmptyLevel());
    EXPECT_EQ(tree.pathTemplate(), QStringLiteral("{YYYY}"));

    tree.setLevelText(1, QStringLiteral("x"));
    EXPECT_FALSE(tree.hasEmptyLevel());
    EXPECT_EQ(tree.pathTemplate(), QStringLiteral("{YYYY}/x"));

    tree.moveUp(1);
    EXPECT_EQ(tree.pathTemplate(), QStringLiteral("x/{YYYY}"));
    tree.moveDown(0);
    EXPECT_EQ(tree.pathTemplate(), QStringLiteral("{YYYY}/x"));
    // Moves past either end are ignored.
    tree.moveUp(0);   // the first level has no up
    tree.moveDown(1); // the last has no down
    EXPECT_EQ(tree.pathTemplate(), QStringLiteral("{YYYY}/x"));

    const QModelIndex first = tree.index(0);
    EXPECT_FALSE(tree.data(first, TemplateTreeModel::CanMoveUpRole).toBool());
    EXPECT_TRUE(tree.data(first, TemplateTreeModel::CanMoveDownRole).toBool());
    // The second level reports an indent of 2.
    EXPECT_EQ(tree.data(tree.index(1), TemplateTreeModel::IndentRole).toInt(), 2);

    tree.removeLevel(0);
    tree.removeLevel(0);
    EXPECT_EQ(tree.levelCount(), 0);
    EXPECT_EQ(tree.pathTemplate(), QString());
    EXPECT_FALSE(tree.hasEmptyLevel());
    // Removals and edits at rows that do not exist are ignored.
    tree.removeLevel(0); // gone already
    tree.setLevelText(3, QStringLiteral("ignored"));
    EXPECT_EQ(tree.levelCount(), 0);
}

// A level's id follows the level rather than the row, so after a move the id is found at the new
// row.
TEST_F(EditorModels, TreeKeepsLevelIdsWhenMoving)
{
    TemplateTreeModel tree;
    tree.reset(QStringLiteral("a/b"));
    const QString idOfA = tree.data(tree.index(0), TemplateTreeModel::LevelIdRole).toString();
    tree.moveDown(0);
    EXPECT_EQ(tree.data(tree.index(1), TemplateTreeModel::LevelIdRole).toString(), idOfA);
}

TEST_F(EditorModels, VariableGoesAtTheEndOfTheLevel)
{
    TemplateTreeModel tree;
    tree.reset(QStringLiteral("Day "));
    // The token is appended after the text already in the level: "Day " plus "{DD}" gives "Day
    // {DD}".
    tree.insertVariable(0, QStringLiteral("{DD}"));
    EXPECT_EQ(tree.levelTexts(), QStringList { "Day {DD}" });
    EXPECT_EQ(tree.data(tree.index(0), TemplateTreeModel::SymbolRole).toString(), QStringLiteral("folder"));

    tree.insertVariable(0, QStringLiteral("{INPUT:Label}"));
    EXPECT_EQ(tree.data(tree.index(0), TemplateTreeModel::SymbolRole).toString(), QStringLiteral("keyboard"));
    // The label is wrapped in the Unicode isolate marks U+2068 and U+2069.
    EXPECT_EQ(tree.inputSummary(), QStringLiteral("\u2068Label\u2069: asked on every card you plug in, before the copy"));
    // The level reads "Day {DD}{INPUT:Label}". In the preview, {DD} becomes today's two-digit day
    // and the input shows its label, followed by the sample file name.
    EXPECT_EQ(tree.preview(), QStringLiteral("Day ") + QDate::currentDate().toString(QStringLiteral("dd"))
                                  + QStringLiteral("Label/IMG_0042.CR3"));
}

TEST_F(EditorModels, TypedSlashOpensTheNextLevelSoTreeAndTemplateAgree)
{
    TemplateTreeModel tree;
    tree.reset(QStringLiteral("{YYYY}"));
    QList<int> focus;
    QObject::connect(&tree, &TemplateTreeModel::focusRequested, [&](int row) { focus.append(row); });
    // A typed slash splits the level in two and asks for focus on the new blank row 1.
    tree.setLevelText(0, QStringLiteral("{YYYY}/"));
    EXPECT_EQ(tree.levelTexts(), QStringList({ "{YYYY}", "" }));
    EXPECT_TRUE(tree.hasEmptyLevel());
    EXPECT_EQ(focus, QList<int> { 1 });

    // Text with inner slashes becomes one level per piece.
    tree.setLevelText(1, QStringLiteral("a/b"));
    EXPECT_EQ(tree.levelTexts(), QStringList({ "{YYYY}", "a", "b" }));
    EXPECT_EQ(tree.pathTemplate(), QStringLiteral("{YYYY}/a/b"));
    // A tree rebuilt from the stored template shows the same levels.
    TemplateTreeModel rebuilt;
    rebuilt.reset(tree.pathTemplate());
    EXPECT_EQ(rebuilt.levelTexts(), tree.levelTexts());
}

TEST_F(EditorModels, ResetRebuildsLevelsAndClearsTheFlag)
{
    TemplateTreeModel tree;
    tree.reset(QStringLiteral("a"));
    tree.addLevel();
    ASSERT_TRUE(tree.hasEmptyLevel());
    // Reset keeps the spaces around each level. `pathTemplate()` returns the stored text unchanged
    // until an edit commits the levels.
    tree.reset(QStringLiteral(" a / b"));
    EXPECT_FALSE(tree.hasEmptyLevel());
    EXPECT_EQ(tree.levelTexts(), QStringList({ " a ", " b" }));
    EXPECT_EQ(tree.pathTemplate(), QStringLiteral(" a / b")); // nothing written before an edit
    // An empty root name shows the fallback title.
    tree.setRootName(QString());
    EXPECT_EQ(tree.rootTitle(), QStringLiteral("Destination"));
}

TEST_F(EditorModels, DestinationsAddThroughThePanelAndRefuseWithOneLine)
{
    FakePanels panels;
    // The queued answers are used in order: "/b" is added, "/b/" is refused as already listed,
    // "/arch/" is refused as the primary, nullopt cancels, and "/c" is added.
    panels.folders = { QStringLiteral("/b"), QStringLiteral("/b/"), QStringLiteral("/arch/"), std::nullopt, QStringLiteral("/c") };
    SecondaryDestinationsModel field(panels);
    field.reset({}, QStringLiteral("/arch"));
    int edited = 0;
    QObject::connect(&field, &SecondaryDestinationsModel::edited, [&] { ++edited; });

    field.addDestination();
    EXPECT_EQ(field.paths(), QStringList { "/b" });
    EXPECT_TRUE(field.refusal().isEmpty());
    field.addDestination();
    EXPECT_EQ(field.refusal(), QStringLiteral("This folder is already in the list."));
    field.addDestination();
    EXPECT_EQ(field.refusal(), QStringLiteral("This folder is already the primary destination."));
    field.addDestination(); // cancelled: the list and the line stay
    EXPECT_EQ(field.paths(), QStringList { "/b" });
    field.addDestination();
    EXPECT_EQ(field.paths(), QStringList({ "/b", "/c" }));
    EXPECT_TRUE(field.refusal().isEmpty());
    field.remove(0);
    EXPECT_EQ(field.paths(), QStringList { "/c" });
    // A position past the end is ignored.
    field.remove(5);
    EXPECT_EQ(field.paths(), QStringList { "/c" });
    // Two additions and one removal emit `edited`; refusals, the cancel and the ignored removal do
    // not.
    EXPECT_EQ(edited, 3);
    // Each `addDestination()` asks the picker once, whatever the outcome, giving five calls.
    EXPECT_EQ(panels.folderCalls, 5);
}

} // namespace
