/*
 * Checks the plain functions under the editor models: splitting extensions and toggling kind
 * chips, splitting and committing folder template levels, summarising asked values, the variable
 * menu, the path preview, adding and removing secondary destinations, and the new-project form's
 * rules. Most are table-driven with gtest parameters, each row pairing an input with its expected
 * result. Only the preview depends on settings, so only its fixture points the store at a
 * temporary file and sets demo mode off.
 */
#include "support/TempDir.h"

#include "models/AppConfig.h"
#include "platform/SettingsStore.h"
#include "ui/presenters/FileKindFilter.h"
#include "ui/presenters/NewProjectForm.h"
#include "ui/presenters/SecondaryDestinations.h"
#include "ui/presenters/TemplateTree.h"

#include <QDate>
#include <gtest/gtest.h>

namespace {

// One row: the text as typed, and the extensions it must split into.
struct SplitCase {
    const char* typed;
    QStringList expected;
};

class ExtensionSplitting : public ::testing::TestWithParam<SplitCase> {};

TEST_P(ExtensionSplitting, GivesLowerCaseExtensionsWithoutDot)
{
    EXPECT_EQ(FileKindFilter::splitExtensions(QString::fromUtf8(GetParam().typed)), GetParam().expected);
}

// Commas, semicolons, spaces, tabs and line breaks all separate, and empty pieces are dropped.
// Only one leading dot is removed, so "..mov" keeps ".mov" and "." gives nothing. Duplicates are
// kept.
INSTANTIATE_TEST_SUITE_P(Table, ExtensionSplitting,
    ::testing::Values(
        SplitCase { ", JPG ;;  Cr3 ", { "jpg", "cr3" } },
        SplitCase { ".MOV", { "mov" } },
        SplitCase { ".", {} },
        SplitCase { "..mov", { ".mov" } },
        SplitCase { "jpg jpg", { "jpg", "jpg" } },
        SplitCase { "jpg\t", { "jpg" } },
        SplitCase { "", {} },
        // A pasted column: line breaks separate too.
        SplitCase { "dpx\ncine\r\nR3D", { "dpx", "cine", "r3d" } },
        SplitCase { "dpx\n\n", { "dpx" } }));

struct ToggleCase {
    QList<FileKind> kinds;
    FileKind toggled;
    QList<FileKind> expected;
};

class ChipToggle : public ::testing::TestWithParam<ToggleCase> {};

TEST_P(ChipToggle, KeepsOnlyOfferedKindsInChipOrder)
{
    EXPECT_EQ(FileKindFilter::toggle(GetParam().kinds, GetParam().toggled), GetParam().expected);
}

// The result follows chip order, photo before video, whatever order the input had. Kinds without a
// chip, such as audio, are dropped. Toggling the only chosen kind leaves none.
INSTANTIATE_TEST_SUITE_P(Table, ChipToggle,
    ::testing::Values(
        ToggleCase { { FileKind::photo, FileKind::video, FileKind::audio }, FileKind::video, { FileKind::photo } },
        ToggleCase { { FileKind::photo }, FileKind::video, { FileKind::photo, FileKind::video } },
        ToggleCase { { FileKind::audio }, FileKind::photo, { FileKind::photo } },
        ToggleCase { { FileKind::video }, FileKind::photo, { FileKind::photo, FileKind::video } },
        ToggleCase { { FileKind::photo }, FileKind::photo, {} }));

// Each hint lists twelve extensions sorted as text, so digits come first ("3FR" before "ARQ",
// "360" before "ARI"), then an ellipsis. The "other" kind has no hint.
TEST(FileKindFilter, HintsListTwelveSortedExtensionsThenEllipsis)
{
    EXPECT_EQ(FileKindFilter::extensionHint(FileKind::photo),
              QString::fromUtf8("3FR, ARQ, ARW, AVIF, BAY, BMP, CAP, CR2, CR3, CRW, DCR, DNG…"));
    EXPECT_EQ(FileKindFilter::extensionHint(FileKind::video),
              QString::fromUtf8("360, ARI, AVI, BRAW, CRM, INSV, M2T, M2TS, M4V, MKV, MOV, MP4…"));
    EXPECT_EQ(FileKindFilter::extensionHint(FileKind::other), QString());
    EXPECT_FALSE(FileKindFilter::extensionHint(FileKind::audio).isEmpty());
}

// No kinds and no extra extensions means nothing is imported; either one is enough.
TEST(FileKindFilter, ImportsNothingIgnoresExcludedList)
{
    EXPECT_TRUE(FileKindFilter::importsNothing({}, {}));
    EXPECT_FALSE(FileKindFilter::importsNothing({}, { "dpx" }));
    EXPECT_FALSE(FileKindFilter::importsNothing({ FileKind::audio }, {}));
}

struct LevelsCase {
    const char* pathTemplate;
    QStringList levels;
};

class TemplateLevels : public ::testing::TestWithParam<LevelsCase> {};

TEST_P(TemplateLevels, SplitAtSlashesAsTyped)
{
    EXPECT_EQ(TemplateTree::levelsFromTemplate(QString::fromUtf8(GetParam().pathTemplate)), GetParam().levels);
}

// Empty pieces from leading, doubled or trailing slashes are dropped, yet at least one level, a
// blank one, always remains. Spaces inside a level are kept.
INSTANTIATE_TEST_SUITE_P(Table, TemplateLevels,
    ::testing::Values(
        LevelsCase { "{YYYY}/{MM}", { "{YYYY}", "{MM}" } },
        LevelsCase { "/a//b/", { "a", "b" } },
        LevelsCase { "", { "" } },
        LevelsCase { "//", { "" } },
        LevelsCase { " a / b", { " a ", " b" } }));

struct CommitCase {
    QStringList levels;
    const char* pathTemplate;
    bool hasEmptyLevel;
};

class TemplateCommit : public ::testing::TestWithParam<CommitCase> {};

TEST_P(TemplateCommit, WritesFilledLevelsAndFlagsBlankOnes)
{
    const TemplateTree::Commit commit = TemplateTree::commit(GetParam().levels);
    EXPECT_EQ(commit.pathTemplate, QString::fromUtf8(GetParam().pathTemplate));
    EXPECT_EQ(commit.hasEmptyLevel, GetParam().hasEmptyLevel);
}

// Commit trims each level, including tabs and the no-break space U+00A0, and leaves blank levels
// out of the template. A blank level beside a filled one raises the flag, but a lone blank level
// or no levels at all does not.
INSTANTIATE_TEST_SUITE_P(Table, TemplateCommit,
    ::testing::Values(
        CommitCase { { " a ", " b" }, "a/b", false },
        CommitCase { { "a", "   " }, "a", true },
        CommitCase { { "a", "\t\u00a0" }, "a", true },
        CommitCase { { "" }, "", false },
        CommitCase { {}, "", false },
        CommitCase { { "{YYYY}", "" }, "{YYYY}", true }));

struct SlashCase {
    const char* typed;
    QStringList levels;
};

class TypedSlash : public ::testing::TestWithParam<SlashCase> {};

TEST_P(TypedSlash, NeverStaysInsideALevel)
{
    const QStringList levels = TemplateTree::splitTypedLevel(QString::fromUtf8(GetParam().typed));
    EXPECT_EQ(levels, GetParam().levels);
    for (const QString& level : levels)
        EXPECT_FALSE(level.contains(u'/'));
}

// Unlike `levelsFromTemplate()`, the typed split keeps an empty piece at either end, so "/x" gives
// "" then "x". Doubled slashes inside still collapse, so "a//b/" gives a, b, then "".
INSTANTIATE_TEST_SUITE_P(Table, TypedSlash,
    ::testing::Values(
        SlashCase { "Day", { "Day" } },
        SlashCase { "a/b", { "a", "b" } },
        SlashCase { "Day/", { "Day", "" } },
        SlashCase { "/x", { "", "x" } },
        SlashCase { "a//b/", { "a", "b", "" } }));

struct SummaryCase {
    const char* pathTemplate;
    const char* summary;
};

class InputSummary : public ::testing::TestWithParam<SummaryCase> {};

TEST_P(InputSummary, NamesEachAskedValueOnce)
{
    EXPECT_EQ(TemplateTree::inputSummary(QString::fromUtf8(GetParam().pathTemplate)),
              QString::fromUtf8(GetParam().summary));
}

// Each asked value is named once. Labels are matched without regard to case and the first spelling
// is kept. A bare {INPUT} is named "Value", "{INPUTS}" is not an input, and a template without
// inputs gives an empty summary.
INSTANTIATE_TEST_SUITE_P(Table, InputSummary,
    ::testing::Values(
        SummaryCase { "{YYYY}/{MM}", "" },
        SummaryCase { "{INPUT:Client}/{INPUT:Camera op}", "\u2068Client\u2069, \u2068Camera op\u2069: asked on every card you plug in, before the copy" },
        SummaryCase { "{INPUT:Client}/{INPUT:client}", "\u2068Client\u2069: asked on every card you plug in, before the copy" },
        SummaryCase { "{INPUT}", "\u2068Value\u2069: asked on every card you plug in, before the copy" },
        SummaryCase { "{INPUTS}", "" }));

// An empty label still counts as an input, and the token may sit inside other text.
TEST(TemplateTree, InputLevelsAreRecognised)
{
    EXPECT_TRUE(TemplateTree::isInput(QStringLiteral("{INPUT}")));
    EXPECT_TRUE(TemplateTree::isInput(QStringLiteral("{INPUT:}")));
    EXPECT_TRUE(TemplateTree::isInput(QStringLiteral("Job {INPUT:Client}")));
    EXPECT_FALSE(TemplateTree::isInput(QStringLiteral("{INPUTX}")));
    EXPECT_FALSE(TemplateTree::isInput(QStringLiteral("{YYYY}")));
}

// The menu has eighteen entries: the input item first, then an entry with an empty label, then the
// tokens, ending with {FILENAME}. Each entry pairs a label for display with the text to insert.
TEST(TemplateTree, VariableMenuOffersTheValueThenEveryToken)
{
    const QList<TemplateTree::MenuItem> menu = TemplateTree::variableMenu();
    ASSERT_EQ(menu.size(), 18);
    EXPECT_EQ(menu.at(0).label, QString::fromUtf8("{INPUT:Label} — Text asked on every card you plug in"));
    EXPECT_EQ(menu.at(0).insert, QStringLiteral("{INPUT:Label}"));
    EXPECT_TRUE(menu.at(1).label.isEmpty());
    EXPECT_EQ(menu.at(2).label, QString::fromUtf8("{YYYY} — Shooting year, 4 digits — 2026"));
    EXPECT_EQ(menu.at(2).insert, QStringLiteral("{YYYY}"));
    EXPECT_EQ(menu.constLast().insert, QStringLiteral("{FILENAME}"));
}

class PreviewWithSettings : public ::testing::Test {
protected:
    void SetUp() override
    {
        SettingsStore::setFilePathOverride(dir.filePath("settings.json"));
        AppConfig::overrideDemoModeForTesting(false);
    }
    void TearDown() override
    {
        SettingsStore::setFilePathOverride({});
        AppConfig::overrideDemoModeForTesting(std::nullopt);
    }
    TempDir dir;
};

// The sample photo name is placed under the expanded template. An input shows its label, and an
// empty template gives the file name alone.
TEST_F(PreviewWithSettings, ShowsTheSamplePhotoUnderTheTemplate)
{
    EXPECT_EQ(TemplateTree::preview(QStringLiteral("{PROJECT}/{INPUT:Client}")),
              QStringLiteral("Wedding Shoot/Client/IMG_0042.CR3"));
    EXPECT_EQ(TemplateTree::preview(QStringLiteral("{YYYY}")),
              QString::number(QDate::currentDate().year()) + QStringLiteral("/IMG_0042.CR3"));
    EXPECT_EQ(TemplateTree::preview(QString()), QStringLiteral("IMG_0042.CR3"));
}

struct AddCase {
    QStringList paths;
    const char* primary;
    const char* chosen;
    QStringList expected;
    bool refused;
};

class DestinationAddition : public ::testing::TestWithParam<AddCase> {};

TEST_P(DestinationAddition, RefusesThePrimaryAndListedFolders)
{
    const AddCase& c = GetParam();
    const SecondaryDestinations::Addition addition =
        SecondaryDestinations::add(c.paths, QString::fromUtf8(c.primary), QString::fromUtf8(c.chosen));
    EXPECT_EQ(addition.paths, c.expected);
    EXPECT_EQ(!addition.refusal.isEmpty(), c.refused);
}

// Folders are compared in cleaned form, ignoring a trailing slash and resolving "..", so
// "/backup/../arch" matches the primary "/arch". An accepted folder is stored as chosen, and an
// empty primary never matches.
INSTANTIATE_TEST_SUITE_P(Table, DestinationAddition,
    ::testing::Values(
        AddCase { {}, "/arch", "/backup", { "/backup" }, false },
        AddCase { { "/backup" }, "/arch", "/backup", { "/backup" }, true },
        AddCase { { "/backup" }, "/arch", "/backup/", { "/backup" }, true },
        AddCase { { "/backup/" }, "/arch", "/backup", { "/backup/" }, true },
        AddCase { { "/backup" }, "/arch", "/backup/../arch", { "/backup" }, true },
        AddCase { {}, "/arch/", "/arch", {}, true },
        AddCase { {}, "", "/arch", { "/arch" }, false },
        // Kept as chosen.
        AddCase { { "/a" }, "/arch", "/b/", { "/a", "/b/" }, false }));

// Each kind of refusal carries its own sentence.
TEST(SecondaryDestinations, RefusalsSayWhy)
{
    EXPECT_EQ(SecondaryDestinations::add({}, QStringLiteral("/x"), QStringLiteral("/x/")).refusal,
              QStringLiteral("This folder is already the primary destination."));
    EXPECT_EQ(SecondaryDestinations::add({ QStringLiteral("/y") }, QStringLiteral("/x"), QStringLiteral("/y")).refusal,
              QStringLiteral("This folder is already in the list."));
}

// A position outside the list at either end returns the list unchanged.
TEST(SecondaryDestinations, RemoveTakesThePositionAndIgnoresOneOutOfRange)
{
    const QStringList three { "/a", "/b", "/c" };
    EXPECT_EQ(SecondaryDestinations::remove(three, 1), QStringList({ "/a", "/c" }));
    EXPECT_EQ(SecondaryDestinations::remove(three, 3), three);
    EXPECT_EQ(SecondaryDestinations::remove(three, -1), three);
}

struct SaveCase {
    const char* name;
    const char* destination;
    bool emptyLevel;
    bool canSave;
};

class NewProjectCanSave : public ::testing::TestWithParam<SaveCase> {};

TEST_P(NewProjectCanSave, NeedsANameADestinationAndNoEmptyLevel)
{
    const SaveCase& c = GetParam();
    EXPECT_EQ(NewProjectForm::canSave(QString::fromUtf8(c.name), QString::fromUtf8(c.destination), c.emptyLevel), c.canSave);
}

// A name must have something besides spaces, tabs and no-break spaces, the destination must not be
// empty, and no level may be blank.
INSTANTIATE_TEST_SUITE_P(Table, NewProjectCanSave,
    ::testing::Values(
        SaveCase { "Wedding", "/arch", false, true },
        SaveCase { " \t\u00a0", "/arch", false, false },
        SaveCase { "Wedding", "", false, false },
        SaveCase { "Wedding", "/arch", true, false },
        // Line breaks are not spaces here.
        SaveCase { "\n", "/arch", false, true }));

TEST(NewProjectForm, TrimsSpacesAndTabsOnly)
{
    // Spaces, tabs and the em space U+2003 are trimmed, but line breaks are kept. `rootName()`
    // takes the last path component, ignoring a trailing slash, and an empty path gives an empty
    // name.
    EXPECT_EQ(NewProjectForm::trimmedName(QStringLiteral(" \tWedding Shoot\u2003 ")), QStringLiteral("Wedding Shoot"));
    EXPECT_EQ(NewProjectForm::trimmedName(QStringLiteral("\nA\n")), QStringLiteral("\nA\n"));
    EXPECT_EQ(NewProjectForm::destinationText(QString()), QStringLiteral("No folder chosen"));
    EXPECT_EQ(NewProjectForm::rootName(QStringLiteral("/media/Archive/")), QStringLiteral("Archive"));
    EXPECT_EQ(NewProjectForm::rootName(QString()), QString());
}

} // namespace
