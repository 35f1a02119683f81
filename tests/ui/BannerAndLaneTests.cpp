/*
 * Checks the presenters that turn an ImportProgress into what the window shows: the metrics row's
 * chips, the banner's headline, summary and seal, the card ejection line, and the lane card's
 * texts and controls. Each test builds progress with progressAt, sets the counters it needs, and
 * compares the presenter's output with literal texts, symbols and ThemePalette colours; texts
 * flattens chips so that one list comparison checks symbols and texts together.
 */
#include "ui/presenters/BannerPresenter.h"
#include "ui/presenters/EjectionDetail.h"
#include "ui/presenters/LaneCardPresenter.h"
#include "ui/presenters/MetricsRowPresenter.h"
#include "ui/presenters/ThemePalette.h"

#include "services/copy/RemainingTime.h"
#include "utilities/ByteCount.h"

#include <gtest/gtest.h>

namespace {

ImportProgress progressAt(const ImportPhase& phase)
{
    // A fixed volume name, so only the phase and the counters each test sets differ.
    return ImportProgress::fresh(phase, QStringLiteral("EOS_DIGITAL"));
}

QStringList texts(const QList<StatusChip>& chips)
{
    QStringList list;
    for (const StatusChip& chip : chips)
        list.append(chip.symbol + "|" + chip.text);
    return list;
}

} // namespace

TEST(MetricsRow, NothingCountedShowsOnlyTheFileChip)
{
    const auto row = MetricsRowPresenter::present(progressAt(ImportPhase::copying("A")));
    // With every counter at zero only the processed/total chip shows, reading "0 / 0" in the
    // secondary text colour.
    EXPECT_EQ(texts(row.leading), QStringList { "photo.stack|0 / 0" });
    EXPECT_EQ(row.leading[0].color, ThemePalette::textSecondary());
    EXPECT_FALSE(row.byteLabel);
    EXPECT_TRUE(row.trailing.isEmpty());
}

TEST(MetricsRow, EveryPartInOrderWithItsColour)
{
    ImportProgress p = progressAt(ImportPhase::verifying("A"));
    p.processedFiles = 7;
    p.totalFiles = 10;
    p.copiedFiles = 5;
    p.skippedFiles = 1;
    p.failedFiles = 1;
    p.totalBytes = 4'000'000;
    p.completedBytes = 1'000'000;
    p.bytesPerSecond = 2'500'000;
    p.remainingSeconds = 42;
    const auto row = MetricsRowPresenter::present(p);
    // Processed over total gives "7 / 10"; copied, duplicates (the skipped count) and errors (the
    // failed count) follow in that order.
    EXPECT_EQ(texts(row.leading), (QStringList { "photo.stack|7 / 10", "checkmark.circle|5 copied", "doc.on.doc|1 duplicates",
                                                 "exclamationmark.triangle.fill|1 errors" }));
    EXPECT_EQ(row.leading[1].color, ThemePalette::success());
    EXPECT_EQ(row.leading[3].color, ThemePalette::danger());
    EXPECT_EQ(row.byteLabel, p.byteLabel());
    // Speed and remaining time trail; the 42 seconds go through RemainingTime::formatted, and the
    // time chip is warning-coloured with a tooltip saying it is an estimate.
    EXPECT_EQ(texts(row.trailing), (QStringList { "speedometer|" + *p.speedLabel(), "hourglass|" + RemainingTime::formatted(42) }));
    EXPECT_EQ(row.trailing[1].color, ThemePalette::warning());
    EXPECT_EQ(row.trailing[1].tooltip, "Estimated from the speed so far");

    // The remaining time goes as soon as the import stops working.
    for (const ImportPhase& phase : { ImportPhase::completed("C"), ImportPhase::listening(), ImportPhase::idle() }) {
        p.phase = phase;
        // With the phase completed, listening or idle, only the speed chip is left.
        EXPECT_EQ(MetricsRowPresenter::present(p).trailing.size(), 1);
    }
}

