/*
 * Tests the command-line side of HeadlessIngest without running the program. They cover whether
 * the arguments ask for a headless import, and how the job's fields are filled: first values win,
 * relative paths become absolute, `--input` pairs are parsed, and arguments that are not UTF-8 are
 * flagged. The same decoded list and the set of not-UTF-8 indices go first through
 * `decodedArguments` and then into `job`, so the indices must match positions in that list. They
 * also pin the progress line of each import phase, which sampled lines `ProgressPrinter` lets
 * through, and the exact usage text.
 */
#include "app/HeadlessIngest.h"

#include <QDir>
#include <gtest/gtest.h>

namespace {

// Builds an argument list shaped like the program's own, so the flags start at index 1 just as
// they do for the real process.
QStringList args(std::initializer_list<const char*> items)
{
    // Entry 0 stands for the program and is never read as a flag or a value.
    QStringList list { QStringLiteral("/usr/bin/corvane") };
    for (const char* item : items)
        list << QString::fromUtf8(item);
    return list;
}

} // namespace

// A job exists only when the first `--ingest` is followed by a value that does not start with a
// double dash; flag names are case-sensitive, so `--Ingest` is not recognised.
TEST(HeadlessIngestArguments, ModeIsDecidedByAUsableIngestValue)
{
    struct Case {
        QStringList arguments;
        bool commandLine;
    };
    const QList<Case> cases = {
        { args({}), false },
        { args({ "--ingest" }), false },
        { args({ "--ingest", "--project", "Trip" }), false },
        { args({ "--demo" }), false },
        { args({ "--ingest", "/media/card" }), true },
        { args({ "--project", "Trip", "--ingest", "/media/card" }), true },
        // The first occurrence decides; a later usable value is never looked at.
        { args({ "--ingest", "--x", "--ingest", "/media/card" }), false },
        // "-x" is a value: only a double dash starts a flag.
        { args({ "--ingest", "-x" }), true },
        { args({ "--Ingest", "/media/card" }), false },
    };
    // Streaming the joined arguments names the failing case in the test output.
    for (const Case& c : cases)
        EXPECT_EQ(HeadlessIngest::job(c.arguments).has_value(), c.commandLine) << c.arguments.join(u' ').toStdString();
}

// The second `--project` is ignored, and a relative `--into` is resolved against the current
// folder with `..` folded away: archive/../photos becomes <cwd>/photos. The template keeps its
// spaces, and input labels are lowercased.
TEST(HeadlessIngestArguments, JobTakesFirstValuesAndMakesPathsAbsolute)
{
    const auto job = HeadlessIngest::job(args({ "--ingest", "card/", "--project", "Trip", "--project", "Other", "--into",
                                                 "archive/../photos", "--template", " {YYYY} ", "--input", "Client=Ostrel" }));
    ASSERT_TRUE(job);
    EXPECT_EQ(job->volume, QDir::current().absoluteFilePath(QStringLiteral("card")));
    EXPECT_EQ(job->projectName, QStringLiteral("Trip"));
    EXPECT_EQ(job->destination, QDir::current().absoluteFilePath(QStringLiteral("photos")));
    EXPECT_EQ(job->pathTemplate, QStringLiteral(" {YYYY} "));
    EXPECT_EQ(job->inputs, (QMap<QString, QString> { { QStringLiteral("client"), QStringLiteral("Ostrel") } }));

    // An absolute archive folder is kept exactly as typed.
    const auto absolute = HeadlessIngest::job(args({ "--ingest", "/media/card", "--into", "/srv/a/../b" }));
    // Unlike the relative case, an absolute path is not normalised, so /srv/a/../b stays exactly
    // as typed.
    ASSERT_TRUE(absolute);
    EXPECT_EQ(absolute->destination, QStringLiteral("/srv/a/../b"));
    EXPECT_EQ(absolute->volume, QStringLiteral("/media/card"));
    // Without `--project` the name is an empty QString, not a missing value.
    EXPECT_EQ(absolute->projectName, QString());
    // `pathTemplate` is optional and stays unset when `--template` is absent.
    EXPECT_FALSE(absolute->pathTemplate);
}

