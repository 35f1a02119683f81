#pragma once

#include "support/TempDir.h"
#include "support/TestWait.h"

#include "models/AppConfig.h"
#include "platform/Log.h"
#include "platform/SettingsStore.h"
#include "services/engine/AsyncSupport.h"
#include "services/engine/CopyEngine.h"
#include "services/planning/MetadataExtractor.h"
#include "services/store/DatabaseService.h"

#include "services/copy/ImportError.h"
#include "services/planning/ImportPlanner.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QPointer>
#include <fcntl.h>
#include <sys/stat.h>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QThread>
#include <QFile>
#include <atomic>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <sqlite3.h>

// Makes a write hold on after its first chunk (setting `writing`) until `release` is set.
inline void holdAfterFirstChunk(IntegrityVerifier::WriteOptions& options, const std::shared_ptr<std::atomic<bool>>& writing,
                                const std::shared_ptr<std::atomic<bool>>& release)
{
    options.onBytesCopied = [writing, release, progress = options.onBytesCopied](qint64 count) {
        if (progress)
            progress(count);
        writing->store(true);
        while (!release->load())
            QThread::msleep(1);
    };
}

// Makes the engine's `write`-th write (from 1) hand `step` to the engine's thread and, before it
// writes a byte, wait (10 s at most) until the run is stopped: what the window does while that
// file is written happens there, whatever pace the run's threads keep.
inline void atWrite(CopyEngine& engine, int write, std::function<void(CopyEngine&)> step)
{
    auto writes = std::make_shared<std::atomic<int>>(0);
    QPointer<CopyEngine> target(&engine);
    engine.adjustWriteOptions = [writes, write, step, target](IntegrityVerifier::WriteOptions& options) {
        if (++*writes != write)
            return;
        QMetaObject::invokeMethod(target.data(), [target, step] {
            if (target)
                step(*target);
        }, Qt::QueuedConnection);
        const QDeadlineTimer bound(10000);
        while (!(options.isCancelled && options.isCancelled()) && !bound.hasExpired())
            QThread::msleep(1);
    };
}

