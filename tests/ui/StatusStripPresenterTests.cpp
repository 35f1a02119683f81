/*
 * Tests the status strip presenter's pure functions over an Input made of an import phase, a
 * cascade flag, a pause flag and an armed project. They check the eyebrow, headline and detail
 * texts, the accent colour, the badge symbol, the ejection chip, the buttons and the View that
 * present() builds from them. They also check Countdown's formatting, ejectionDetail's sentences,
 * and that LaneCardPresenter agrees with the strip on which headlines wrap. Every Input comes from
 * at(), which fixes the device "EOS_DIGITAL", the project "Wedding" and the accent "3AA0FF", so
 * the expected strings and colours contain those values.
 */
#include "ui/presenters/Countdown.h"
#include "ui/presenters/EjectionDetail.h"
#include "ui/presenters/LaneCardPresenter.h"
#include "ui/presenters/StatusStripPresenter.h"
#include "ui/presenters/ThemePalette.h"

#include <gtest/gtest.h>

using namespace StatusStripPresenter;

namespace {

// The pause flag lands on Input while the cascade flag lands on the progress itself, because
// badgeSymbolName() and pauseMarksCascadePaused() read only the progress and still see the
// cascade.
Input at(const ImportPhase& phase, bool paused = false, bool cascading = false)
{
    Input in;
    in.progress = ImportProgress::fresh(phase, QStringLiteral("EOS_DIGITAL"));
    in.progress.isCascading = cascading;
    in.isCascadePaused = paused;
    in.armedProjectName = QStringLiteral("Wedding");
    // The accent test expects this hex to come back as QColor(0x3A, 0xA0, 0xFF); tests clear it or
    // reset the project name to reach the fallbacks.
    in.armedAccentHex = QStringLiteral("3AA0FF");
    return in;
}

// One expected eyebrow/headline/detail triple per phase and flag combination. The strings are
// UTF-8 because they hold em dashes and the U+2068/U+2069 isolate marks that wrap every quoted
// name.
struct TextRow {
    ImportPhase phase;
    bool paused;
    bool cascading;
    const char* eyebrow;
    const char* headline;
    const char* detail;
};

} // namespace

// A pause replaces the eyebrow with "Secondary copy" and the headline with "Paused" in every phase
// shown, with or without a cascade. A cascade alone changes only the eyebrow, and not for idle.
TEST(StatusStripTexts, EveryPhaseWithPauseAndCascade)
{
    // Kept apart from the table so the last check can test a pause with no cascade in the idle
    // phase.
    const QString pausedDetail = QStringLiteral("Secondary copy paused — tap Resume to continue");
    const TextRow rows[] = {
        { ImportPhase::idle(), false, false, "Idle", "No project listening", "Pick a project above to start listening" },
        { ImportPhase::idle(), false, true, "Idle", "No project listening", "Pick a project above to start listening" },
        { ImportPhase::idle(), true, true, "Secondary copy", "Paused", "Secondary copy paused — tap Resume to continue" },
        { ImportPhase::listening(), false, false, "Listening", "Listening — \u2068Wedding\u2069", "Plug in a card: it starts on its own" },
        { ImportPhase::listening(), true, false, "Secondary copy", "Paused", "Secondary copy paused — tap Resume to continue" },
        { ImportPhase::awaitingInput("CARD"), false, false, "Waiting", "A value is needed for \u2068CARD\u2069", "Answer to start the copy" },
        { ImportPhase::scanning("CARD"), false, false, "Scanning", "Scanning \u2068CARD\u2069 for new files…", "Counting the files to import" },
        { ImportPhase::scanning("CARD"), false, true, "Secondary copy", "Scanning \u2068CARD\u2069 for new files…", "Counting the files to import" },
        { ImportPhase::copying("A001.MOV"), false, false, "Copying and validating", "A001.MOV", "Copying from \u2068EOS_DIGITAL\u2069 to \u2068Wedding\u2069" },
        { ImportPhase::copying("A001.MOV"), false, true, "Secondary copy", "A001.MOV",
          "Copying to the secondary destinations — the card is already free" },
        { ImportPhase::copying("A001.MOV"), true, true, "Secondary copy", "Paused", "Secondary copy paused — tap Resume to continue" },
        { ImportPhase::verifying("A001.MOV"), false, false, "Copying and validating", "A001.MOV",
          "Comparing the SHA-256 checksum with the file on the card" },
        { ImportPhase::verifying("A001.MOV"), false, true, "Secondary copy", "A001.MOV",
          "Comparing the SHA-256 checksum with the copy on the primary destination" },
        { ImportPhase::awaitingDuplicateElsewhere("CARD", "IMG_1.JPG"), false, false, "Waiting",
          "\u2068IMG_1.JPG\u2069 may already be in another project",
          "Choose whether to cancel, skip it, or import it anyway — it seems to already be in another project" },
        { ImportPhase::completed("CARD"), false, false, "Done", "Import finished — \u2068CARD\u2069", "0 files checked" },
        { ImportPhase::completed("CARD"), false, true, "Secondary copy", "Import finished — \u2068CARD\u2069", "0 files checked" },
        { ImportPhase::failed("The card was removed"), false, false, "Error", "The card was removed", "The import stopped" },
        { ImportPhase::failed("The card was removed"), true, false, "Secondary copy", "Paused",
          "Secondary copy paused — tap Resume to continue" },
    };
    for (const TextRow& row : rows) {
        const Input in = at(row.phase, row.paused, row.cascading);
        // A failure reports the row's headline; several rows share "Paused" or "A001.MOV", so the
        // eyebrow and detail tell those rows apart.
        SCOPED_TRACE(row.headline);
        EXPECT_EQ(eyebrow(in), QString::fromUtf8(row.eyebrow));
        EXPECT_EQ(headline(in), QString::fromUtf8(row.headline));
        EXPECT_EQ(detail(in), QString::fromUtf8(row.detail));
        // present() upper-cases the eyebrow, so "Copying and validating" appears as "COPYING AND
        // VALIDATING".
        EXPECT_EQ(present(in).eyebrow, QString::fromUtf8(row.eyebrow).toUpper());
    }
    // at() defaults cascading to false, so the pause alone is enough to choose the paused detail.
    EXPECT_EQ(detail(at(ImportPhase::idle(), true)), pausedDetail);
}