TEST(HeadlessIngestArguments, MissingOrEmptyValues)
{
    // "--project" right before another flag gives no name at all.
    const auto noName = HeadlessIngest::job(args({ "--ingest", "/media/card", "--project", "--into", "/srv" }));
    ASSERT_TRUE(noName);
    EXPECT_EQ(noName->projectName, QString());
    EXPECT_EQ(noName->destination, QStringLiteral("/srv"));

    // An empty volume stays empty (refused later) instead of becoming the current folder.
    const auto emptyVolume = HeadlessIngest::job(args({ "--ingest", "", "--project", "Trip" }));
    ASSERT_TRUE(emptyVolume);
    // An empty volume is not resolved into a path; it stays empty.
    EXPECT_TRUE(emptyVolume->volume.isEmpty());

    const auto emptyInto = HeadlessIngest::job(args({ "--ingest", "/media/card", "--into", "" }));
    ASSERT_TRUE(emptyInto);
    // An empty `--into` likewise stays empty rather than becoming the current folder.
    EXPECT_EQ(emptyInto->destination, QString());
}

// The bytes of an argument that is not valid UTF-8 read as U+FFFD: the job notes which path it was.
TEST(HeadlessIngestArguments, PathsThatAreNotUtf8)
{
    // The bad bytes sit at positions 2, 4 and 6, counting the program at 0, so those are the
    // indices expected in `notUtf8`.
    const char* const argv[] = { "corvane", "--ingest", "/media/card\xff", "--project", "Trip\xfe", "--into", "/srv/a\xc3" };
    QSet<qsizetype> notUtf8;
    const QStringList arguments = HeadlessIngest::decodedArguments(7, argv, notUtf8);
    EXPECT_EQ(notUtf8, (QSet<qsizetype> { 2, 4, 6 }));
    EXPECT_EQ(arguments.value(2), QStringLiteral("/media/card\uFFFD"));
    // The job only takes flags for the volume and the destination; the bad project name carries no
    // flag here.
    const auto job = HeadlessIngest::job(arguments, notUtf8);
    ASSERT_TRUE(job);
    EXPECT_TRUE(job->volumeNotUtf8);
    EXPECT_TRUE(job->destinationNotUtf8);

    notUtf8.clear();
    // Only the first three entries are decoded (program, `--ingest`, bad card), so index 2 is
    // still flagged, while the appended valid `--into` value is not.
    const auto valid = HeadlessIngest::job(HeadlessIngest::decodedArguments(3, argv, notUtf8) + QStringList { "--into", "/srv/é" }, notUtf8);
    ASSERT_TRUE(valid);
    EXPECT_TRUE(valid->volumeNotUtf8);
    EXPECT_FALSE(valid->destinationNotUtf8);
}

// `value` returns the first occurrence that has a real value, skipping an `--input` directly
// followed by another flag; `values` collects each such value, so the trailing bare `--input` adds
// nothing.
TEST(HeadlessIngestArguments, ValueAndValues)
{
    const QStringList list = args({ "--input", "a=1", "--input", "--input", "b=2", "--input" });
    EXPECT_EQ(HeadlessIngest::value(QStringLiteral("--input"), list), QStringLiteral("a=1"));
    EXPECT_EQ(HeadlessIngest::values(QStringLiteral("--input"), list), (QStringList { QStringLiteral("a=1"), QStringLiteral("b=2") }));
    EXPECT_FALSE(HeadlessIngest::value(QStringLiteral("--into"), list));
    EXPECT_TRUE(HeadlessIngest::values(QStringLiteral("--into"), list).isEmpty());
}

TEST(HeadlessIngestArguments, InputPairs)
{
    struct Case {
        QStringList arguments;
        QMap<QString, QString> expected;
    };
    // The label is trimmed and lowercased, and a later duplicate label wins. The split is at the
    // first '=', an empty label becomes "value", the value keeps its spaces, and a pair without
    // '=' is dropped.
    const QList<Case> cases = {
        { args({ "--input", "Client=A", "--input", "CLIENT=B" }), { { "client", "B" } } },
        { args({ "--input", "no-equals" }), {} },
        { args({ "--input", "Key=a=b" }), { { "key", "a=b" } } },
        { args({ "--input", "=x" }), { { "value", "x" } } },
        { args({ "--input", "  Shoot \n=  day 1 " }), { { "shoot", "  day 1 " } } },
        { args({ "--input", "Empty=" }), { { "empty", "" } } },
        { args({ "--input", "Città=Roma" }), { { "città", "Roma" } } },
    };
    for (const Case& c : cases)
        EXPECT_EQ(HeadlessIngest::inputs(c.arguments), c.expected) << c.arguments.join(u' ').toStdString();
}