// A temporary card, a temporary archive, a real SQLite file and a settings file of its own.
class EngineFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        MetadataExtractor::initializeLibraries();
        SettingsStore::setFilePathOverride(dir.filePath(QStringLiteral("settings.json")));
        AppConfig::overrideDemoModeForTesting(false);
        previousHandler = Log::setHandler([this](const LogEvent& event) { logs << event.message; });
        card = dir.mkdir(QStringLiteral("card"));
        dir.mkdir(QStringLiteral("card/DCIM/100CANON"));
        archive = dir.mkdir(QStringLiteral("archive"));
        database = std::make_unique<DatabaseService>(dir.filePath(QStringLiteral("db/corvane.sqlite")));
        project = database->save(Project::makeNew(QStringLiteral("Wedding"), archive, QStringLiteral("{KIND}")));
    }

    void TearDown() override
    {
        engines.clear();
        // A record an ended import built ahead may still be looked up in the store on a line
        // thread; the store goes with the fixture.
        waitForBackgroundWork();
        Log::setHandler(previousHandler);
        SettingsStore::setFilePathOverride({});
        AppConfig::overrideDemoModeForTesting(std::nullopt);
    }

    // An engine with waits short enough for tests.
    CopyEngine& makeEngine(double armTimeout = 900, double bannerDuration = 0.05)
    {
        auto engine = std::make_unique<CopyEngine>(*database, armTimeout, bannerDuration);
        engine->timing.ejectionPoll = 0.01;
        engine->timing.ejectionWaitLimit = 0.2;
        engine->timing.ejectionLinger = 0.05;
        engine->onImportFinished = [this](const Project& p, const ImportProgress& progress, ImportOutcome outcome) {
            finished.append({ p, progress, outcome });
        };
        engines.push_back(std::move(engine));
        return *engines.back();
    }

    QString addPhoto(const QString& name, qsizetype size = 64 * 1024, quint32 seed = 1)
    {
        return dir.write(QStringLiteral("card/DCIM/100CANON/") + name, randomBytes(size, seed));
    }

    Device cardDevice() const { return *Device::mounted(card); }

    // Every file below the archive, relative to it.
    QStringList archiveFiles() const
    {
        QStringList files;
        QDirIterator it(archive, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext())
            files << QDir(archive).relativeFilePath(it.next());
        files.sort();
        return files;
    }

    // Runs SQL on the history file through a connection of its own (a trigger that refuses
    // certain writes stands in for a disk that fills up at that moment).
    void runSql(const char* sql)
    {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(dir.filePath(QStringLiteral("db/corvane.sqlite")).toUtf8().constData(), &db), SQLITE_OK);
        char* message = nullptr;
        const int status = sqlite3_exec(db, sql, nullptr, nullptr, &message);
        EXPECT_EQ(status, SQLITE_OK) << (message ? message : "");
        sqlite3_free(message);
        sqlite3_close(db);
    }

    // Partial files left anywhere below a folder.
    static QStringList partialsBelow(const QString& root)
    {
        QStringList found;
        QDirIterator it(root, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            if (path.endsWith(QStringLiteral(".corvane-partial")))
                found << path;
        }
        return found;
    }

    // The archive paths (relative to it) of the project's completed records, sorted.
    QStringList recordedArchiveFiles() const
    {
        QStringList recorded;
        for (const FileRecord& record : database->completedFileRecords(project.id)) {
            EXPECT_TRUE(record.destinationPath.has_value()) << record.fileName.toStdString();
            recorded << QDir(archive).relativeFilePath(record.destinationPath.value_or(QString()));
        }
        recorded.sort();
        return recorded;
    }

    bool runToEnd(CopyEngine& engine)
    {
        return waitUntil([&] { return !engine.isWorking(); });
    }

    // Cards "card" and "card2" with files IMG_0001.JPG, ... of the given bytes, one second apart,
    // imported side by side by `engine` and a lane sharing its ledger, to the end of both.
    void importTwoCardsSideBySide(CopyEngine& engine, int shots, const std::function<QByteArray(int shot, const QString& card)>& bytesOf)
    {
        importCardsSideBySide(engine, 2, shots, bytesOf);
    }

    // The same with `cards` cards ("card", "card2", "card3", ...), a lane each beside `engine`.
    void importCardsSideBySide(CopyEngine& engine, int cards, int shots, const std::function<QByteArray(int shot, const QString& card)>& bytesOf)
    {
        QStringList folders { QStringLiteral("card") };
        for (int c = 2; c <= cards; ++c) {
            folders << QStringLiteral("card%1").arg(c);
            dir.mkdir(folders.last() + QStringLiteral("/DCIM/100CANON"));
        }
        const QDateTime shotAt = QDateTime::fromSecsSinceEpoch(1'700'000'000, Qt::UTC);
        for (int i = 1; i <= shots; ++i) {
            const QString name = QStringLiteral("IMG_%1.JPG").arg(i, 4, 10, QChar(u'0'));
            for (const QString& folder : std::as_const(folders)) {
                QFile file(dir.write(folder + QStringLiteral("/DCIM/100CANON/") + name, bytesOf(i, folder)));
                ASSERT_TRUE(file.open(QIODevice::ReadWrite));
                ASSERT_TRUE(file.setFileTime(shotAt.addSecs(i), QFileDevice::FileModificationTime));
            }
        }
        QList<CopyEngine*> all { &engine };
        for (int c = 1; c < cards; ++c) {
            CopyEngine& lane = makeEngine();
            lane.ledger = engine.ledger;
            all << &lane;
        }
        for (int c = 0; c < cards; ++c)
            all[c]->startImport(*Device::mounted(dir.filePath(folders[c])), project, {});
        for (CopyEngine* each : std::as_const(all))
            ASSERT_TRUE(runToEnd(*each));
    }

    // An import in which the source changes during its copy: the file fails with `message`, keeps
    // a failed record, and nothing lands. The next import, unhindered, copies it.
    void expectChangedSourceFailsThenCopies(CopyEngine& engine, const QString& message)
    {
        engine.startImport(cardDevice(), project, {});
        ASSERT_TRUE(runToEnd(engine));
        EXPECT_EQ(engine.progress().phase.kind, ImportPhase::Kind::completed) << engine.progress().phase.text.toStdString();
        EXPECT_EQ(engine.progress().copiedFiles, 0);
        EXPECT_EQ(engine.progress().failedFiles, 1);
        EXPECT_TRUE(archiveFiles().isEmpty()) << archiveFiles().join(", ").toStdString();
        const QList<FileRecord> records = database->fetchFiles(project.id, 10);
        ASSERT_EQ(records.size(), 1);
        EXPECT_EQ(records[0].status, TransferStatus::failed);
        EXPECT_EQ(records[0].errorMessage, message);

        engine.adjustWriteOptions = {};
        engine.startImport(cardDevice(), project, {});
        ASSERT_TRUE(runToEnd(engine));
        EXPECT_EQ(engine.progress().copiedFiles, 1);
    }

    struct Finished {
        Project project;
        ImportProgress progress;
        ImportOutcome outcome;
    };

    TempDir dir;
    QString card;
    QString archive;
    std::unique_ptr<DatabaseService> database;
    Project project;
    QList<Finished> finished;
    QStringList logs;
    Log::Handler previousHandler;
    std::vector<std::unique_ptr<CopyEngine>> engines;
};