TEST(BannerText, HeadlinesAndSummaries)
{
    ImportProgress p = progressAt(ImportPhase::completed("C"));
    p.failedFiles = 2;
    // Failures win: the headline counts them and the seal turns to a warning, while the summary
    // still counts the skipped files, here 0.
    EXPECT_EQ(BannerPresenter::headline(p), "Import finished, but 2 files didn't make it");
    EXPECT_EQ(BannerPresenter::summary(p), "0 files were already imported into this project");
    EXPECT_EQ(BannerPresenter::present(p, false).sealSymbol, "exclamationmark.triangle.fill");
    EXPECT_EQ(BannerPresenter::present(p, false).sealColor, ThemePalette::warning());

    p.failedFiles = 0;
    p.skippedFiles = 9;
    // No failures, nothing copied and only skipped files.
    EXPECT_EQ(BannerPresenter::headline(p), "Everything was already archived");
    EXPECT_EQ(BannerPresenter::summary(p), "9 files were already imported into this project");

    p.skippedFiles = 0;
    p.copiedFiles = 4;
    EXPECT_EQ(BannerPresenter::headline(p), "All files were copied and verified");
    EXPECT_EQ(BannerPresenter::summary(p), "4 files · SHA-256 checksum compared with the original, one by one");
    EXPECT_EQ(BannerPresenter::present(p, false).sealSymbol, "checkmark.seal.fill");
    EXPECT_EQ(BannerPresenter::present(p, false).sealColor, ThemePalette::success());

    p.copiedBytes = 5'000'000;
    p.skippedFiles = 2;
    // Copied bytes and skipped files extend the summary: file count, byte size, checksum note,
    // then "2 duplicates skipped" at the end.
    EXPECT_EQ(BannerPresenter::summary(p), "4 files · " + formattedByteCount(5'000'000)
                                               + " · SHA-256 checksum compared with the original, one by one · 2 duplicates skipped");
}

TEST(BannerEjection, LineTableAndTheCancelButton)
{
    // No ejection status gives no line at all.
    EXPECT_FALSE(BannerPresenter::ejectionLine(std::nullopt, true));
    struct Row {
        EjectionStatus status;
        const char* symbol;
        const char* text;
        QColor color;
    };
    // One row per status with its expected symbol, text and colour; the tooltip is checked against
    // ejectionDetail, empty when that has none.
    const Row rows[] = {
        { EjectionStatus::pending(), "eject", "Ejecting, wait before pulling it out…", ThemePalette::textTertiary() },
        { EjectionStatus::done(), "eject.fill", "The card has been ejected: you can remove it.", ThemePalette::success() },
        { EjectionStatus::refused(EjectionFailureReason::cancelledByUser), "xmark.circle",
          "Ejection cancelled: the card is still connected, whenever you're ready to remove it.", ThemePalette::textTertiary() },
        { EjectionStatus::refused(EjectionFailureReason::volumeNotFound), "exclamationmark.triangle.fill",
          "The system wouldn't unmount the volume: eject it from the file manager before pulling it out.", ThemePalette::warning() },
    };
    for (const Row& row : rows) {
        const auto line = BannerPresenter::ejectionLine(row.status, true);
        ASSERT_TRUE(line);
        EXPECT_EQ(line->symbol, row.symbol);
        EXPECT_EQ(line->text, QString::fromUtf8(row.text));
        EXPECT_EQ(line->color, row.color);
        EXPECT_EQ(line->tooltip, ejectionDetail(row.status).value_or(QString()));
        // Cancel shows only while ejection is pending and the caller allows it; passing false
        // hides it for every status.
        EXPECT_EQ(line->showsCancel, row.status.kind == EjectionStatus::Kind::pending);
        EXPECT_FALSE(BannerPresenter::ejectionLine(row.status, false)->showsCancel);
    }
}

namespace {

// One expected lane card: the phase and two flags in, the four texts and the badge out; eyebrows
// are written as read and compared upper-cased.
struct LaneRow {
    ImportPhase phase;
    bool paused;
    bool cascading;
    const char* eyebrow;
    const char* headline;
    const char* detail;
    const char* badge;
};

} // namespace