TEST(HeadlessIngestProgress, LineOfEachPhase)
{
    ImportProgress progress = ImportProgress::fresh(ImportPhase::scanning(QStringLiteral("EOS_DIGITAL")));
    EXPECT_EQ(HeadlessIngest::progressLine(progress), QStringLiteral("Scanning EOS_DIGITAL\u2026"));

    progress.processedFiles = 3;
    progress.totalFiles = 120;
    progress.phase = ImportPhase::copying(QStringLiteral("IMG_0004.CR3"));
    // Copying and verifying print the same line: processed / total, then the file name.
    EXPECT_EQ(HeadlessIngest::progressLine(progress), QStringLiteral("  3 / 120  IMG_0004.CR3"));
    progress.phase = ImportPhase::verifying(QStringLiteral("IMG_0004.CR3"));
    EXPECT_EQ(HeadlessIngest::progressLine(progress), QStringLiteral("  3 / 120  IMG_0004.CR3"));

    // These phases give an empty line, which the printer treats as a blank.
    for (const ImportPhase& silent : { ImportPhase::idle(), ImportPhase::listening(), ImportPhase::completed(QStringLiteral("X")),
                                       ImportPhase::failed(QStringLiteral("boom")), ImportPhase::awaitingInput(QStringLiteral("X")) }) {
        progress.phase = silent;
        EXPECT_EQ(HeadlessIngest::progressLine(progress), QString());
    }
}

// Of the sampled lines, one that differs from the last printed is printed, an empty one once
// after a line with words; after a signal's stop line none is, so the summary follows it.
TEST(HeadlessIngestProgress, PrintedLines)
{
    struct Sample {
        QString line;
        bool stopping;
    };
    const QString scanning = QStringLiteral("Scanning EOS_DIGITAL\u2026");
    const QString first = QStringLiteral("  0 / 2  A.JPG");
    const QString second = QStringLiteral("  1 / 2  B.JPG");
    // Traced: the first empty sample is dropped because nothing was printed yet, and the repeated
    // scanning sample is skipped. The second empty sample prints, but the third does not. The
    // `first` after the blanks prints again because it differs from the last printed line, and
    // both stopping samples print nothing.
    const QList<Sample> samples = { { QString(), false }, { scanning, false }, { scanning, false }, { first, false },
                                    { QString(), false }, { QString(), false }, { first, false }, { second, false },
                                    { QString(), true }, { first, true } };
    HeadlessIngest::ProgressPrinter printer;
    QStringList printed;
    for (const Sample& sample : samples) {
        if (const std::optional<QString> line = printer.next(sample.line, sample.stopping))
            printed << *line;
    }
    EXPECT_EQ(printed, (QStringList { scanning, first, QString(), first, second }));
}

TEST(HeadlessIngestUsage, ExactText)
{
    const QString expected = QStringLiteral(
        "Usage: Corvane --ingest <mount point> --project <name> [--into <folder>] [--template <template>]\n"
        "                [--input <label>=<value> ...]\n"
        "\n"
        "  --ingest    volume to import, e.g. /Volumes/EOS_DIGITAL\n"
        "  --project   name of the destination project\n"
        "  --into      archive folder; required if the project does not exist yet\n"
        "  --template  folder tree, default {YYYY}-{MM}/{CAMERA_MODEL}\n"
        "  --input     value of an {INPUT} variable of the path, e.g. --input Client=Ostrel;\n"
        "              repeat it once per variable\n"
        "\n"
        "The database is the app's own; `CORVANE_DB` points to a different one.");
    // The end-to-end tests compare the program's output with `usage()` plus a newline, so this
    // text and theirs change together.
    EXPECT_EQ(HeadlessIngest::usage(), expected);
}
