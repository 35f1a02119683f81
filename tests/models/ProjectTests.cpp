/*
 * Checks Project value behaviour and the helpers around it: the last-import summary,
 * field-by-field equality, makeNew defaults, the fixed accent palette, token substitution rules,
 * UUID text and the secondary folders an import copies to. sample() returns a fully filled
 * project, so each equality case changes one field from a known base. Substitution rules are
 * expected to match on the exact token text and to apply in list order, each on the previous
 * rule's output.
 */
#include "models/Project.h"
#include "models/ProjectPalette.h"
#include "models/TokenSubstitution.h"

#include <QRegularExpression>
#include <QSet>
#include <QTimeZone>
#include <gtest/gtest.h>

namespace {

// Every call returns equal values, including a fixed createdAt, so two calls compare equal.
Project sample()
{
    Project p;
    p.id = QStringLiteral("8B0F3A52-0C5E-4C8B-9A57-1C1B2C3D4E5F");
    p.name = QStringLiteral("Wedding");
    p.destinationPath = QStringLiteral("/srv/archive");
    p.secondaryDestinationPaths = { QStringLiteral("/media/backup"), QStringLiteral("/home/anna/copy") };
    p.pathTemplate = QStringLiteral("{YYYY}-{MM}/{CAMERA_MODEL}");
    p.includedKinds = { FileKind::photo, FileKind::video };
    p.includedExtensions = { QStringLiteral("xmp"), QStringLiteral("srt") };
    p.accentHex = QStringLiteral("FF4FA3");
    p.createdAt = QDateTime(QDate(2024, 1, 1), QTime(8, 0), QTimeZone::utc());
    p.updatedAt = p.createdAt;
    return p;
}

struct SummaryCase {
    const char* name;
    bool hasDate;
    qint64 copied;
    qint64 total;
    std::optional<const char*> summary;
};

void PrintTo(const SummaryCase& c, std::ostream* os) { *os << c.name; }

class LastImportSummary : public ::testing::TestWithParam<SummaryCase> {};

TEST_P(LastImportSummary, CopiedSlashTotal)
{
    Project p = sample();
    if (GetParam().hasDate)
        p.lastImportAt = p.createdAt;
    p.lastImportCopied = GetParam().copied;
    p.lastImportTotal = GetParam().total;
    const std::optional<QString> summary = p.lastImportSummary();
    ASSERT_EQ(summary.has_value(), GetParam().summary.has_value());
    if (summary) {
        EXPECT_EQ(summary->toStdString(), std::string(*GetParam().summary));
    }
}

// A summary appears only when lastImportAt is set and the total is positive; zero copied still
// shows, as "0 / 15".
INSTANTIATE_TEST_SUITE_P(Table, LastImportSummary, ::testing::Values(
    SummaryCase { "some", true, 12, 15, "12 / 15" },
    SummaryCase { "noneCopied", true, 0, 15, "0 / 15" },
    SummaryCase { "totalZero", true, 0, 0, std::nullopt },
    SummaryCase { "totalNegative", true, 1, -1, std::nullopt },
    SummaryCase { "noDate", false, 12, 15, std::nullopt }));

TEST(ProjectEquality, EveryFieldAndListOrderCount)
{
    const Project a = sample();
    EXPECT_EQ(a, sample());
    Project b = sample();
    b.updatedAt = b.updatedAt.addMSecs(1);
    EXPECT_NE(a, b);
    b = sample();
    // The same extensions in swapped order count as a different project.
    b.includedExtensions = { QStringLiteral("srt"), QStringLiteral("xmp") };
    EXPECT_NE(a, b);
    b = sample();
    b.lastImportAt = a.createdAt;
    EXPECT_NE(a, b);
    b = sample();
    b.allowedDevices = { DeviceRef { std::nullopt, QStringLiteral("X"), 1, a.createdAt } };
    EXPECT_NE(a, b);
}

TEST(ProjectSecondaryDestinations, OneFolderPerEntryInOrder)
{
    Project p = sample();
    p.secondaryDestinationPaths.append(QStringLiteral("/media/gone"));
    // None of these paths equals the primary folder or repeats, so every entry comes back as given
    // and in order.
    EXPECT_EQ(p.secondaryDestinationURLs(), p.secondaryDestinationPaths);
}

TEST(NewProject, StartsWithAFreshIdMediaKindsAndAPaletteColour)
{
    // Taken before makeNew so createdAt can be checked to be no earlier than the call.
    const QDateTime before = QDateTime::currentDateTimeUtc();
    const Project p = Project::makeNew(QStringLiteral("Trip"), QStringLiteral("/srv/a"), QStringLiteral("{YYYY}-{MM}/{CAMERA_MODEL}"));
    static const QRegularExpression uuid(QRegularExpression::anchoredPattern(
        QStringLiteral("[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}")));
    EXPECT_TRUE(uuid.match(p.id).hasMatch()) << p.id.toStdString();
    // A second call gives a different id, and empty arguments are accepted.
    EXPECT_NE(p.id, Project::makeNew(QString(), QString(), QString()).id);
    EXPECT_EQ(p.name, QStringLiteral("Trip"));
    EXPECT_EQ(p.destinationPath, QStringLiteral("/srv/a"));
    EXPECT_EQ(p.pathTemplate, QStringLiteral("{YYYY}-{MM}/{CAMERA_MODEL}"));
    EXPECT_EQ(p.includedKinds, FileKinds::mediaKinds());
    EXPECT_TRUE(p.secondaryDestinationPaths.isEmpty());
    EXPECT_TRUE(p.includedExtensions.isEmpty());
    EXPECT_TRUE(p.excludedExtensions.isEmpty());
    EXPECT_FALSE(p.enforcesDeviceWhitelist);
    EXPECT_TRUE(p.allowedDevices.isEmpty());
    EXPECT_TRUE(ProjectPalette::hexes().contains(p.accentHex));
    EXPECT_EQ(p.lastImportCopied, 0);
    EXPECT_EQ(p.lastImportTotal, 0);
    EXPECT_FALSE(p.lastImportAt.has_value());
    EXPECT_GE(p.createdAt, before);
    EXPECT_EQ(p.createdAt, p.updatedAt);
}

TEST(ProjectPalette, TenColoursPinkFirst)
{
    EXPECT_EQ(ProjectPalette::hexes(), (QStringList { "FF4FA3", "B14CFF", "4D7CFF", "36D6D6", "3DDC97",
                                                     "A0E548", "FFC93C", "FF8A3D", "FF5C5C", "9B6BFF" }));
}

TEST(ProjectPalette, RandomPicksReachEveryColour)
{
    // With 2000 uniform draws a missing colour has a chance far below 1e-80.
    QSet<QString> seen;
    for (int i = 0; i < 2000; ++i) {
        const QString hex = ProjectPalette::randomHex();
        ASSERT_TRUE(ProjectPalette::hexes().contains(hex));
        seen.insert(hex);
    }
    // All ten palette colours must have appeared.
    EXPECT_EQ(seen.size(), 10);
}

// ---- text corrections ----

TokenSubstitution rule(QString token, QString find, QString replacement)
{
    // Each rule gets a fresh id, so two rules with the same texts still compare unequal.
    return TokenSubstitution { QUuid::createUuid(), std::move(token), std::move(find), std::move(replacement) };
}

TEST(TokenSubstitutionMatching, ExactTokenInListOrder)
{
    // Only exact token text matches: a lower-case token, a missing brace pair or a trailing space
    // each fail, and matches keep list order.
    const QList<TokenSubstitution> list = {
        rule("{LENS}", "a", "1"), rule("{CAMERA_MODEL}", "b", "2"), rule("{lens}", "c", "3"),
        rule("LENS", "d", "4"), rule("{LENS}", "e", "5"), rule("{LENS} ", "f", "6") };
    EXPECT_EQ(TokenSubstitutions::matching(list, QStringLiteral("{LENS}")), (QList<TokenSubstitution> { list[0], list[4] }));
    EXPECT_EQ(TokenSubstitutions::matching(list, QStringLiteral("{CAMERA_MODEL}")), (QList<TokenSubstitution> { list[1] }));
    EXPECT_TRUE(TokenSubstitutions::matching(list, QStringLiteral("{DEVICE}")).isEmpty());
    EXPECT_TRUE(TokenSubstitutions::matching({}, QStringLiteral("{LENS}")).isEmpty());
}

TEST(TokenSubstitutionApplying, EachRuleWorksOnThePreviousResult)
{
    const QList<TokenSubstitution> list = {
        rule("{CAMERA_MODEL}", "ILCE-", "A"), rule("{LENS}", "ILCE", "x"), rule("{CAMERA_MODEL}", "A7", "Alpha 7"),
        rule("{CAMERA_MODEL}", "", "never"), rule("{CAMERA_MODEL}", " IV", "") };
    // The first rule's output is what the third rule finds, and the last rule removes the suffix
    // the third leaves, giving "Alpha 7"; the lens rule and the empty-find rule change nothing.
    // Finding is case-sensitive, so the lower-case input is untouched.
    EXPECT_EQ(TokenSubstitutions::apply(list, QStringLiteral("{CAMERA_MODEL}"), QStringLiteral("ILCE-7 IV")), QStringLiteral("Alpha 7"));
    EXPECT_EQ(TokenSubstitutions::apply(list, QStringLiteral("{CAMERA_MODEL}"), QStringLiteral("ilce-7")), QStringLiteral("ilce-7"));
    EXPECT_EQ(TokenSubstitutions::apply(list, QStringLiteral("{DEVICE}"), QStringLiteral("ILCE-7")), QStringLiteral("ILCE-7"));
}

TEST(UuidText, UpperCaseWithoutBraces)
{
    EXPECT_EQ(uuidText(QUuid::fromString(QStringLiteral("{8b0f3a52-0c5e-4c8b-9a57-1c1b2c3d4e5f}"))),
              QStringLiteral("8B0F3A52-0C5E-4C8B-9A57-1C1B2C3D4E5F"));
    const QString fresh = newUuidText();
    // 36 characters are 32 hex digits and four hyphens, with no braces.
    EXPECT_EQ(fresh.size(), 36);
    EXPECT_EQ(fresh, fresh.toUpper());
}

} // namespace

