/*
 * Pins the behaviour of the import's progress value and its helpers through table-driven cases. A
 * progress value comes from fresh or from progressWith, its figures are then set directly, and its
 * derived views (fraction, labels, remaining bytes and seconds) are checked. ThroughputEstimator
 * is fed byte counts at times offset from t0, and applyEstimate passes its rate into a progress
 * value. RemainingTime, ImportError, ImportPhase and onlyFiguresDifferFrom are checked on their
 * own against exact texts, classifications and equalities.
 */
#include "services/copy/CancellationError.h"
#include "services/copy/ImportError.h"
#include "services/copy/ImportOutcome.h"
#include "services/copy/ImportProgress.h"
#include "services/copy/IntegrityVerifier.h"
#include "services/copy/RemainingTime.h"
#include "services/copy/SystemError.h"
#include "services/copy/ThroughputEstimator.h"

#include <QUnhandledException>
#include <cerrno>
#include <cmath>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <limits>

namespace {

// The five figures that progressWith overwrites; their order matches the brace-initialised rows of
// the tables below, so reordering the fields reshuffles every case.
struct Figures {
    qint64 totalBytes = 0;
    int totalFiles = 0;
    int processedFiles = 0;
    qint64 completedBytes = 0;
    qint64 currentFileBytes = 0;
};

// A progress value mid-copy of one named file on one named card, so only the given figures vary
// between cases.
ImportProgress progressWith(const Figures& f)
{
    ImportProgress p = ImportProgress::fresh(ImportPhase::copying("IMG_0001.CR3"), QString("EOS_DIGITAL"));
    p.totalBytes = f.totalBytes;
    p.totalFiles = f.totalFiles;
    p.processedFiles = f.processedFiles;
    p.completedBytes = f.completedBytes;
    p.currentFileBytes = f.currentFileBytes;
    return p;
}

// A fixed instant; at() offsets it so that estimator samples are spaced by exact milliseconds.
const QDateTime t0 = QDateTime::fromString("2024-05-01T10:00:00.000Z", Qt::ISODateWithMs);

QDateTime at(int milliseconds)
{
    return t0.addMSecs(milliseconds);
}

} // namespace

TEST(ImportProgress, FreshValueShowsNothingYet)
{
    // Passing t0 sets startedAt; with no bytes known the fraction is 0, the percent reads 0% and
    // every optional label is absent.
    const ImportProgress p = ImportProgress::fresh(ImportPhase::scanning("CARD"), QString("CARD"), t0);
    EXPECT_EQ(p.phase, ImportPhase::scanning("CARD"));
    EXPECT_EQ(p.deviceName, "CARD");
    EXPECT_EQ(p.startedAt, t0);
    EXPECT_EQ(p.fraction(), 0);
    EXPECT_EQ(p.percentLabel(), "0%");
    EXPECT_FALSE(p.byteLabel());
    EXPECT_FALSE(p.scanningLabel());
    EXPECT_FALSE(p.speedLabel());
    EXPECT_EQ(p.remainingBytes(), 0);
    EXPECT_FALSE(p.ejection);
    EXPECT_FALSE(p.isCascading);
}

TEST(ImportProgress, FractionPercentAndByteLabel)
{
    // When totalBytes is zero the fraction comes from files: 4 of 8 gives 0.5, with no byte label.
    // Otherwise completedBytes plus currentFileBytes count: 90 plus 30 of 100 is capped at 1.0 and
    // reads 100 bytes of 100; 300 plus 75 of 1000 gives 0.375, rounded to 38%, while 374 gives
    // 37%; 1.5 GB plus 234 MB of 4 GB gives 0.4335 and reads 1.73 GB. One byte in total with no
    // files still gets a byte label.
    const struct {
        Figures figures;
        double fraction;
        QString percent;
        std::optional<QString> bytes;
    } cases[] = {
        { { 0, 8, 4, 0, 0 }, 0.5, "50%", std::nullopt },
        { { 0, 3, 1, 0, 0 }, 1.0 / 3, "33%", std::nullopt },
        { { 100, 2, 1, 90, 30 }, 1.0, "100%", "100 bytes of 100 bytes" },
        { { 1000, 4, 1, 374, 0 }, 0.374, "37%", "374 bytes of 1 kB" },
        { { 1000, 4, 1, 300, 75 }, 0.375, "38%", "375 bytes of 1 kB" },
        { { 4000000000, 10, 5, 1500000000, 234000000 }, 0.4335, "43%", "1.73 GB of 4 GB" },
        { { 1, 0, 0, 0, 0 }, 0, "0%", "Zero kB of 1 byte" },
    };
    for (const auto& c : cases) {
        const ImportProgress p = progressWith(c.figures);
        EXPECT_DOUBLE_EQ(p.fraction(), c.fraction) << c.percent.toStdString();
        EXPECT_EQ(p.percentLabel(), c.percent);
        EXPECT_EQ(p.byteLabel(), c.bytes);
    }
}