TEST(StatusStripTexts, FallbacksAndCountsOfTheDetailLines)
{
    // The listening detail switches on connectedDevices: 0 gives the plug-in prompt, and any
    // positive count is written with the plural "devices", even 1.
    Input in = at(ImportPhase::listening());
    // Every device the monitor lists is counted, those that lanes import included.
    const QList<std::pair<int, const char*>> counts = {
        { 0, "Plug in a card: it starts on its own" },
        { 1, "1 devices connected · plug in a card to import" },
        { 3, "3 devices connected · plug in a card to import" },
    };
    for (const auto& [connected, text] : counts) {
        in.connectedDevices = connected;
        EXPECT_EQ(detail(in), QString::fromUtf8(text)) << connected;
    }
    in.armedProjectName.reset();
    // A missing armed project still keeps the isolate marks, around an empty name.
    EXPECT_EQ(headline(in), QStringLiteral("Listening — \u2068\u2069"));

    in = at(ImportPhase::copying("A.JPG"));
    in.progress.deviceName.reset();
    in.armedProjectName.reset();
    // With neither a device name nor a project, the copying detail falls back to "card" and "the
    // archive".
    EXPECT_EQ(detail(in), "Copying from card to the archive");

    in = at(ImportPhase::awaitingInput("CARD"));
    in.inputLabels = QStringList {};
    // An empty label list falls back to the generic prompt; otherwise every label is isolated and
    // the labels are joined with ", ".
    EXPECT_EQ(detail(in), "Answer to start the copy");
    in.inputLabels = QStringList { "Client", "Shoot" };
    EXPECT_EQ(detail(in), QStringLiteral("Fill in \u2068Client\u2069, \u2068Shoot\u2069 to start the copy"));

    in = at(ImportPhase::scanning("CARD"));
    in.progress.scannedFiles = 12;
    in.progress.scannedBytes = 3'000'000;
    // The scanning detail is exactly progress.scanningLabel(); only its file-count prefix is fixed
    // here, and the byte part is left to that label's own formatting.
    EXPECT_EQ(detail(in), *in.progress.scanningLabel());
    EXPECT_TRUE(detail(in).startsWith("12 files found · "));

    in = at(ImportPhase::awaitingDuplicateElsewhere("CARD", "B.JPG"));
    in.elsewhereProjectName = QStringLiteral("Portraits");
    // A known other project replaces the words "another project" with its isolated name.
    EXPECT_TRUE(detail(in).endsWith(QStringLiteral("it seems to already be in \u2068Portraits\u2069")));

    in = at(ImportPhase::completed("CARD"));
    in.progress.processedFiles = 40;
    EXPECT_EQ(detail(in), "40 files checked");
    in.progress.skippedFiles = 3;
    // The duplicates part is added only once skippedFiles is nonzero: 40 processed and 3 skipped
    // gives "40 files checked · 3 duplicates skipped".
    EXPECT_EQ(detail(in), "40 files checked · 3 duplicates skipped");
}

