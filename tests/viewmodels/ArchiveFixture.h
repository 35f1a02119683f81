/*
 * Sets up a real DatabaseService under a TempDir and saves one project whose destination is the
 * folder "archive". For each test, SetUp forces demo mode off and sends every log event and usage
 * signal into the logs and signals_ lists. TearDown removes the observer, restores the saved log
 * handler and lifts the demo-mode override. record() builds completed FileRecords under the
 * destination, and waitUntil runs the event loop until a condition holds.
 */
#pragma once

#include "support/TempDir.h"

#include "models/AppConfig.h"
#include "platform/Log.h"
#include "platform/Telemetry.h"
#include "services/store/DatabaseService.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QUuid>
#include <gtest/gtest.h>
#include <memory>

// A real store in a temporary folder with one project whose destination is a real folder,
// and recorders for usage signals and log lines.
class ArchiveFixture : public ::testing::Test {
protected:
    struct Signal {
        QString name;
        Telemetry::Parameters parameters;
    };

    void SetUp() override
    {
        // Released to nullopt in TearDown, so the override does not carry over between tests.
        AppConfig::overrideDemoModeForTesting(false);
        // The handler it replaces is kept so that TearDown can put it back, because this lambda
        // captures the fixture.
        previousHandler = Log::setHandler([this](const LogEvent& event) { logs.append(event); });
        Telemetry::setObserverForTesting([this](const QString& name, const Telemetry::Parameters& parameters) {
            signals_.append({ name, parameters });
        });
        destination = dir.mkdir(QStringLiteral("archive"));
        database = std::make_unique<DatabaseService>(dir.filePath(QStringLiteral("db/corvane.sqlite")));
        // save returns the stored project, whose id record() copies into every record.
        project = database->save(Project::makeNew(QStringLiteral("Wedding <Rossi & Bianchi>"), destination, QStringLiteral("{YYYY}")));
    }

    void TearDown() override
    {
        Telemetry::setObserverForTesting({});
        Log::setHandler(previousHandler);
        AppConfig::overrideDemoModeForTesting(std::nullopt);
    }

    static QString sha256Hex(const QByteArray& bytes)
    {
        // toHex gives lower-case hex, which the tests pass as the expected checksum.
        return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
    }

    // A completed record of a file under the destination; the file is written when bytes are given.
    FileRecord record(const QString& relative, const std::optional<QByteArray>& bytes, std::optional<QString> checksum = std::nullopt)
    {
        FileRecord r;
        r.id = QUuid::createUuid().toString(QUuid::WithoutBraces);
        r.projectId = project.id;
        r.sourcePath = QStringLiteral("/media/card/DCIM/") + relative;
        r.fileName = relative.section(QLatin1Char('/'), -1);
        r.destinationPath = destination + QLatin1Char('/') + relative;
        // Without bytes the record has size 0 and no file is written, so it stands for a file that
        // is absent from the archive.
        r.fileSize = bytes ? bytes->size() : 0;
        r.kind = FileKind::photo;
        r.checksum = std::move(checksum);
        // The algorithm is set only alongside a checksum, so a record made without a checksum
        // carries neither.
        if (r.checksum)
            r.checksumAlgorithm = QStringLiteral("sha256");
        r.dedupKey = FileRecord::makeDedupKey(relative, r.fileSize, std::nullopt, std::nullopt);
        r.status = TransferStatus::completed;
        // Each call adds one more second, so records made in one test have strictly increasing
        // creation times: the first is now+1s, the second now+2s.
        r.createdAt = QDateTime::currentDateTimeUtc().addSecs(++sequence);
        r.copiedAt = r.createdAt;
        if (bytes)
            dir.write(QStringLiteral("archive/") + relative, *bytes);
        return r;
    }

    QStringList signalNames() const
    {
        QStringList names;
        for (const Signal& s : signals_)
            names << s.name;
        return names;
    }

    template<typename Predicate>
    static bool waitUntil(Predicate predicate, int limitMs = 20000)
    {
        QElapsedTimer timer;
        timer.start();
        while (!predicate() && timer.elapsed() < limitMs)
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 10);
        // The predicate is tested once more after the limit, so a success at the last moment still
        // counts.
        return predicate();
    }

    TempDir dir;
    QString destination;
    std::unique_ptr<DatabaseService> database;
    Project project;
    QList<LogEvent> logs;
    QList<Signal> signals_;
    Log::Handler previousHandler;
    int sequence = 0;
};