TEST(ImportProgress, ScanningAndSpeedLabels)
{
    // A default progress; scannedFiles and scannedBytes alone drive the scanning label, which
    // joins the file count and a decimal size with a middle dot.
    ImportProgress p;
    p.scannedFiles = 1;
    p.scannedBytes = 1;
    EXPECT_EQ(p.scanningLabel(), QString::fromUtf8("1 files found \u00B7 1 byte"));
    p.scannedFiles = 1240;
    p.scannedBytes = 34500000;
    EXPECT_EQ(p.scanningLabel(), QString::fromUtf8("1240 files found \u00B7 34.5 MB"));

    // Missing, zero, negative or NaN rates give no label; any positive rate gets one, even below
    // one byte, which reads Zero kB/s; 999.99 reads 999 bytes/s and 123456789 reads 123.5 MB/s.
    const struct {
        std::optional<double> speed;
        std::optional<QString> label;
    } speeds[] = {
        { std::nullopt, std::nullopt },
        { 0.0, std::nullopt },
        { -5.0, std::nullopt },
        { std::nan(""), std::nullopt },
        { 0.9, "Zero kB/s" },
        { 999.99, "999 bytes/s" },
        { 2000000.9, "2 MB/s" },
        { 123456789.0, "123.5 MB/s" },
    };
    for (const auto& s : speeds) {
        p.bytesPerSecond = s.speed;
        EXPECT_EQ(p.speedLabel(), s.label);
    }
}

TEST(ImportProgress, RemainingBytesExtrapolatesToTheUnseenPart)
{
    // The result is what is left of the bytes planned so far (bytesToCopy minus streamedBytes),
    // plus the unscanned bytes scaled by the copy ratio seen so far: 50 + 100/250 × 750 = 350.
    // With everything scanned nothing is added; with nothing scanned there is no ratio and only
    // the 50 remains; streaming past the plan clamps to 0.
    const struct {
        qint64 total, scanned, toCopy, streamed, remaining;
    } cases[] = {
        { 1000, 250, 100, 50, 350 },
        { 1000, 1000, 100, 50, 50 },
        { 1000, 0, 100, 50, 50 },
        { 1000, 300, 100, 0, 333 }, // 100 + trunc(100 / 300 * 700)
        { 1000, 1000, 100, 150, 0 },
    };
    for (const auto& c : cases) {
        ImportProgress p;
        p.totalBytes = c.total;
        p.scannedBytes = c.scanned;
        p.bytesToCopy = c.toCopy;
        p.streamedBytes = c.streamed;
        EXPECT_EQ(p.remainingBytes(), c.remaining) << c.total << " " << c.scanned << " " << c.toCopy;
    }
}