// The accent is chosen in this order: completed gives success, failed gives danger, a pause gives
// textTertiary, then the armed project's hex, then QColor(0xFF, 0x4F, 0xA3) for a project with an
// empty hex, and amber when no project is armed.
TEST(StatusStripAccent, FinalPhasesThenTheArmedProject)
{
    EXPECT_EQ(accent(at(ImportPhase::completed("C"))), ThemePalette::success());
    EXPECT_EQ(accent(at(ImportPhase::failed("x"))), ThemePalette::danger());
    EXPECT_EQ(accent(at(ImportPhase::idle(), true)), ThemePalette::textTertiary());
    EXPECT_EQ(accent(at(ImportPhase::listening())), QColor(0x3A, 0xA0, 0xFF));
    Input in = at(ImportPhase::copying("A"));
    in.armedAccentHex.clear();
    EXPECT_EQ(accent(in), QColor(0xFF, 0x4F, 0xA3));
    in.armedProjectName.reset();
    EXPECT_EQ(accent(in), ThemePalette::amber());
}

// The badge follows only the phase, and a pause does not change it. A cascade overrides every
// phase with the stack symbol.
TEST(StatusStripBadge, PhaseSymbolsWithTheCascadeOverride)
{
    const std::pair<ImportPhase, const char*> rows[] = {
        { ImportPhase::idle(), "circle.dashed" },
        { ImportPhase::listening(), "dot.radiowaves.left.and.right" },
        { ImportPhase::awaitingInput("C"), "keyboard" },
        { ImportPhase::scanning("C"), "magnifyingglass" },
        { ImportPhase::copying("f"), "arrow.down.circle" },
        { ImportPhase::verifying("f"), "arrow.down.circle" },
        { ImportPhase::awaitingDuplicateElsewhere("C", "f"), "exclamationmark.triangle" },
        { ImportPhase::completed("C"), "checkmark.circle.fill" },
        { ImportPhase::failed("m"), "exclamationmark.triangle.fill" },
    };
    for (const auto& [phase, symbol] : rows) {
        EXPECT_EQ(badgeSymbolName(at(phase, true).progress), symbol);
        EXPECT_EQ(badgeSymbolName(at(phase, false, true).progress), "square.stack.3d.up.fill");
    }
    // Idle while still cascading: eyebrow "Idle", badge of the cascade; the mascot follows the phase.
    const View idle = present(at(ImportPhase::idle(), false, true));
    EXPECT_EQ(idle.eyebrow, "IDLE");
    EXPECT_EQ(idle.badgeSymbol, "square.stack.3d.up.fill");
    // The mascot follows the phase even when the strip is both paused and cascading.
    EXPECT_EQ(present(at(ImportPhase::verifying("f"), true, true)).mascot, MascotState::workingOnFile);
}