// What the engine copies to: never the primary folder itself, each folder once.
TEST(ProjectSecondaryDestinations, WithoutThePrimaryAndRepeatsComparedCleaned)
{
    struct Case {
        QStringList paths;
        QString primary;
        QStringList expected;
    };
    // Paths are compared after cleaning: "/a/" and "/./a" equal the primary and go, "/b/" repeats
    // "/b" and goes, while kept entries stay as written, so "/x/../c" survives unchanged. A
    // trailing slash on the primary is also ignored, but case is not, so "/A" stays.
    const Case cases[] = {
        { {}, "/a", {} },
        { { "/b", "/c" }, "/a", { "/b", "/c" } },
        { { "/a/", "/b", "/./a", "/b/", "/x/../c" }, "/a", { "/b", "/x/../c" } },
        { { "/b", "/a" }, "/a/", { "/b" } },
        { { "/A" }, "/a", { "/A" } },
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Project::distinctSecondaryDestinations(c.paths, c.primary), c.expected) << c.paths.join(u',').toStdString();
        Project p = Project::makeNew("P", c.primary, "{YYYY}");
        p.secondaryDestinationPaths = c.paths;
        // secondaryDestinationURLs must give the same list as distinctSecondaryDestinations with
        // destinationPath as the primary folder.
        EXPECT_EQ(p.secondaryDestinationURLs(), c.expected);
    }
}
