/*
 * Checks the pure presenter functions behind the import-input, duplicate-elsewhere and
 * token-corrections sheets, with no window. Each test passes maps, rule lists or drafts straight
 * to a namespace function and compares the text, map or section list it returns. Many tests use a
 * table of cases checked against one expectation. Stored suggestions are keyed as project id, a
 * bar, then the lower-cased label. The corrections tests rely on a fixed table of 16 tokens that
 * starts at {YYYY} and ends at {FILENAME}.
 */
#include "ui/presenters/DuplicateElsewherePresenter.h"
#include "ui/presenters/ImportInputPresenter.h"
#include "ui/presenters/SheetTexts.h"
#include "ui/presenters/TokenCorrectionsPresenter.h"

#include <gtest/gtest.h>

namespace P = ImportInputPresenter;
using Map = QMap<QString, QString>;

namespace {

// Project id that the stored keys are prefixed with; entries under any other id must be ignored.
const QString kProject = QStringLiteral("p-1");
// Labels in title case; the presenter looks them up lower-cased, so "Client" matches a stored
// "client".
const QStringList kLabels { QStringLiteral("Client"), QStringLiteral("Shoot") };

// Gives each rule a fresh id, so two rules with equal text still differ by id; the sections test
// uses this to tell their rows apart.
TokenSubstitution rule(const char* token, const char* find, const char* replacement)
{
    return { QUuid::createUuid(), token, find, replacement };
}

} // namespace

TEST(ImportInputSheet, SuggestionsComeFromThisProjectAndIgnoreLabelCase)
{
    // One entry for this project, one for another project, and one for this project with an empty
    // value, which is not a suggestion.
    const Map stored { { "p-1|client", "Acme" }, { "p-2|shoot", "Other project" }, { "p-1|shoot", "" } };
    EXPECT_EQ(P::remembered(kProject, kLabels, stored), (Map { { "client", "Acme" } }));
    // The template now writes the label in capitals: the suggestion still applies.
    EXPECT_EQ(P::remembered(kProject, { "CLIENT" }, stored), (Map { { "client", "Acme" } }));
    // A project with no stored keys gets an empty map, not entries with empty values.
    EXPECT_TRUE(P::remembered("p-3", kLabels, stored).isEmpty());
}

TEST(ImportInputSheet, HintFollowsHowManyLabelsHaveASuggestion)
{
    struct Case {
        Map remembered;
        QString hint;
    };
    // With two labels, zero, two and one remembered answers select the three hints; the count
    // passed is kLabels.size(), that is 2.
    const Case cases[] = {
        { {}, P::kHintNothingRemembered },
        { { { "client", "Acme" }, { "shoot", "Day 1" } }, P::kHintAllRemembered },
        { { { "client", "Acme" } }, P::kHintSomeRemembered },
    };
    for (const Case& c : cases)
        EXPECT_EQ(P::hint(c.remembered, kLabels.size()), c.hint);
}

TEST(ImportInputSheet, PlaceholderIsTheSuggestionElseTheLabel)
{
    const Map remembered { { "client", "Acme" } };
    // The lookup ignores case, so "Client" finds the "client" suggestion, while "Shoot" has none
    // and shows its own label.
    EXPECT_EQ(P::placeholder("Client", remembered), "Acme");
    EXPECT_EQ(P::placeholder("Shoot", remembered), "Shoot");
}

TEST(ImportInputSheet, EffectiveValuesTrimTypedTextAndFallBackToSuggestions)
{
    struct Case {
        Map typed;
        Map remembered;
        Map expected;
    };
    // The result always holds one lower-cased key per label in kLabels, whatever the typed and
    // remembered maps contain.
    const Case cases[] = {
        // Nothing typed, nothing remembered: every label still gets an (empty) entry.
        { {}, {}, { { "client", "" }, { "shoot", "" } } },
        // Return at once submits the suggestions unchanged (not trimmed).
        { {}, { { "client", " Acme " }, { "shoot", "Day 1" } }, { { "client", " Acme " }, { "shoot", "Day 1" } } },
        // Typed text wins, trimmed; only spaces fall back to the suggestion.
        { { { "client", "  Bolt Co \n" }, { "shoot", "   " } }, { { "shoot", "Day 1" } },
          { { "client", "Bolt Co" }, { "shoot", "Day 1" } } },
        { { { "shoot", "\u00A0\n" } }, {}, { { "client", "" }, { "shoot", "" } } },
        // A tab is not white space of the trim: it is an answer (the path rule turns it into nothing).
        { { { "shoot", "\t" } }, {}, { { "client", "" }, { "shoot", "\t" } } },
    };
    for (const Case& c : cases)
        EXPECT_EQ(P::effectiveValues(kLabels, c.typed, c.remembered), c.expected);
}

TEST(ImportInputSheet, PathPreviewShowsLabelsForBlankValuesAndAppliesCorrections)
{
    // One project token and two input tokens; pathPreview appends the sample file IMG_0042.CR3
    // after the expanded template.
    const QString tpl = QStringLiteral("{PROJECT}/{INPUT:Client}/{INPUT:Shoot}");
    struct Case {
        Map values;
        QList<TokenSubstitution> rules;
        QString expected;
    };
    // A blank value shows its label in its place; the rule on {PROJECT} rewrites "Wedding" to
    // "Bedding" before it is placed.
    const Case cases[] = {
        { { { "client", "" }, { "shoot", "" } }, {}, "Wedding/Client/Shoot/IMG_0042.CR3" },
        { { { "client", "Acme" }, { "shoot", "" } }, {}, "Wedding/Acme/Shoot/IMG_0042.CR3" },
        { { { "client", "Acme" }, { "shoot", "Day 1" } }, { rule("{PROJECT}", "Wed", "Bed") },
          "Bedding/Acme/Day 1/IMG_0042.CR3" },
    };
    for (const Case& c : cases)
        EXPECT_EQ(P::pathPreview(tpl, "Wedding", c.values, c.rules), c.expected);
    // An empty template leaves only the sample file name, with no leading slash.
    EXPECT_EQ(P::pathPreview("", "Wedding", {}, {}), "IMG_0042.CR3");
}