// Each ejection status maps to a fixed symbol, label and colour; stillInUse and volumeInternal
// share one "Not ejected" warning chip.
TEST(StatusStripEjection, ChipTableAndItsTooltips)
{
    struct Row {
        EjectionStatus status;
        const char* symbol;
        const char* label;
        QColor color;
    };
    const Row rows[] = {
        { EjectionStatus::pending(), "eject", "Ejecting…", ThemePalette::textTertiary() },
        { EjectionStatus::done(), "eject.fill", "Ejected", ThemePalette::success() },
        { EjectionStatus::refused(EjectionFailureReason::cancelledByUser), "xmark.circle", "Cancelled", ThemePalette::textTertiary() },
        { EjectionStatus::refused(EjectionFailureReason::stillInUse), "exclamationmark.triangle.fill", "Not ejected", ThemePalette::warning() },
        { EjectionStatus::refused(EjectionFailureReason::volumeInternal), "exclamationmark.triangle.fill", "Not ejected", ThemePalette::warning() },
    };
    for (const Row& row : rows) {
        Input in = at(ImportPhase::listening());
        in.progress.ejection = row.status;
        const auto chip = ejectionChip(in.progress);
        ASSERT_TRUE(chip);
        EXPECT_EQ(chip->symbol, row.symbol);
        EXPECT_EQ(chip->text, QString::fromUtf8(row.label));
        EXPECT_EQ(chip->color, row.color);
        if (row.status.kind == EjectionStatus::Kind::refused) {
            // A refused chip's tooltip is the same sentence ejectionDetail() gives, so the chip
            // and the detail read alike.
            EXPECT_EQ(chip->tooltip, *ejectionDetail(row.status));
        }
    }
    Input in = at(ImportPhase::listening());
    in.progress.ejection = EjectionStatus::pending();
    EXPECT_EQ(ejectionChip(in.progress)->tooltip, "Ejecting, wait before pulling it out…");
    in.progress.ejection = EjectionStatus::done();
    EXPECT_EQ(ejectionChip(in.progress)->tooltip, "The card has been ejected: you can remove it.");
    // Once completed the banner shows the ejection instead.
    in = at(ImportPhase::completed("C"));
    in.progress.ejection = EjectionStatus::pending();
    // Once the phase is completed, the chip is withheld even with a pending ejection, and
    // showsBanner is true instead.
    EXPECT_FALSE(ejectionChip(in.progress));
    EXPECT_TRUE(present(in).showsBanner);
    in.progress.ejection.reset();
    // Without any ejection status there is no chip at all.
    EXPECT_FALSE(ejectionChip(at(ImportPhase::listening()).progress));
}

TEST(EjectionDetail, ExplainsOnlyRefusalsInLinuxWords)
{
    // Only refusals get an explanation; pending and done return an empty optional.
    EXPECT_FALSE(ejectionDetail(EjectionStatus::pending()));
    EXPECT_FALSE(ejectionDetail(EjectionStatus::done()));
    EXPECT_EQ(*ejectionDetail(EjectionStatus::refused(EjectionFailureReason::stillInUse)),
              "Another app — the file manager or search indexing, most often — still has it open. "
              "Corvane will keep retrying on its own for a bit.");
    EXPECT_EQ(*ejectionDetail(EjectionStatus::refused(EjectionFailureReason::volumeNotFound)),
              "The volume was already gone by the time the eject ran.");
    EXPECT_EQ(*ejectionDetail(EjectionStatus::refused(EjectionFailureReason::volumeInternal)),
              "This is an internal disk: Corvane never ejects those.");
    EXPECT_EQ(*ejectionDetail(EjectionStatus::refused(EjectionFailureReason::monitoringInactive)),
              "Device monitoring wasn't active when the eject was requested.");
    // Indexing is never switched off here, so nothing claims it is back on.
    EXPECT_EQ(*ejectionDetail(EjectionStatus::refused(EjectionFailureReason::cancelledByUser)),
              "You stopped waiting for the eject.");
}

// The button rules are tried in order: a paused cascade with an armed project, then working
// phases, then an armed project, then nothing.
TEST(StatusStripButtons, TheFourCasesInOrder)
{
    // 1. A paused secondary copy of an armed project.
    Input in = at(ImportPhase::copying("A"), true, true);
    ASSERT_EQ(buttons(in).size(), 1);
    // A paused cascade gives exactly one button, Resume, wired to resumeCascade rather than
    // resumeDevice.
    EXPECT_EQ(buttons(in)[0], (Button { "Resume", "secondary", Action::resumeCascade }));
    // ...without an armed project falls through: working gives Pause, else nothing.
    in.armedProjectName.reset();
    // With no armed project, the paused cascade falls through to the working rule, because copying
    // still counts as working.
    EXPECT_EQ(buttons(in)[0].action, Action::pause);
    in = at(ImportPhase::listening(), true);
    in.armedProjectName.reset();
    EXPECT_TRUE(buttons(in).isEmpty());
    // 2. Working.
    for (const ImportPhase& phase : { ImportPhase::scanning("C"), ImportPhase::copying("f"), ImportPhase::verifying("f") })
        EXPECT_EQ(buttons(at(phase)), (QList<Button> { { "Pause", "secondary", Action::pause } }));
    // 3. Armed: Resume of the stopped card when there is one, then Stop listening, which alone
    // ends what the user set going with no way back in its place.
    in = at(ImportPhase::listening());
    // While listening, Stop listening is the only button until a resumable device exists; then
    // Resume comes first.
    EXPECT_EQ(buttons(in), (QList<Button> { { "Stop listening", "secondary", Action::stopListening, true } }));
    in.hasResumableDevice = true;
    EXPECT_EQ(buttons(in), (QList<Button> { { "Resume", "secondary", Action::resumeDevice },
                                            { "Stop listening", "secondary", Action::stopListening, true } }));
    // 4. Nothing armed, nothing working.
    in = at(ImportPhase::completed("C"));
    in.armedProjectName.reset();
    EXPECT_TRUE(buttons(in).isEmpty());

    // Pause marks the cascade as paused only while the progress is cascading.
    EXPECT_TRUE(pauseMarksCascadePaused(at(ImportPhase::copying("f"), false, true).progress));
    EXPECT_FALSE(pauseMarksCascadePaused(at(ImportPhase::copying("f")).progress));
}

