#pragma once

#include "AsyncSupport.h"
#include "EngineSupport.h"
#include "ImportQuestions.h"
#include "services/copy/NameFamilies.h"
#include "OtherProjectCopies.h"
#include "RunKeys.h"
#include "RunTally.h"
#include "ShotLedger.h"

#include "models/Device.h"
#include "models/FileRecord.h"
#include "models/Project.h"
#include "platform/Log.h"
#include "services/copy/DestinationRoot.h"
#include "services/copy/IntegrityVerifier.h"
#include "services/copy/VerifiedCopy.h"

#include <QCoroTask>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <atomic>
#include <chrono>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>

// One run's way of a card file into the archive. Each file takes these steps, in order, and its
// fate is decided in the first that settles it:
//  1. settleBefore: the copy of its key still being verified ends first;
//  2. skipAsDuplicateInProject / skipAsDuplicateElsewhere: a standing copy holds its bytes;
//  3. copy: a copy left standing by an ended import is taken as it is; otherwise the file is
//     written to its partial name under a name claimed in the window's ledger;
//  4. its settling, a step of its own started when it is written (settlePending): the partial
//     file is verified, then decided in the ledger while it is still partial (place): discarded
//     when a published copy of the shot holds its bytes, published otherwise. It never waits for
//     another card's copy of the shot: the first copy verified is the one published.
// What becomes of each file is reported as an outcome; the pipeline counts nothing and writes no
// history itself.
//
// Why it is safe: it lives for one run, in the run's coroutine, and works only inside the
// destination folder the run pinned. It removes nothing but its own partial files: a name it
// publishes is never taken back, so a crash leaves only partial names. It reports each file's
// outcome once, to the run, whether the engine still lives or the run is being closed without it
// (RunClosing), as soon as it is known, never behind another file's write; settle() waits for
// every settling before the pipeline goes. A stop ends the looks and the writes, never a
// settling. A file is a duplicate only when a standing copy holds its bytes
// (ArchiveProbe); the keys the run met (RunKeys), the history and the window's ledger only choose
// which copies to compare. A file whose write or verification fails leaves a failed record. A
// file's lookup and its look at the disk share one job on a worker, and the next file is looked
// up on the write's line. A copy is taken as standing only from a look made just before it, and
// each write is preceded on its line by the check that the card and archive are there.
// On the thread the run works on; the writes, verifications and record builds run on lines of
// their own.
class FilePipeline {
public:
    // What became of one file.
    struct Outcome {
        // How it counts in the run.
        RunTally::Count count = RunTally::Count::failed;
        // The card's file (its size is the progress made).
        FileRecord file {};
        // The record for the history, if any.
        std::optional<FileRecord> record {};
        // A folder that received a final name: made durable before the record is committed.
        QString durableFolder {};
        // A verified copy now in the archive (for the additional destinations).
        bool archived = false;
        // The error of a failed file.
        std::exception_ptr error {};
        // Failed while it was written (the progress of the file being written starts over).
        bool failedWriting = false;
        // The file's bytes stand in the archive as another copy, proved by them: a failure of
        // the file recorded for its card ends, as when it is archived.
        bool heldInArchive = false;
        // Records of the shot's key whose files were proved lost: the record, when it holds their
        // bytes, replaces them.
        QList<LostRecord> lost {};
    };

    // A shot's copy the history records: its record, where, and with which checksum.
    struct RecordedCopy {
        QString id;
        QString path;
        std::optional<QString> checksum;
    };

    struct Setup {
        Project project;
        Device device;
        // The card's identity for the records (Device::cardIdentity, asked on a worker).
        std::optional<QString> card;
        QMap<QString, QString> inputs;
        DedupSources dedup;
        std::shared_ptr<ShotLedger> ledger;
        std::shared_ptr<const DestinationRoot> root;
        // Checked on the worker before each file is written: a run whose card or archive is
        // gone ends there.
        EngineSupport::RunVolumes volumes;
        // Stops the run: no further file is looked at or written. A file written before it is
        // still verified and settled.
        std::stop_token stop;
        // The files whose verification was queued and that are not settled yet: counted up on
        // the write's line before the write returns, down once the file is settled.
        std::shared_ptr<std::atomic<int>> unsettled = std::make_shared<std::atomic<int>>(0);
        std::function<void(const Outcome&)> report;
        // Bytes written to the current file, on the thread the run works on.
        std::function<void(qint64)> onBytesCopied;
        // The answer to "already imported into another project": asked once per run, about a file
        // whose bytes that project holds.
        std::function<QCoro::Task<DuplicateDecision>(FileRecord record, QString elsewhereProject)> askAboutDuplicateElsewhere;
        // How long a look into another project's archive may take before it is given up.
        std::chrono::milliseconds otherArchiveLookLimit { 10000 };
        // Test seam of the engine: adjusts the options of every write.
        std::function<void(IntegrityVerifier::WriteOptions&)> adjustWriteOptions;
        // The history's answers, asked on workers and awaited (the store may be gone once the
        // run has ended): where the copies of a shot of the key are archived, and whether a path
        // is a recorded file of the project. They throw the store's error: a failed read is
        // never "nothing".
        std::function<QList<RecordedCopy>(const QString& dedupKey)> recordedCopiesOf;
        std::function<bool(const QString& path)> isRecordedDestination;
    };


