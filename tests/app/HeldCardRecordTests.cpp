// A card whose read stops answering in the middle of the card never holds back the records of the
// copies verified before it: whatever the user does meanwhile (nothing, a Stop, a Pause, closing
// the window, a stopping signal to the command line), each of those copies has its completed
// record, with its SHA-256, while the card still holds. Where the user does something, the batch's
// own wait is set longer than the test: the records seen are those that step wrote.

#include "CommandLineSupport.h"
#include "services/engine/EngineFixture.h"

#include "services/copy/IntegrityVerifier.h"
#include "services/copy/VerifiedCopy.h"
#include "services/engine/RunClosing.h"

#include <QProcess>
#include <QScopeGuard>
#include <csignal>
#include <optional>

namespace {

// Photos before the held one: one history batch and some left over.
constexpr int kPhotos = 12;
// An hour, in milliseconds: the batch's timer never sends what a row's step did not.
const QByteArray kLongBatchWait = "3600000";

enum class Action { none, stop, pause, close, sigterm, sigint };

void PrintTo(Action action, std::ostream* out)
{
    switch (action) {
    case Action::none: *out << "Nothing"; break;
    case Action::stop: *out << "Stop"; break;
    case Action::pause: *out << "Pause"; break;
    case Action::close: *out << "WindowClosed"; break;
    case Action::sigterm: *out << "CommandLineSIGTERM"; break;
    case Action::sigint: *out << "CommandLineSIGINT"; break;
    }
}

class HeldCardRecords : public EngineFixture, public ::testing::WithParamInterface<Action> {
protected:
    static QString photoName(int photo) { return QStringLiteral("IMG_%1.JPG").arg(photo, 4, 10, QChar(u'0')); }

    // The final names below `root`, absolute.
    static QStringList publishedBelow(const QString& root)
    {
        QStringList published;
        for (const QString& file : filesUnder(root)) {
            if (!file.endsWith(VerifiedCopy::partialSuffix))
                published << root + u'/' + file;
        }
        return published;
    }

    // The published copies below `root` without a completed record holding their SHA-256.
    static QStringList unrecorded(const QString& database, const QString& root)
    {
        QHash<QString, QString> checksums;
        for (const Row& row : fileRecords(database)) {
            if (row.status == QStringLiteral("completed"))
                checksums.insert(row.destinationPath, row.checksum);
        }
        QStringList missing;
        for (const QString& path : publishedBelow(root)) {
            if (checksums.value(path) != IntegrityVerifier::sha256(path))
                missing << QDir(root).relativeFilePath(path);
        }
        return missing;
    }

    std::optional<HeldFile> held;
    QProcess program;
};

} // namespace

TEST_P(HeldCardRecords, EveryCopyVerifiedBeforeIsRecordedWhileTheCardStillHolds)
{
    const Action action = GetParam();
    const bool commandLine = action == Action::sigterm || action == Action::sigint;
    for (int photo = 1; photo <= kPhotos; ++photo)
        addPhoto(photoName(photo), 256 * 1024, static_cast<quint32>(photo));
    held.emplace(addPhoto(photoName(kPhotos + 1), 3 * 1024 * 1024, 99));
    if (!held->holds())
        GTEST_SKIP() << "this filesystem gives no lease on the card's file";
    const auto answerAgain = qScopeGuard([&] { held->release(); });

    if (action != Action::none)
        qputenv("CORVANE_BATCH_WAIT_MS", kLongBatchWait);
    const auto usualWait = qScopeGuard([] { qunsetenv("CORVANE_BATCH_WAIT_MS"); });

    QString database = dir.filePath(QStringLiteral("db/corvane.sqlite"));
    QString root = archive;
    CopyEngine* engine = nullptr;
    if (commandLine) {
        const QString home = dir.mkdir(QStringLiteral("home"));
        database = home + QStringLiteral("/data/corvane.sqlite");
        root = dir.filePath(QStringLiteral("cli-archive"));
        QProcessEnvironment environment = corvaneEnvironment(home);
        environment.insert(QStringLiteral("CORVANE_BATCH_WAIT_MS"), QString::fromLatin1(kLongBatchWait));
        program.setProcessEnvironment(environment);
        program.setProcessChannelMode(QProcess::MergedChannels);
        program.start(QStringLiteral(CORVANE_BINARY), { "--ingest", card, "--project", "Trip", "--into", root, "--template", "{KIND}" });
        ASSERT_TRUE(program.waitForStarted());
    } else {
        engine = &makeEngine();
        engine->startImport(cardDevice(), project, {});
    }
    // Every photo before the held one stands published, and the held one's read waits.
    ASSERT_TRUE(waitUntil([&] { return held->isWaitedFor() && publishedBelow(root).size() == kPhotos; }))
        << publishedBelow(root).join(u' ').toStdString() << QString::fromUtf8(program.readAll()).toStdString();

    switch (action) {
    case Action::none: break;
    case Action::stop: engine->cancel(); break;
    case Action::pause:
        // As the lane's Pause button does.
        if (engine->progress().isCascading)
            engine->setCascadePaused(true);
        engine->cancel();
        break;
    case Action::close: engines.clear(); break;
    case Action::sigterm: ::kill(static_cast<pid_t>(program.processId()), SIGTERM); break;
    case Action::sigint: ::kill(static_cast<pid_t>(program.processId()), SIGINT); break;
    }

    const bool recorded = waitUntil([&] { return unrecorded(database, root).isEmpty(); });
    EXPECT_TRUE(recorded) << "no completed record: " << unrecorded(database, root).join(u' ').toStdString();
    // All of it while the card still held its read.
    EXPECT_TRUE(held->isWaitedFor()) << "the card's read ended before the records were looked at";
    EXPECT_EQ(publishedBelow(root).size(), kPhotos);

    held->release();
    if (commandLine) {
        ASSERT_TRUE(program.waitForFinished(120000));
        EXPECT_EQ(program.exitCode(), 128 + (action == Action::sigterm ? SIGTERM : SIGINT))
            << QString::fromUtf8(program.readAll()).toStdString();
    } else if (action == Action::close) {
        EXPECT_TRUE(RunClosing::waitForAll(QDeadlineTimer(60000)));
    } else {
        ASSERT_TRUE(runToEnd(*engine));
    }
    EXPECT_TRUE(unrecorded(database, root).isEmpty()) << unrecorded(database, root).join(u' ').toStdString();
}

INSTANTIATE_TEST_SUITE_P(WhatTheUserDoes, HeldCardRecords,
                         ::testing::Values(Action::none, Action::stop, Action::pause, Action::close, Action::sigterm, Action::sigint),
                         [](const ::testing::TestParamInfo<Action>& info) { return ::testing::PrintToString(info.param); });