TEST(ThroughputEstimator, SamplesSmoothingAndReset)
{
    ThroughputEstimator e;
    EXPECT_FALSE(e.record(0, at(0)));
    EXPECT_FALSE(e.record(400000, at(300))); // too soon: ignored, the first sample stays
    EXPECT_EQ(e.lastSample->first, 0);
    EXPECT_FALSE(e.bytesPerSecond);

    // Half a second after the first sample, 1,000,000 bytes gives the first rate, 2,000,000
    // bytes/s, taken unsmoothed; record returns true only when it produced a rate.
    EXPECT_TRUE(e.record(1000000, at(500)));
    EXPECT_DOUBLE_EQ(*e.bytesPerSecond, 2000000);
    EXPECT_EQ(e.sampleCount, 1);
    EXPECT_TRUE(e.record(2000000, at(1000)));
    EXPECT_DOUBLE_EQ(*e.bytesPerSecond, 2000000);

    // No new bytes pulls the estimate down by the smoothing weight.
    EXPECT_TRUE(e.record(2000000, at(1500)));
    // The new rate of 0 moves the estimate 18% of the way toward it: 2,000,000 − 360,000 =
    // 1,640,000.
    EXPECT_DOUBLE_EQ(*e.bytesPerSecond, 2000000 - 0.18 * 2000000);
    EXPECT_EQ(e.sampleCount, 3);

    // A count that went backwards clears everything; the next rate is taken as it is.
    EXPECT_FALSE(e.record(500, at(2000)));
    EXPECT_FALSE(e.bytesPerSecond);
    EXPECT_EQ(e.sampleCount, 0);
    // 300,000 bytes over 500 ms after the reset base sample of 500 bytes gives 600,000 bytes/s.
    EXPECT_TRUE(e.record(300500, at(2500)));
    EXPECT_DOUBLE_EQ(*e.bytesPerSecond, 600000);

    // A clock that stepped back is ignored.
    EXPECT_FALSE(e.record(900000, at(2400)));
    EXPECT_EQ(e.lastSample->first, 300500);

    e.reset();
    EXPECT_EQ(e, ThroughputEstimator());
}

TEST(ImportProgress, RemainingSecondsFollowTheEstimateFromTheSecondSample)
{
    ImportProgress p;
    p.totalBytes = p.scannedBytes = 10000000;
    p.bytesToCopy = 10000000;
    ThroughputEstimator e;
    e.record(0, at(0));

    p.streamedBytes = 1000000;
    ASSERT_TRUE(e.record(p.streamedBytes, at(500)));
    p.applyEstimate(e);
    EXPECT_EQ(p.bytesPerSecond, 2000000);
    // The first rate fills bytesPerSecond but not remainingSeconds; the time left appears only
    // from the second estimate.
    EXPECT_FALSE(p.remainingSeconds);

    p.streamedBytes = 2000000;
    ASSERT_TRUE(e.record(p.streamedBytes, at(1000)));
    p.applyEstimate(e);
    // 10,000,000 − 2,000,000 = 8,000,000 bytes left at a steady 2,000,000 bytes/s gives 4 s.
    EXPECT_EQ(p.remainingSeconds, 4.0);

    p.streamedBytes = 10000000;
    ASSERT_TRUE(e.record(p.streamedBytes, at(1500)));
    p.applyEstimate(e);
    EXPECT_EQ(p.remainingSeconds, 0.0);

    // A rate of zero gives no remaining time.
    ThroughputEstimator idle;
    idle.record(0, at(0));
    idle.record(0, at(500));
    idle.record(0, at(1000));
    // The first rate of the idle estimator is 0, taken raw, so bytesPerSecond is 0.0 rather than
    // empty.
    p.applyEstimate(idle);
    EXPECT_EQ(p.bytesPerSecond, 0.0);
    EXPECT_FALSE(p.remainingSeconds);
}

