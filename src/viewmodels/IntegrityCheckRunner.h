#pragma once

#include "IntegrityCheckState.h"

#include "models/FileRecord.h"
#include "models/Project.h"
#include "services/copy/DestinationRoot.h"
#include "services/copy/IntegrityVerifier.h"
#include "services/store/DatabaseService.h"

#include <QFuture>
#include <QList>
#include <QObject>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>

// Re-reads a project's archive and compares every completed file with its recorded checksum.
// Lives on the main thread; the hashing runs on the worker pool and only its progress and
// outcome come back here. At most one run publishes at a time.
class IntegrityCheckRunner : public QObject {
    Q_OBJECT

public:
    enum class Category { uncategorised, ok, missing, corrupted };

    explicit IntegrityCheckRunner(QObject* parent = nullptr);
    ~IntegrityCheckRunner() override;

    const IntegrityCheckState& state() const { return state_; }
    // Set from a start until the next start or cancel, also after the run has ended.
    bool hasTask() const { return run_ != nullptr; }

    // Stops any run, publishes running(0, 0), reads the project's completed records on the
    // worker pool and re-checks them there; failed with the store's description when they
    // cannot be read. The store must outlive the runner.
    void start(DatabaseService& database, const Project& project);
    // Stops the run under way and publishes idle; nothing of that run is published afterwards.
    void cancel();

    // The category of one record; a present file with a checksum is hashed here, on the calling
    // thread. Throws CancellationError when the test answers yes between chunks. A file below
    // `archive` is reached through its folders without following a link, as an import writes it.
    static Category categorise(const FileRecord& record, const IntegrityVerifier::CancellationTest& isCancelled = {},
                               const DestinationRoot* archive = nullptr);
    // The whole loop, on the calling thread; none when stopped. Progress after each record.
    // `archiveFolder` is the project's folder, opened once for the whole check.
    static std::optional<ProjectIntegrityChecker::Result> check(const QList<FileRecord>& records, std::stop_token token,
                                                                const std::function<void(int done, int total)>& onProgress = {},
                                                                const QString& archiveFolder = {});

signals:
    void stateChanged();

private:
    struct Run;
    void applyFailure(const std::shared_ptr<Run>& run, const QString& message);
    void publish(IntegrityCheckState state);
    void stopRun();
    void applyProgress(const std::shared_ptr<Run>& run, int done, int total);
    void applyOutcome(const std::shared_ptr<Run>& run, const ProjectIntegrityChecker::Result& result);

    IntegrityCheckState state_;
    std::shared_ptr<Run> run_;
    QList<QFuture<void>> jobs_;
};