TEST(SheetForms, RingOnlyTheExactHexAndDefaultTheAccent)
{
    EXPECT_EQ(SheetTexts::colorRingWidth("3DDC97", "3DDC97"), 2);
    // The match is case-sensitive: lower-case "3ddc97" gets no ring, although it names the same
    // colour.
    EXPECT_EQ(SheetTexts::colorRingWidth("3ddc97", "3DDC97"), 0);
    EXPECT_EQ(SheetTexts::colorRingWidth("", "FF4FA3"), 0);
    // An empty accent falls back to FF4FA3; any other string passes through unchanged.
    EXPECT_EQ(SheetTexts::accentHexOrDefault(""), "FF4FA3");
    EXPECT_EQ(SheetTexts::accentHexOrDefault("4D7CFF"), "4D7CFF");
    // Each name is wrapped in the same pair of marks, and an arrow joins the two.
    EXPECT_EQ(SheetTexts::cardHeader("EOS_DIGITAL", "Wedding"), QStringLiteral("\u2068EOS_DIGITAL\u2069 \u2192 \u2068Wedding\u2069"));
}

TEST(DuplicateElsewhereSheet, ExplanationQuotesBothNames)
{
    EXPECT_EQ(DuplicateElsewherePresenter::explanation("IMG_1.CR3", "Alps"),
              QString::fromUtf8("\"\u2068IMG_1.CR3\u2069\" looks like it's already been imported into \"\u2068Alps\u2069\". The card may not "
                                "have been reformatted since \u2014 other files on it could be there too."));
}

TEST(TokenCorrectionsSheet, SectionsFollowTheTokenTableWithTheirOwnRulesInOrder)
{
    // first and third have the same token, find and replacement but different ids.
    const TokenSubstitution first = rule("{YYYY}", "20", "");
    const TokenSubstitution second = rule("{CAMERA_MODEL}", "Canon ", "C-");
    const TokenSubstitution third = rule("{YYYY}", "20", "");
    const auto sections = TokenCorrectionsPresenter::sections({ first, second, third }, {});
    // One section per token of the presenter's table, 16 in all, including tokens with no rule.
    ASSERT_EQ(sections.size(), 16);
    EXPECT_EQ(sections.front().token, "{YYYY}");
    EXPECT_EQ(sections.back().token, "{FILENAME}");
    // Every section but the last one, index 15, has a divider below it.
    for (qsizetype i = 0; i < sections.size(); ++i)
        EXPECT_EQ(sections[i].dividerBelow, i != 15) << i;
    // Two equal rules are two rows, under their own token only.
    ASSERT_EQ(sections[0].rules.size(), 2);
    // Rule ids are shown without braces, in the order the rules were passed.
    EXPECT_EQ(sections[0].rules[0].id, first.id.toString(QUuid::WithoutBraces));
    EXPECT_EQ(sections[0].rules[1].id, third.id.toString(QUuid::WithoutBraces));
    // In the token table, index 1 is {YY} and index 4 is {DATE}; neither has a rule.
    EXPECT_TRUE(sections[1].rules.isEmpty()); // {YY}
    EXPECT_TRUE(sections[4].rules.isEmpty()); // {DATE}
    for (const auto& s : sections) {
        // The {CAMERA_MODEL} index is not asserted, so the section is found by its token.
        if (s.token == u"{CAMERA_MODEL}") {
            ASSERT_EQ(s.rules.size(), 1);
            EXPECT_EQ(s.rules[0].replacementText, "C-");
        }
    }
}

TEST(TokenCorrectionsSheet, RuleRowsAndTheAddButton)
{
    using TokenCorrectionsPresenter::Draft;
    // An empty replacement shows "(removed)" and sets removed; a replacement of only spaces is
    // kept as typed and is not a removal.
    const auto removed = TokenCorrectionsPresenter::ruleRow(rule("{LENS}", "RF", ""));
    EXPECT_EQ(removed.replacementText, "(removed)");
    EXPECT_TRUE(removed.removed);
    const auto spaces = TokenCorrectionsPresenter::ruleRow(rule("{LENS}", "RF", "  "));
    EXPECT_EQ(spaces.replacementText, "  ");
    EXPECT_FALSE(spaces.removed);

    struct Case {
        std::optional<Draft> draft;
        bool canAdd;
    };
    // No draft, an empty find, or a find made only of trimmed space-like characters cannot be
    // added; a tab, or text with spaces around it, can.
    const Case cases[] = {
        { std::nullopt, false },
        { Draft { "", "only a replacement" }, false },
        { Draft { " \u00A0\n\u2028", "" }, false },
        { Draft { "\t", "" }, true },
        { Draft { " RF ", "" }, true },
    };
    for (const Case& c : cases)
        EXPECT_EQ(TokenCorrectionsPresenter::canAdd(c.draft ? &*c.draft : nullptr), c.canAdd);

    // Only {LENS} has a draft with a find, so only its section reports canAdd.
    const QHash<QString, Draft> drafts { { "{LENS}", Draft { "RF", "" } } };
    for (const auto& s : TokenCorrectionsPresenter::sections({}, drafts))
        EXPECT_EQ(s.canAdd, s.token == u"{LENS}") << s.token.toStdString();
}