TEST(StatusStripCard, ProgressPercentBorderAndCountdownOnlyWhereTheyBelong)
{
    Input in = at(ImportPhase::copying("A"));
    in.progress.totalBytes = 200;
    in.progress.completedBytes = 75;
    View v = present(in);
    // 75 of 200 bytes is 0.375, which the percent text rounds to "38%".
    EXPECT_EQ(v.percent, QString("38%"));
    EXPECT_TRUE(v.showsProgress);
    EXPECT_DOUBLE_EQ(v.fraction, 0.375);
    // A border opacity of 0.45 goes with a shown progress bar, and 0.15 goes with no progress.
    EXPECT_DOUBLE_EQ(v.borderOpacity, 0.45);
    // The countdown is refused while copying but allowed for a paused listening strip.
    EXPECT_FALSE(v.allowsCountdown);

    // A paused secondary copy: progress but no percentage, strong border.
    v = present(at(ImportPhase::listening(), true, false));
    // The paused strip shows progress with no percentage text.
    EXPECT_FALSE(v.percent);
    EXPECT_TRUE(v.showsProgress);
    EXPECT_DOUBLE_EQ(v.borderOpacity, 0.45);
    EXPECT_TRUE(v.allowsCountdown);

    v = present(at(ImportPhase::listening()));
    EXPECT_FALSE(v.showsProgress);
    EXPECT_DOUBLE_EQ(v.borderOpacity, 0.15);
    EXPECT_FALSE(v.showsBanner);
}

TEST(Countdown, RoundsAndShowsOnlyTheLastFiveMinutes)
{
    // 299.6 seconds round to 300 and show as "5:00".
    EXPECT_EQ(Countdown::text(299.6), QString("5:00"));
    EXPECT_EQ(Countdown::text(300), QString("5:00"));
    // 300.4 would round to 300 yet shows nothing, so the five-minute limit is applied to the raw
    // seconds before rounding.
    EXPECT_FALSE(Countdown::text(300.4));
    EXPECT_EQ(Countdown::text(61.2), QString("1:01"));
    // Any positive time shows, even one that rounds to "0:00"; zero and negative times show
    // nothing.
    EXPECT_EQ(Countdown::text(0.4), QString("0:00"));
    EXPECT_FALSE(Countdown::text(0));
    EXPECT_FALSE(Countdown::text(-3));
    // format() rounds half up: 59.5 seconds become 60 and read "1:00".
    EXPECT_EQ(Countdown::format(59.5), "1:00");
}

// Only an error's sentence wraps, in the strip and in a lane's card; a file or card name keeps
// one line, losing its middle when it is long.
TEST(StatusStripCard, OnlyAnErrorHeadlineWraps)
{
    // Only the unpaused failure wraps; a paused failure's headline becomes "Paused" and keeps one
    // line.
    const struct {
        ImportPhase phase;
        bool paused;
        bool wraps;
    } rows[] = {
        { ImportPhase::failed("Another Corvane import is writing into the project \"Movie4\". Try again when it has finished."), false, true },
        { ImportPhase::failed("Disk full"), true, false },
        { ImportPhase::copying("A_VERY_LONG_FILE_NAME_0001.MOV"), false, false },
        { ImportPhase::scanning("EOS_DIGITAL"), false, false },
        { ImportPhase::completed("EOS_DIGITAL"), false, false },
        { ImportPhase::listening(), false, false },
    };
    for (const auto& row : rows) {
        EXPECT_EQ(present(at(row.phase, row.paused)).headlineWraps, row.wraps) << row.phase.text.toStdString();
        // The lane card takes the unpaused progress plus the pause flag on its own, and must agree
        // with the strip row by row.
        EXPECT_EQ(LaneCardPresenter::present({ at(row.phase).progress, row.paused }).headlineWraps, row.wraps) << row.phase.text.toStdString();
    }
}