TEST(RemainingTime, Wording)
{
    const double inf = std::numeric_limits<double>::infinity();
    // Zero, negative and non-finite inputs read almost done. Below 10 s the count is rounded but
    // is at least 1 (0.2 → 1, 1.5 → 2, 9.6 → 10). Up to 57 s it is rounded down to fives. From 58
    // s it is in rounded minutes (89 → 1, 90 → 2). From 3600 s it is in hours, with minutes only
    // when they are not zero (7500 → 2 h 5 min, 7190 → 2 h). Above 86400 s it is more than a day.
    const struct {
        double seconds;
        const char* text;
    } cases[] = {
        { 0, "almost done" }, { -3, "almost done" }, { inf, "almost done" }, { -inf, "almost done" },
        { std::nan(""), "almost done" }, { 0.2, "1 second" }, { 1.4, "1 second" }, { 1.5, "2 seconds" },
        { 7.2, "7 seconds" }, { 9.6, "10 seconds" }, { 12, "about 10 seconds" }, { 26, "about 25 seconds" },
        { 57, "about 55 seconds" }, { 58, "about 1 minute" }, { 89, "about 1 minute" }, { 90, "about 2 minutes" },
        { 3569, "about 59 minutes" }, { 3599, "about 60 minutes" }, { 3600, "about 1 h" },
        { 7190, "about 2 h" }, { 7500, "about 2 h 5 min" }, { 5400, "about 1 h 30 min" },
        { 86400, "about 24 h" }, { 86401, "more than a day" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(RemainingTime::formatted(c.seconds), QString::fromUtf8(c.text)) << c.seconds;
}

// Each message is checked twice, from errorDescription and through userMessage on the error
// wrapped as an exception_ptr, so both paths must give the same text.
TEST(ImportError, Messages)
{
    const struct {
        ImportError error;
        QString message;
    } cases[] = {
        { ImportError::volumeNotMounted("EOS_DIGITAL"), "The volume EOS_DIGITAL is no longer connected." },
        { ImportError::destinationUnreachable("/mnt/archive"), "The destination folder can't be reached: /mnt/archive" },
        { ImportError::destinationNotWritable("/mnt/archive"), "No permission to write in /mnt/archive" },
        { ImportError::destinationDiskChanged("/home/alice/arch-disk/Photos"),
          "The destination folder is on another disk than the one the project archived to: /home/alice/arch-disk/Photos. Mount that disk "
          "there, or choose the folder again in the project to archive on this disk." },
        { ImportError::destinationFull(0), "The destination ran out of space during the import: Zero kB left." },
        { ImportError::destinationFull(1234567890), "The destination ran out of space during the import: 1.23 GB left." },
        { ImportError::deviceIgnored("SD"), "SD is in the list of devices to ignore." },
        { ImportError::deviceNotAllowed("SD", "Wedding"), "SD is not among the devices allowed by the project Wedding." },
        // The process holding the project, as far as it can be told: unknown, importing, or
        // ended and held by a disk that does not answer.
        { ImportError::projectBusy("Trip"), "Another Corvane import is writing into the project \"Trip\". Try again when it has finished." },
        { ImportError::projectBusy("Trip", 4242),
          "Another Corvane import is writing into the project \"Trip\" (process id 4242). Try again when it has finished." },
        { ImportError::projectBusy("Trip", 4242, true),
          "An earlier Corvane import into the project \"Trip\" has ended, but its process (process id 4242) still waits for a disk that "
          "does not answer, and holds the project until that disk answers. Try again then." },
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.error.errorDescription(), c.message);
        EXPECT_EQ(DescribedError::userMessage(std::make_exception_ptr(c.error)), c.message);
    }
    // Errors of the same case with different arguments, and different cases with the same path,
    // must not compare equal.
    EXPECT_NE(ImportError::deviceNotAllowed("SD", "A"), ImportError::deviceNotAllowed("SD", "B"));
    EXPECT_NE(ImportError::destinationUnreachable("/a"), ImportError::destinationNotWritable("/a"));
    EXPECT_NE(ImportError::destinationUnreachable("/a"), ImportError::destinationDiskChanged("/a"));
}

TEST(ImportError, IsOutOfSpace)
{
    // ENOSPC counts as out of space whether it comes from SystemError, from std::system_error in
    // the generic or system category, or from filesystem_error, and also inside a
    // QUnhandledException. The same code in the iostream category, other errors, cancellation and
    // an empty pointer do not count.
    const struct {
        std::exception_ptr error;
        bool full;
        const char* what;
    } cases[] = {
        { std::make_exception_ptr(SystemError(ENOSPC, "Couldn't write", "/a")), true, "system error 28" },
        { std::make_exception_ptr(SystemError(EIO, "Couldn't write", "/a")), false, "system error EIO" },
        { std::make_exception_ptr(std::system_error(ENOSPC, std::generic_category())), true, "generic 28" },
        { std::make_exception_ptr(std::system_error(ENOSPC, std::system_category())), true, "system 28" },
        { std::make_exception_ptr(std::filesystem::filesystem_error("copy", std::error_code(ENOSPC, std::generic_category()))),
          true, "filesystem 28" },
        { std::make_exception_ptr(std::system_error(28, std::iostream_category())), false, "other domain, code 28" },
        { std::make_exception_ptr(IntegrityVerifier::VerificationError::sizeMismatch(28, 0)), false, "verification" },
        { std::make_exception_ptr(CancellationError()), false, "cancellation" },
        { std::make_exception_ptr(QUnhandledException(std::make_exception_ptr(SystemError(ENOSPC, "w", "/a")))), true,
          "wrapped by a thread pool" },
        { std::exception_ptr(), false, "no error" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(ImportError::isOutOfSpace(c.error), c.full) << c.what;
}

TEST(ImportPhase, EqualityComparesTheCaseAndItsTexts)
{
    // Phases are equal only when both the case and its texts match; the default phase equals idle.
    EXPECT_EQ(ImportPhase::copying("A.JPG"), ImportPhase::copying("A.JPG"));
    EXPECT_NE(ImportPhase::copying("A.JPG"), ImportPhase::verifying("A.JPG"));
    EXPECT_NE(ImportPhase::awaitingDuplicateElsewhere("SD", "A.JPG"), ImportPhase::awaitingDuplicateElsewhere("SD", "B.JPG"));
    EXPECT_EQ(ImportPhase(), ImportPhase::idle());
    EXPECT_NE(ImportPhase::idle(), ImportPhase::listening());
}

// Counters, rates, the planned bytes and moving between copying and verifying files count as
// figures only. An end, a failure, a question, cascading, ejection, another device, new totals or
// another start do not.
TEST(ImportProgress, OnlyTheFiguresOfStreamingFilesMayReachTheViewsLate)
{
    // Designated initialisers leave currentFileBytes at 0: a third of 9000 bytes done, one file of
    // three processed.
    const ImportProgress shown = progressWith({ .totalBytes = 9000, .totalFiles = 3, .processedFiles = 1, .completedBytes = 3000 });
    struct Case {
        const char* what;
        std::function<void(ImportProgress&)> change;
        bool onlyFigures;
    };
    const Case cases[] = {
        { "nothing", [](ImportProgress&) {}, true },
        { "bytes of the file", [](ImportProgress& p) { p.currentFileBytes += 100; p.streamedBytes += 100; }, true },
        { "a file counted", [](ImportProgress& p) { p.processedFiles += 1; p.copiedFiles += 1; p.completedBytes += 3000; }, true },
        { "a file failed", [](ImportProgress& p) { p.processedFiles += 1; p.failedFiles += 1; }, true },
        { "an estimate", [](ImportProgress& p) { p.bytesPerSecond = 1e6; p.remainingSeconds = 6; }, true },
        // Each file is planned as the run reaches it: that happens once a file.
        { "the next file planned", [](ImportProgress& p) { p.bytesToCopy += 3000; }, true },
        { "a file found archived", [](ImportProgress& p) { p.bytesToCopy -= 3000; p.skippedFiles += 1; p.processedFiles += 1; }, true },
        { "the next file", [](ImportProgress& p) { p.phase = ImportPhase::copying("IMG_0002.CR3"); }, true },
        { "its verification", [](ImportProgress& p) { p.phase = ImportPhase::verifying("IMG_0001.CR3"); }, true },
        { "the end", [](ImportProgress& p) { p.phase = ImportPhase::completed("EOS_DIGITAL"); }, false },
        { "a failure", [](ImportProgress& p) { p.phase = ImportPhase::failed("gone"); }, false },
        { "a question", [](ImportProgress& p) { p.phase = ImportPhase::awaitingDuplicateElsewhere("EOS_DIGITAL", "IMG_0002.CR3"); }, false },
        { "the copy to the backups", [](ImportProgress& p) { p.isCascading = true; }, false },
        { "an ejection", [](ImportProgress& p) { p.ejection = EjectionStatus::pending(); }, false },
        { "another card", [](ImportProgress& p) { p.deviceName = QString("SD"); }, false },
        { "the card's size", [](ImportProgress& p) { p.totalFiles = 4; p.totalBytes = 12000; }, false },
        { "another start", [](ImportProgress& p) { p.startedAt = t0; }, false },
    };
    for (const Case& c : cases) {
        ImportProgress now = shown;
        c.change(now);
        EXPECT_EQ(now.onlyFiguresDifferFrom(shown), c.onlyFigures) << c.what;
    }
    // Scanning names the card, not a file: its figures only move on.
    ImportProgress scanning = ImportProgress::fresh(ImportPhase::scanning("EOS_DIGITAL"), QString("EOS_DIGITAL"));
    ImportProgress found = scanning;
    found.scannedFiles = 40;
    EXPECT_TRUE(found.onlyFiguresDifferFrom(scanning));
    found.phase = ImportPhase::copying("IMG_0001.CR3");
    // Moving from scanning to a copying phase is a change, not a figure.
    EXPECT_FALSE(found.onlyFiguresDifferFrom(scanning));
}