    // The error of one step, if any (a task cannot carry a bare exception_ptr).
    struct Step {
        std::exception_ptr error;
        // The file was written and is now being verified.
        bool verifying = false;
        // The error ends the run as it is: the card or the archive was gone before the write.
        bool endsRun = false;
    };

    explicit FilePipeline(Setup setup);

    // The record of the next file, built on a line of its own while the current one is handled.
    // The current file's write looks that one up too.
    Detached<FileRecord> prefetch(const QString& source);
    // Settles the file in verification when it is the copy of `record`'s key that `record` is
    // to be compared with. Its error is that file's, handled in its own step.
    QCoro::Task<Step> settleBefore(FileRecord record);
    // Already in this project (archived by an earlier run, another engine of the window, or
    // earlier in this run) and skipped: reported. Call settleBefore first.
    QCoro::Task<bool> skipAsDuplicateInProject(FileRecord record);
    // Already imported into another project (a copy there proved to hold its bytes) and to be
    // skipped (asking once per run): reported. Throws CancellationError when the answer is to stop.
    QCoro::Task<bool> skipAsDuplicateElsewhere(FileRecord record);
    // Finds a standing copy or writes the file to its partial name and queues its verification,
    // settled in a step of its own as soon as it ends. The error is this file's failed write or,
    // when it was written, the first failure of the files settled since the last step.
    QCoro::Task<Step> copy(FileRecord record);
    // Settles every file written, waiting for their verifications; the first failure among them.
    QCoro::Task<Step> settle();
    // The verified copies this run put into the archive, in order.
    const QList<FileRecord>& archived() const { return archived_; }

private:
    // What became of a verified copy, decided while it was still its partial file.
    struct Placement {
        // Published: its record, completed with where it landed.
        std::optional<FileRecord> completed {};
        // Discarded: the published copy of the shot that holds its bytes.
        QString heldAt {};
    };
    struct Pending {
        FileRecord record;
        // The key the run met the file under (its record may carry a key of its own).
        QString runKey;
        // The name reserved in the ledger.
        QString finalPath;
        // The rendered path: finalPath, or a counter name of it.
        QString wanted;
        Detached<Placement> task;
        QList<LostRecord> lost;
    };
    bool stopped() const { return setup_.stop.stop_requested(); }
    void report(const Outcome& outcome);
    // A failed file's outcome, with its failed record.
    static Outcome failure(const FileRecord& file, std::exception_ptr error);
    QString renderedPath(const FileRecord& record) const;
    static QString renderedPath(const FileRecord& record, const Project& project, const QString& deviceName,
                                const QMap<QString, QString>& inputs);
    // A copy of the source standing in the archive, with its digest.
    struct StandingCopy {
        QString path;
        QString digest;
    };
    // The copies this run recorded so far (the history may not hold them yet: it is written in
    // batches), added to on the run's thread and read by the workers that look, never copied.
    class RecordedPaths {
    public:
        void insert(const QString& path)
        {
            const std::lock_guard lock(mutex_);
            paths_.insert(path);
        }
        bool contains(const QString& path) const
        {
            const std::lock_guard lock(mutex_);
            return paths_.contains(path);
        }