TEST(LaneCardTexts, TheElevenRows)
{
    // A paused lane reads "Paused" with the pause badge whatever its phase, idle included; a
    // cascading one keeps its phase headline under a "Secondary copy" eyebrow with the stacked
    // badge.
    const LaneRow rows[] = {
        { ImportPhase::copying("A.MOV"), true, true, "Secondary copy", "Paused", "Secondary copy paused — tap Resume to continue", "pause.fill" },
        { ImportPhase::completed("CARD"), false, true, "Secondary copy", "CARD", "Done", "square.stack.3d.up.fill" },
        { ImportPhase::awaitingInput("CARD"), false, false, "Waiting", "CARD", "", "keyboard" },
        { ImportPhase::scanning("CARD"), false, false, "Scanning", "CARD", "Scanning for new files…", "magnifyingglass" },
        { ImportPhase::copying("A.MOV"), false, false, "Copying and validating", "A.MOV", "Copying", "arrow.down.circle" },
        { ImportPhase::verifying("A.MOV"), false, false, "Copying and validating", "A.MOV", "Verifying checksum", "arrow.down.circle" },
        { ImportPhase::awaitingDuplicateElsewhere("CARD", "B.JPG"), false, false, "Waiting", "B.JPG", "Already in another project?",
          "exclamationmark.triangle" },
        { ImportPhase::completed("CARD"), false, false, "Done", "CARD", "Done", "checkmark.circle.fill" },
        { ImportPhase::failed("Disk full"), false, false, "Error", "Disk full", "Stopped", "exclamationmark.triangle.fill" },
        { ImportPhase::idle(), false, false, "", "Stopped", "", "circle.dashed" },
        { ImportPhase::listening(), false, false, "Listening", "Listening", "", "dot.radiowaves.left.and.right" },
        // The cascade keeps the phase's headline and says "Secondary copy" while it copies.
        { ImportPhase::copying("A.MOV"), false, true, "Secondary copy", "A.MOV", "Secondary copy", "square.stack.3d.up.fill" },
        { ImportPhase::verifying("A.MOV"), false, true, "Secondary copy", "A.MOV", "Secondary copy", "square.stack.3d.up.fill" },
        { ImportPhase::idle(), true, false, "Secondary copy", "Paused", "Secondary copy paused — tap Resume to continue", "pause.fill" },
    };
    for (const LaneRow& row : rows) {
        LaneCardPresenter::Input in { progressAt(row.phase), row.paused };
        in.progress.isCascading = row.cascading;
        // The headline labels the failing row; several rows share one, such as "CARD", so the
        // printed values tell them apart.
        SCOPED_TRACE(row.headline);
        const auto view = LaneCardPresenter::present(in);
        EXPECT_EQ(view.eyebrow, QString::fromUtf8(row.eyebrow).toUpper());
        EXPECT_EQ(view.headline, QString::fromUtf8(row.headline));
        EXPECT_EQ(view.detail, QString::fromUtf8(row.detail));
        EXPECT_EQ(view.badgeSymbol, row.badge);
    }
    LaneCardPresenter::Input scanning { progressAt(ImportPhase::scanning("CARD")), false };
    // Once something is scanned, the scanning detail is the progress's scanning label rather than
    // the fixed "Scanning for new files…" of the table.
    scanning.progress.scannedFiles = 3;
    scanning.progress.scannedBytes = 1000;
    EXPECT_EQ(LaneCardPresenter::detail(scanning), *scanning.progress.scanningLabel());
}

TEST(LaneCardControls, ResumeWhilePausedPauseWhileWorkingElseNothing)
{
    using LaneCardPresenter::Control;
    // Paused while idle: Resume, a progress area without a percent, and the stronger 0.45 border.
    LaneCardPresenter::Input in { progressAt(ImportPhase::idle()), true };
    auto view = LaneCardPresenter::present(in);
    EXPECT_EQ(view.control, Control::resume);
    EXPECT_TRUE(view.showsProgress);
    EXPECT_FALSE(view.percent);
    EXPECT_DOUBLE_EQ(view.borderOpacity, 0.45);

    in = { progressAt(ImportPhase::copying("A")), false };
    in.progress.totalFiles = 4;
    // 1 of 4 files processed gives fraction 0.25 and the text "25%".
    in.progress.processedFiles = 1;
    view = LaneCardPresenter::present(in);
    EXPECT_EQ(view.control, Control::pause);
    EXPECT_EQ(view.percent, QString("25%"));
    EXPECT_DOUBLE_EQ(view.fraction, 0.25);

    in = { progressAt(ImportPhase::idle()), false };
    // Idle and not paused: no control, no progress, the fainter 0.15 border and fraction 0.
    view = LaneCardPresenter::present(in);
    EXPECT_EQ(view.control, Control::none);
    EXPECT_FALSE(view.showsProgress);
    EXPECT_DOUBLE_EQ(view.borderOpacity, 0.15);
    EXPECT_DOUBLE_EQ(view.fraction, 0);

    in = { progressAt(ImportPhase::completed("C")), false };
    // A completed import shows the banner instead of the progress, with no control.
    view = LaneCardPresenter::present(in);
    EXPECT_TRUE(view.showsBanner);
    EXPECT_EQ(view.control, Control::none);
    EXPECT_FALSE(view.showsProgress);
}