    private:
        mutable std::mutex mutex_;
        QSet<QString> paths_;
    };
    // What a worker needs to look at the archive and the history.
    struct Lookup {
        std::function<QList<RecordedCopy>(const QString& dedupKey)> recordedCopiesOf;
        std::shared_ptr<const DestinationRoot> root;
        std::shared_ptr<NameFamilies> families;
    };
    Lookup lookup() const
    {
        return { setup_.recordedCopiesOf, setup_.root, families_ };
    }
    // What the disks say before a file is written: a copy of it standing under any name of its
    // rendered name's family, the names a copy could not take (present on the disk), and, from a look made just before the copy, whether
    // the run ends here (its card or archive gone).
    struct Looked {
        std::exception_ptr runEnds;
        std::optional<StandingCopy> found;
        QSet<QString> taken;
    };
    static std::optional<StandingCopy> findStandingCopy(const QString& source, const QStringList& candidates, qint64 size,
                                                        const DestinationRoot& root, std::stop_token stop);
    static Looked lookBeforeWriting(const FileRecord& record, const QString& wanted, const QSet<QString>& inUse, const Lookup& lookup,
                                    std::stop_token stop);
    // What the disks prove about a card file before its fate is decided, seen on a worker: a
    // copy that holds its bytes (a duplicate), or that a copy
    // the history records for its key is gone. A file no copy proves archived is looked at for
    // its copy in the same job (`looked`): each trip to a worker waits for the run's thread on its way back.
    struct Proof {
        std::optional<QString> heldAt;
        // Records of the key whose files no longer hold the bytes they were recorded with.
        QList<LostRecord> lost;
        bool recordedGone = false;
        std::optional<Looked> looked;
    };
    static Proof prove(const Lookup& lookup, const FileRecord& record, const QStringList& copies, const QString& wanted,
                       const QSet<QString>& inUse, std::stop_token stop);
    // A copy of the file's name and size anywhere in the archive that holds its bytes (the
    // history's copy is gone: it may have been moved). The archive is listed once per run.
    QCoro::Task<std::optional<QString>> namesakeHolding(FileRecord record);
    // A file looked up ahead, by the write of the file before it; its error is the lookup's.
    struct LookedUp {
        QString recordId;
        QString wanted;
        Proof proof;
        std::exception_ptr error;
    };
    // A file written to its partial name, with its verification queued behind the previous one.
    // The written file's descriptors stay with the lines: closing one waits for the disk.
    struct Written {
        Detached<Placement> verification;
        // Set instead when the card or the archive was gone before the write.
        std::exception_ptr runEnds;
        // The next file, looked up on the same line once the previous file was settled there.
        std::optional<LookedUp> next;
    };
    // A written file's settling: started when it is written, ended by itself as soon as its
    // verification does; each file's fate is decided there, in order of writing.
    void startSettling(Pending pending);
    QCoro::Task<> settleInItsOwnStep(Pending pending, Handover<Step> done);
    QCoro::Task<Step> settlePending(Pending pending);
    // The first failure of the files settled by now, taken without waiting.
    Step takeSettled();
    // Waits for the first `count` files' settling, in order of writing.
    QCoro::Task<Step> settleFirst(qsizetype count);
    // Decides a verified copy reserved at `reserved` in its shot's turn, from a look at the disk
    // made there, and publishes or discards it: on a line, never on the run's thread.
    static Placement place(const VerifiedCopy::WriteOutcome& outcome, const FileRecord& record, const QString& reserved,
                           ShotLedger& ledger, const DestinationRoot* root);
    // The steps of copy(): the look at the archive before the copy (made ahead with the proof
    // when it could be), a copy left standing taken as the file's, and the write to a claimed
    // name, whose settling is a step of its own.
    QCoro::Task<Looked> lookBeforeCopying(FileRecord record, QString wanted);
    QCoro::Task<Step> takeStandingCopy(FileRecord record, StandingCopy found, QList<LostRecord> lost);
    QCoro::Task<Step> writeThenSettleApart(FileRecord record, QString wanted, QSet<QString> taken, QList<LostRecord> lost);

    Setup setup_;
    // Each verification starts as soon as its file is written and the one before it ended.
    // Each line stays awake a moment between files: the next file's job is usually handed over
    // well within it (see SerialLine).
    SerialLine verifications_ { linePool(), std::chrono::milliseconds(1) };
    SerialLine writes_ { linePool(), std::chrono::milliseconds(1) };
    // Verified files get their dates and final names here, in order, while the verification
    // line goes on to the next file.
    SerialLine commits_ { linePool(), std::chrono::milliseconds(1) };
    SerialLine records_ { linePool(), std::chrono::milliseconds(1) };
    RunKeys keys_;
    // File-and-size key -> the archive's files of that name and size, listed once per run.
    std::optional<QHash<QString, QStringList>> archiveIndex_;
    const std::shared_ptr<RecordedPaths> recordedPaths_ = std::make_shared<RecordedPaths>();
    // Which files other projects hold, proved by their archives' copies.
    OtherProjectCopies elsewhere_ { setup_.dedup, setup_.otherArchiveLookLimit };
    std::optional<DuplicateDecision> decision_;
    // The files written and not yet taken as settled, in order of writing.
    struct Settlement {
        QString runKey;
        Detached<Step> done;
    };
    std::deque<Settlement> settlements_;
    // The last written file's verification: the next write waits for its end, so that the disk
    // verifies one file while the next is read, and no more.
    std::optional<Detached<Placement>> lastVerification_;
    // The record being built for the next file.
    std::optional<Detached<FileRecord>> nextRecord_;
    // The next file's lookup, made by the current file's write; used only for that file, and
    // only while the run and the window know no copy of its key.
    std::optional<LookedUp> lookedUp_;
    // The look at the disk made with the proof, for that file's copy (none after a question,
    // whose answer may come much later).
    struct LookedAhead {
        QString recordId;
        QString wanted;
        Looked looked;
    };
    std::optional<LookedAhead> lookedAhead_;
    QList<FileRecord> archived_;
    // Files (by record id) whose key's records were proved lost.
    QHash<QString, QList<LostRecord>> provedLost_;
    // The archive folders' names by family, listed once per run.
    std::shared_ptr<NameFamilies> families_;
    Logger logger_ { QStringLiteral("com.corvane.copy-engine") };
};
