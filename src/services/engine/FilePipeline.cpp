#include "FilePipeline.h"

#include "ArchiveProbe.h"
#include "EngineSupport.h"

#include "services/copy/CancellationError.h"
#include "services/copy/DescribedError.h"
#include "services/planning/ImportPlanner.h"
#include "services/planning/PathTemplateBuilder.h"
#include "services/planning/TreeWalk.h"

#include <QAbstractEventDispatcher>
#include <QFileInfo>

using namespace EngineSupport;

// The first of the candidates that still holds a regular file of the size and the source's
// bytes on the pinned disk. Throws when the source cannot be read; a candidate that cannot be
// read is passed over.
std::optional<FilePipeline::StandingCopy> FilePipeline::findStandingCopy(const QString& source, const QStringList& candidates,
                                                                         qint64 size, const DestinationRoot& root, std::stop_token stop)
{
    const IntegrityVerifier::CancellationTest isCancelled = IntegrityVerifier::stopTest(stop);
    std::optional<QString> sourceDigest;
    for (const QString& candidate : candidates) {
        const std::optional<QString> digest = ArchiveProbe::digestOf(candidate, size, &root, isCancelled);
        if (!digest)
            continue;
        if (!sourceDigest)
            sourceDigest = IntegrityVerifier::sha256(source, isCancelled);
        if (*digest != *sourceDigest)
            continue;
        // Its name may not have reached the disk before that import ended.
        root.syncFolder(VerifiedCopy::parentFolder(candidate));
        return StandingCopy { candidate, *digest };
    }
    return std::nullopt;
}

QStringList FilePipeline::leftoversBeside(const QString& kept, std::optional<QString> keptDigest, const QString& wanted,
                                          const QSet<QString>& inUse, const Lookup& lookup, std::stop_token stop,
                                          const QStringList& alsoKept)
{
    // Only a copy of the family in the pinned archive.
    const DestinationRoot* root = lookup.root.get();
    if (!root || !lookup.families || !isInsideFolder(kept, root->path()) || !lookup.isClaimed)
        return {};
    struct stat keptStat {};
    if (!root->describe(kept, keptStat) || !S_ISREG(keptStat.st_mode))
        return {};
    const QString wantedName = lastPathComponent(wanted);
    const QString keptName = lastPathComponent(kept).toCaseFolded();
    const bool sameFolder = VerifiedCopy::parentFolder(kept) == VerifiedCopy::parentFolder(wanted);
    const IntegrityVerifier::CancellationTest isCancelled = IntegrityVerifier::stopTest(stop);
    QStringList leftovers;
    try {
        for (const QString& member : lookup.families->of(wanted)) {
            const QString name = lastPathComponent(member);
            // Only a counter name, as this program makes them: the name itself is never one.
            if (inUse.contains(member) || alsoKept.contains(member) || (lookup.recordedByRun && lookup.recordedByRun->contains(member))
                || (sameFolder && name.toCaseFolded() == keptName) || !NameFamilies::counterOf(name, wantedName))
                continue;
            struct stat st {};
            if (!root->describe(member, st) || !S_ISREG(st.st_mode) || st.st_size != keptStat.st_size
                || (st.st_dev == keptStat.st_dev && st.st_ino == keptStat.st_ino))
                continue;
            // The card file's dates went onto both (a disk that keeps two seconds of them may
            // round them apart): a copy made later by hand has dates of its own.
            if (std::abs(qint64(st.st_mtim.tv_sec) - qint64(keptStat.st_mtim.tv_sec)) > 2)
                continue;
            if (!keptDigest)
                keptDigest = ArchiveProbe::digestOf(kept, keptStat.st_size, root, isCancelled);
            if (!keptDigest)
                return {};
            if (ArchiveProbe::digestOf(member, keptStat.st_size, root, isCancelled) != keptDigest || lookup.isClaimed(member))
                continue;
            leftovers << member;
        }
    } catch (...) {
        // Stopped, or the history could not be read: nothing unproved is removed.
        return {};
    }
    return leftovers;
}

namespace {

std::exception_ptr cancellation() { return std::make_exception_ptr(CancellationError()); }

} // namespace

FilePipeline::FilePipeline(Setup setup)
    : setup_(std::move(setup))
    , families_(std::make_shared<NameFamilies>(setup_.root))
{
}

Detached<FileRecord> FilePipeline::prefetch(const QString& source)
{
    nextRecord_ = records_.submit<FileRecord>([source, project = setup_.project, card = setup_.card] {
        return ImportPlanner::makeRecord(source, project, card);
    });
    return *nextRecord_;
}

void FilePipeline::report(const Outcome& outcome)
{
    if (outcome.archived && outcome.record) {
        archived_.append(*outcome.record);
        // Recorded now: a later file of the run found standing there gets no second record.
        if (outcome.record->destinationPath)
            recordedPaths_->insert(*outcome.record->destinationPath);
    }
    setup_.report(outcome);
}

QCoro::Task<FilePipeline::Step> FilePipeline::settleBefore(FileRecord record)
{
    // The copy of the key in verification is the one to compare with: its settling is awaited,
    // with those of the files written before it.
    if (!keys_.isInFlight(record.dedupKey))
        co_return Step {};
    const auto last = std::find_if(settlements_.crbegin(), settlements_.crend(),
                                   [&](const Settlement& settlement) { return settlement.runKey == record.dedupKey; });
    if (last == settlements_.crend())
        co_return Step {};
    co_return co_await settleFirst(static_cast<qsizetype>(std::distance(last, settlements_.crend())));
}

QCoro::Task<bool> FilePipeline::skipAsDuplicateInProject(FileRecord record)
{
    const QString key = record.dedupKey;
    // The copies of the key this run made or proved, and those other engines of the window
    // archived meanwhile: the key only chooses them; their bytes decide.
    QStringList copies = keys_.copies(key);
    for (const ShotLedger::Archived& other : setup_.ledger->archived(ShotLedger::shotKey(record.projectId, key))) {
        if (!copies.contains(other.path))
            copies.append(other.path);
    }
    Proof proof;
    std::optional<LookedUp> ahead = std::exchange(lookedUp_, std::nullopt);
    if (ahead && ahead->recordId == record.id && copies.isEmpty()) {
        if (ahead->error)
            std::rethrow_exception(ahead->error);
        proof = ahead->proof;
    } else {
        // The names in use now: the copy follows on the run thread's next turn, as it would
        // after a look of its own.
        auto proofJob = [lookup = lookup(), record, copies, wanted = renderedPath(record),
                         inUse = setup_.ledger->namesInUse()](std::stop_token stop) {
            return prove(lookup, record, copies, wanted, inUse, stop);
        };
        proof = co_await onWorker(proofJob, setup_.stop);
    }
    if (stopped())
        co_return false;
    if (!proof.heldAt && proof.recordedGone) {
        proof.heldAt = co_await namesakeHolding(record);
        if (stopped())
            co_return false;
    }
    if (proof.heldAt) {
        keys_.archivedAt(record.id, key, *proof.heldAt);
        report(Outcome { .count = RunTally::Count::duplicate, .file = record, .heldInArchive = true });
        co_await removeLeftovers(proof.leftovers);
        co_return true;
    }
    if (!proof.lost.isEmpty())
        provedLost_.insert(record.id, proof.lost);
    if (proof.looked)
        lookedAhead_ = LookedAhead { record.id, renderedPath(record), *proof.looked };
    co_return false;
}

FilePipeline::Proof FilePipeline::prove(const Lookup& lookup, const FileRecord& record, const QStringList& copies,
                                        const QString& wanted, const QSet<QString>& inUse, std::stop_token stop)
{
    Proof proof;
    const DestinationRoot* root = lookup.root.get();
    auto heldAt = [&](const QString& copy) {
        proof.heldAt = copy;
        // The copies the run and the window made, proved or recorded stay, whatever they hold.
        proof.leftovers = leftoversBeside(copy, std::nullopt, wanted, inUse, lookup, stop, copies);
        return proof;
    };
    for (const QString& copy : copies) {
        if (ArchiveProbe::holdsBytesOf(record.sourcePath, copy, record.fileSize, root) == ArchiveProbe::Holds::same)
            return heldAt(copy);
    }
    // Every copy the history records for the shot's key, whichever key each is kept under: the
    // key only chooses them, their bytes decide.
    const QList<RecordedCopy> recorded = lookup.recordedCopiesOf ? lookup.recordedCopiesOf(record.dedupKey) : QList<RecordedCopy> {};
    for (const RecordedCopy& copy : recorded) {
        if (copies.contains(copy.path))
            continue;
        switch (ArchiveProbe::holdsBytesOf(record.sourcePath, copy.path, record.fileSize, root)) {
        case ArchiveProbe::Holds::same:
            return heldAt(copy.path);
        case ArchiveProbe::Holds::other:
            // Another shot of the key while it holds its recorded bytes; lost once it does not
            // (overwritten, or something else put there).
            if (copy.checksum && !stop.stop_requested()) {
                try {
                    if (ArchiveProbe::digestOf(copy.path, record.fileSize, root, IntegrityVerifier::stopTest(stop)) != copy.checksum)
                        proof.lost << LostRecord { copy.id, copy.path, *copy.checksum };
                } catch (const CancellationError&) {
                }
            }
            break;
        case ArchiveProbe::Holds::none:
            proof.recordedGone = true;
            if (copy.checksum)
                proof.lost << LostRecord { copy.id, copy.path, *copy.checksum };
            break;
        }
    }
    // Surely no copy in the project yet (unless one of its name was moved): its copy comes next.
    if (!proof.recordedGone && !stop.stop_requested())
        proof.looked = lookBeforeWriting(record, wanted, inUse, lookup, stop);
    return proof;
}

QCoro::Task<std::optional<QString>> FilePipeline::namesakeHolding(FileRecord record)
{
    if (!archiveIndex_) {
        // The archive can be large: listed on a worker, not on the run's thread.
        auto indexJob = [root = setup_.project.destinationPath](std::stop_token stop) {
            QHash<QString, QStringList> index;
            TreeWalk::regularFiles(root, [&](const TreeWalk::Entry& entry) {
                index[fileAndSizeKey(entry.name, entry.size)].append(entry.path);
                return true;
            }, { stop });
            return index;
        };
        QHash<QString, QStringList> index;
        index = co_await onWorker(indexJob, setup_.stop);
        if (stopped())
            co_return std::nullopt;
        archiveIndex_ = index;
    }
    QStringList candidates = archiveIndex_->value(fileAndSizeKey(record.fileName, record.fileSize));
    // Copies in flight, waiting or being removed are the window's to settle.
    const QSet<QString> inUse = setup_.ledger->namesInUse();
    candidates.removeIf([&](const QString& path) { return inUse.contains(path); });
    if (candidates.isEmpty())
        co_return std::nullopt;
    auto probeJob = [candidates, record, root = setup_.root](std::stop_token stop) -> std::optional<QString> {
        for (const QString& candidate : candidates) {
            if (stop.stop_requested())
                break;
            if (ArchiveProbe::holdsBytesOf(record.sourcePath, candidate, record.fileSize, root.get()) == ArchiveProbe::Holds::same)
                return candidate;
        }
        return std::nullopt;
    };
    std::optional<QString> held;
    held = co_await onWorker(probeJob, setup_.stop);
    co_return held;
}

FilePipeline::Looked FilePipeline::lookBeforeWriting(const FileRecord& record, const QString& wanted, const QSet<QString>& inUse,
                                                     const Lookup& lookup, std::stop_token stop)
{
    Looked result;
    result.taken = ImportPlanner::takenNames(wanted, inUse);
    const DestinationRoot* root = lookup.root.get();
    if (!root || !lookup.families)
        return result;
    try {
        // Every member of the name's family, past any gap: its name is taken (the look above
        // stops at the first free name, and names are reserved after it), and a regular file of
        // the size may be the copy.
        const QStringList family = lookup.families->of(wanted);
        result.taken += NameFamilies::namesTaken(family, wanted);
        QStringList standing;
        for (const QString& member : family) {
            struct stat st {};
            if (!inUse.contains(member) && root->describe(member, st) && S_ISREG(st.st_mode) && st.st_size == record.fileSize)
                standing << member;
        }
        if (!standing.isEmpty())
            result.found = findStandingCopy(record.sourcePath, standing, record.fileSize, *root, stop);
        if (result.found)
            result.leftovers = leftoversBeside(result.found->path, result.found->digest, wanted, inUse, lookup, stop);
    } catch (...) {
        // An unreadable source: the ordinary copy reports what is wrong.
    }
    return result;
}

QCoro::Task<bool> FilePipeline::skipAsDuplicateElsewhere(FileRecord record)
{
    // Another project's name and size only choose the copies to compare; an answer to import
    // anyway needs no proof.
    if (!elsewhere_.mayHold(record) || decision_ == DuplicateDecision::importAnyway)
        co_return false;
    // The look may take up to its limit, an answer much longer: the disk is looked at again
    // before the copy.
    lookedAhead_.reset();
    std::optional<QString> holder;
    holder = co_await elsewhere_.holderOf(record, setup_.stop);
    // A stopped run asks nobody: its window may be going away.
    if (stopped())
        throw CancellationError();
    if (!holder)
        co_return false;
    if (!decision_) {
        decision_ = co_await setup_.askAboutDuplicateElsewhere(record, *holder);
        // The answer may come long after the look: a file is skipped on a proof made since.
        if (decision_ == DuplicateDecision::skip) {
            holder = co_await elsewhere_.holderOf(record, setup_.stop);
            if (stopped())
                throw CancellationError();
        }
    }
    switch (*decision_) {
    case DuplicateDecision::cancel:
        throw CancellationError();
    case DuplicateDecision::skip: {
        if (!holder)
            co_return false;
        FileRecord skipped = record;
        skipped.status = TransferStatus::skippedDuplicate;
        report(Outcome { .count = RunTally::Count::duplicate, .file = record, .record = skipped });
        co_return true;
    }
    case DuplicateDecision::importAnyway:
        co_return false;
    }
    co_return false;
}

QString FilePipeline::renderedPath(const FileRecord& record) const
{
    return renderedPath(record, setup_.project, setup_.device.volumeName, setup_.inputs);
}

QString FilePipeline::renderedPath(const FileRecord& record, const Project& project, const QString& deviceName,
                                   const QMap<QString, QString>& inputs)
{
    PathTemplateContext context;
    context.fileName = record.fileName;
    context.captureDate = record.captureDate.value_or(record.createdAt);
    context.kind = record.kind;
    context.projectName = project.name;
    context.cameraMake = record.cameraMake;
    context.cameraModel = record.cameraModel;
    context.lensModel = record.lensModel;
    context.deviceName = deviceName;
    context.inputs = inputs;
    return PathTemplateBuilder::destinationURL(project.destinationPath, project.pathTemplate, context);
}

QCoro::Task<FilePipeline::Step> FilePipeline::copy(FileRecord record)
{
    const QString runKey = record.dedupKey;
    const QList<LostRecord> lost = provedLost_.take(record.id);
    const QString wanted = renderedPath(record);
    QSet<QString> taken;

    // A file already standing at the rendered path, or at one of its counter names, with the
    // source's bytes was archived by an import that ended before it could record it (a crash, a
    // killed process, a history batch that could not be written), or is recorded under another
    // key: never copy it again under the next counter name. Only regular files of the same size
    // are compared. The folder is listed on the worker (an archive may be a slow disk), past the
    // names the ledger has in use now.
    {
        Looked looked;
        // A copy found standing is taken only from a look that knows the run goes on: the write
        // looks for that itself.
        std::optional<LookedAhead> ahead = std::exchange(lookedAhead_, std::nullopt);
        if (ahead && ahead->recordId == record.id && ahead->wanted == wanted && !ahead->looked.found) {
            looked = ahead->looked;
        } else {
            auto compareJob = [record, wanted, inUse = setup_.ledger->namesInUse(), lookup = lookup(),
                               volumes = setup_.volumes](std::stop_token stop) {
                Looked result;
                // Before anything is looked at or written: a pulled card or archive disk leaves
                // its mount folder behind on the system disk, and the run ends.
                result.runEnds = runEndingError(volumes, nullptr);
                if (!result.runEnds)
                    result = lookBeforeWriting(record, wanted, inUse, lookup, stop);
                return result;
            };
            looked = co_await onWorker(compareJob, setup_.stop);
        }
        std::optional<StandingCopy> found = looked.found;
        taken = looked.taken;
        if (looked.runEnds)
            co_return Step { .error = looked.runEnds, .endsRun = true };
        if (stopped())
            co_return Step { cancellation() };
        // A name a copy took while the folder was listed is that copy's file, not a standing one.
        if (found && setup_.ledger->namesInUse().contains(found->path))
            found.reset();
        if (found) {
            FileRecord archived = record;
            archived.destinationPath = found->path;
            archived.checksum = found->digest;
            archived.checksumAlgorithm = IntegrityVerifier::checksumAlgorithm;
            archived.status = TransferStatus::completed;
            archived.copiedAt = QDateTime::currentDateTimeUtc();
            // Already in the history under another key (the card read in another time zone
            // moves its shots' keys): a duplicate, which gets no second record. Either way every
            // other card's file of the shot is compared with it from now on.
            keys_.archivedAt(record.id, runKey, found->path);
            setup_.ledger->foundStanding(ShotLedger::shotKey(record), found->path, found->digest);
            bool recorded = recordedPaths_->contains(found->path);
            if (!recorded && setup_.isRecordedDestination) {
                auto recordedJob = [isRecorded = setup_.isRecordedDestination, path = found->path](std::stop_token) {
                    return isRecorded(path);
                };
                recorded = co_await onWorker(recordedJob, setup_.stop);
                if (stopped())
                    co_return Step { cancellation() };
            }
            Outcome outcome { .count = RunTally::Count::foundInPlace, .file = record };
            if (!recorded) {
                outcome.record = archived;
                outcome.lost = lost;
            } else {
                outcome.heldInArchive = true;
            }
            report(outcome);
            co_await removeLeftovers(looked.leftovers);
            co_return Step {};
        }
    }
    // A name that appeared since it was looked at is met by the write, which never replaces one.
    const QString finalPath = setup_.ledger->beginCopy(setup_.ledgerOwner, wanted, ShotLedger::shotKey(record), taken);
    keys_.begin(record.id, runKey);

    std::exception_ptr writeError;
    Written written;
    try {
        const std::optional<Detached<FileRecord>> previous = lastVerification_;
        // The next file is looked up as skipAsDuplicateInProject would, unless it shares this
        // file's key; what it finds is used only if the run has not met its key by then and the
        // book still sends that file to the history: handing the keys met to the line would copy
        // them all on every file.
        std::function<std::optional<LookedUp>(std::stop_token)> lookUpNext;
        if (nextRecord_) {
            lookUpNext = [next = *nextRecord_, key = record.dedupKey, lookup = lookup(), inUse = setup_.ledger->namesInUse(),
                          project = setup_.project, deviceName = setup_.device.volumeName,
                          inputs = setup_.inputs](std::stop_token stop) -> std::optional<LookedUp> {
                FileRecord following;
                try {
                    following = next.waitForResult();
                } catch (...) {
                    return std::nullopt;
                }
                if (stop.stop_requested() || following.dedupKey == key)
                    return std::nullopt;
                LookedUp ahead { following.id, renderedPath(following, project, deviceName, inputs), {}, {} };
                try {
                    ahead.proof = prove(lookup, following, {}, ahead.wanted, inUse, stop);
                } catch (...) {
                    ahead.error = std::current_exception();
                }
                return ahead;
            };
        }
        // The bytes are told on the thread the run works on.
        auto writeJob = [source = record.sourcePath, finalPath, record, onBytesCopied = setup_.onBytesCopied,
                         thread = QPointer<QObject>(QAbstractEventDispatcher::instance()),
                         adjust = setup_.adjustWriteOptions, verifications = verifications_, commits = commits_,
                         root = setup_.root, volumes = setup_.volumes, previous, lookUpNext, wanted,
                         unsettled = setup_.unsettled](std::stop_token stop) mutable {
            // Before each file is written: a pulled card or archive disk ends the run here.
            Written written;
            written.runEnds = runEndingError(volumes, nullptr);
            if (written.runEnds)
                return written;
            IntegrityVerifier::WriteOptions options;
            options.isCancelled = IntegrityVerifier::stopTest(stop);
            options.onBytesCopied = [onBytesCopied, thread](qint64 count) {
                if (thread)
                    QMetaObject::invokeMethod(thread.data(), [onBytesCopied, count] { onBytesCopied(count); }, Qt::QueuedConnection);
            };
            if (adjust)
                adjust(options);
            VerifiedCopy::WriteOutcome outcome = VerifiedCopy::writePartial(source, finalPath, options, root, wanted);
            // The record (size, duplicate key) describes the file as it was when it was built: a
            // file that grew or shrank since is not archived under it.
            if (outcome.result.size != record.fileSize) {
                VerifiedCopy::discardPartial(outcome);
                throw IntegrityVerifier::VerificationError::sizeMismatch(record.fileSize, outcome.result.size);
            }
            // After a stop no verification starts: what is verified by then is all a closing
            // waits for.
            if (stop.stop_requested()) {
                VerifiedCopy::discardPartial(outcome);
                throw CancellationError();
            }
            unsettled->fetch_add(1);
            // Queued here, not by the run's thread: it starts the moment the previous file's
            // verification ends, which is what keeps the disk busy between small files. The
            // rename follows on a line of its own, so the next verification need not wait for it.
            Handover<FileRecord> verified;
            verifications.post([outcome, record, commits, verified]() mutable {
                try {
                    VerifiedCopy::verifyPartial(outcome);
                } catch (...) {
                    verified.fail(std::current_exception());
                    return;
                }
                commits.postOrRunHere([outcome, record, verified]() mutable {
                    verified.settle([&] { return VerifiedCopy::commitPartial(outcome, record); });
                });
            });
            // The disk verifies one file while the next is read, no more: the previous file's
            // verification ends before this write returns (its settling is its own step).
            if (previous)
                previous->waitForEnd();
            written.verification = verified.handle();
            if (lookUpNext)
                written.next = lookUpNext(stop);
            return written;
        };
        written = co_await writes_.run(writeJob, setup_.stop);
    } catch (...) {
        writeError = std::current_exception();
    }
    if (!writeError && written.runEnds) {
        // Nothing was written: the name is free again, and the run ends as it is.
        keys_.ended(record.id, runKey);
        co_await recordIfStanding(setup_.ledger->abandoned(finalPath));
        co_return Step { .error = written.runEnds, .endsRun = true };
    }

    if (!writeError) {
        // Settled in a step of its own as soon as its verification ends, whatever this run
        // does meanwhile: a close records it even while the next file's write is held.
        lastVerification_ = written.verification;
        startSettling(Pending { record, runKey, finalPath, wanted, written.verification, lost });
        lookedUp_ = written.next;
        Step settled = takeSettled();
        settled.verifying = true;
        co_return settled;
    }

    // Copies of the shot that waited for this one are recorded now.
    keys_.ended(record.id, runKey);
    co_await recordIfStanding(setup_.ledger->abandoned(finalPath));
    if (isCancellation(writeError) || stopped())
        co_return Step { isCancellation(writeError) ? writeError : cancellation() };
    Outcome failed = failure(record, writeError);
    failed.failedWriting = true;
    report(failed);
    co_return Step { writeError };
}

void FilePipeline::startSettling(Pending pending)
{
    Handover<Step> done;
    settlements_.push_back(Settlement { pending.runKey, done.handle() });
    // Started here and left to run: it ends on its own, before the pipeline does (settle()).
    settleInItsOwnStep(std::move(pending), done);
}

QCoro::Task<> FilePipeline::settleInItsOwnStep(Pending pending, Handover<Step> done)
{
    Step step;
    try {
        step = co_await settlePending(std::move(pending));
    } catch (...) {
        step = Step { std::current_exception() };
    }
    setup_.unsettled->fetch_sub(1);
    done.settle([&] { return step; });
}

FilePipeline::Step FilePipeline::takeSettled()
{
    Step first;
    while (!settlements_.empty() && settlements_.front().done.isFinished()) {
        const Step step = settlements_.front().done.waitForResult();
        settlements_.pop_front();
        if (!first.error)
            first = step;
    }
    return first;
}

QCoro::Task<FilePipeline::Step> FilePipeline::settleFirst(qsizetype count)
{
    Step first;
    for (; count > 0 && !settlements_.empty(); --count) {
        Detached<Step> done = settlements_.front().done;
        Step step;
        step = co_await done.result();
        settlements_.pop_front();
        if (!first.error)
            first = step;
    }
    co_return first;
}

QCoro::Task<FilePipeline::Step> FilePipeline::settle()
{
    co_return co_await settleFirst(static_cast<qsizetype>(settlements_.size()));
}

QCoro::Task<FilePipeline::Step> FilePipeline::settlePending(Pending pending)
{
    std::optional<FileRecord> completed;
    std::exception_ptr error;
    try {
        completed = co_await pending.task.result();
    } catch (...) {
        error = std::current_exception();
    }
    // The name stays reserved until the file is renamed or its partial removed, so that no
    // other card's copy can take it meanwhile. Another writer may have taken the reserved name
    // meanwhile: the file went to the next one.
    const QString landed = completed ? completed->destinationPath.value_or(pending.finalPath) : pending.finalPath;
    ShotLedger::Settled settled;
    settled = co_await settleInLedger(pending.finalPath, ShotLedger::shotKey(pending.record), completed, landed, pending.wanted);
    for (const ShotLedger::Parked& parked : std::as_const(settled.toRecord))
        recordParked(parked);
    // This file's fate, decided here.
    switch (settled.verdict) {
    case ShotLedger::Verdict::failed:
        keys_.ended(pending.record.id, pending.runKey);
        report(failure(pending.record, error));
        co_return Step { error };
    case ShotLedger::Verdict::removeOwn:
        keys_.archivedAt(pending.record.id, pending.runKey, settled.heldAt);
        report(Outcome { .count = RunTally::Count::foundInPlace, .file = pending.record, .heldInArchive = true });
        co_await removeArchivedCopy(landed);
        co_return Step {};
    case ShotLedger::Verdict::park:
        // Recorded by whichever engine settles the shot.
        families_->added(landed);
        keys_.archivedAt(pending.record.id, pending.runKey, landed);
        report(Outcome { .count = RunTally::Count::copiedForLaterRecord, .file = pending.record });
        co_return Step {};
    case ShotLedger::Verdict::removeParked:
    case ShotLedger::Verdict::keep:
        break;
    }
    families_->added(landed);
    keys_.archivedAt(pending.record.id, pending.runKey, landed);
    // A copy that took the shot from the copies that waited for it counts as found in place:
    // the waiting copy already counted as copied for its card.
    const bool tookTheShot = settled.verdict == ShotLedger::Verdict::removeParked;
    report(Outcome { .count = tookTheShot ? RunTally::Count::foundInPlace : RunTally::Count::copied,
                     .file = pending.record,
                     .record = *completed,
                     .durableFolder = VerifiedCopy::parentFolder(landed),
                     .archived = true,
                     .lost = pending.lost });
    for (const ShotLedger::Parked& parked : std::as_const(settled.toRemove))
        co_await removeArchivedCopy(*parked.record.destinationPath);
    co_return Step {};
}

QCoro::Task<ShotLedger::Settled> FilePipeline::settleInLedger(QString finalPath, QString shot, std::optional<FileRecord> completed,
                                                             QString landed, QString wanted)
{
    const std::optional<QString> checksum = completed ? completed->checksum : std::nullopt;
    const qint64 size = completed ? completed->fileSize : 0;
    for (;;) {
        const ShotLedger::Looks looks = setup_.ledger->looksFor(finalPath, landed, shot, checksum);
        const bool ownNeeded = completed && landed != wanted;
        ShotLedger::Seen seen;
        if (!looks.waiting.isEmpty() || !looks.sameChecksum.isEmpty() || ownNeeded) {
            // Bounded reads, not cancelled: a stopped run still settles every verified copy.
            auto lookJob = [looks, landed, size, ownNeeded, verified = completed.has_value(), root = setup_.root](std::stop_token) {
                ShotLedger::Seen seen;
                seen.standing = standingOf(looks.waiting, root.get());
                if (verified) {
                    for (const ShotLedger::Archived& other : looks.sameChecksum) {
                        if (ArchiveProbe::sameBytes(landed, other.path, size, root.get()) == ArchiveProbe::Holds::same) {
                            seen.sameBytesAt = other.path;
                            break;
                        }
                    }
                }
                if (ownNeeded)
                    seen.own = fileIdentityAt(landed, root.get());
                return seen;
            };
            seen = co_await onWorker(lookJob, {});
        }
        // Settled only while the book is as it was looked at; other runs change it meanwhile.
        if (std::optional<ShotLedger::Settled> settled
            = setup_.ledger->settleIfUnchanged(looks.generation, finalPath, shot, completed, landed, wanted, seen))
            co_return *settled;
    }
}

FilePipeline::Outcome FilePipeline::failure(const FileRecord& file, std::exception_ptr error)
{
    // Every card file that was not archived leaves its failure; the history keeps it apart from
    // any copy of the shot and from other cards' failures.
    FileRecord failed = file;
    failed.status = TransferStatus::failed;
    failed.errorMessage = DescribedError::userMessage(error);
    return Outcome { .count = RunTally::Count::failed, .file = file, .record = failed, .error = error };
}

FilePipeline::Outcome FilePipeline::recordOfAnotherEngine(const ShotLedger::Parked& parked)
{
    return Outcome { .file = parked.record,
                     .record = parked.record,
                     .durableFolder = VerifiedCopy::parentFolder(*parked.record.destinationPath) };
}

void FilePipeline::recordParked(const ShotLedger::Parked& parked)
{
    report(recordOfAnotherEngine(parked));
}

bool FilePipeline::standsAsVerified(const ShotLedger::Parked& parked, const DestinationRoot* root)
{
    // A waiting copy removed or replaced meanwhile gets no record that points nowhere, or to
    // another file. A disk that removes a name still open (the partial one) only once it is
    // closed changes the link count after the copy was looked at, as does anyone who adds a
    // link or an attribute: the same file with its size and modification time still stands.
    if (!parked.record.destinationPath)
        return false;
    const QString& path = *parked.record.destinationPath;
    const ShotLedger::FileIdentity now = fileIdentityAt(path, root);
    if (parked.identity.holdsTheSameBytes(now))
        return true;
    // A disk that numbers its files anew at each look (many user-space and network disks) shows
    // the same file under another number: then its bytes decide, read whole against the checksum
    // they were verified with. Not stopped with the run: an answer cut short would leave a
    // verified copy unrecorded.
    if (now.size != parked.record.fileSize || !parked.record.checksum)
        return false;
    return ArchiveProbe::digestOf(path, parked.record.fileSize, root, {}) == parked.record.checksum;
}

QSet<QString> FilePipeline::standingOf(const QList<ShotLedger::Parked>& released, const DestinationRoot* root)
{
    QSet<QString> standing;
    for (const ShotLedger::Parked& parked : released) {
        if (standsAsVerified(parked, root))
            standing.insert(*parked.record.destinationPath);
    }
    return standing;
}

QCoro::Task<> FilePipeline::recordIfStanding(QList<ShotLedger::Parked> released)
{
    if (released.isEmpty())
        co_return;
    auto lookJob = [released, root = setup_.root](std::stop_token) { return standingOf(released, root.get()); };
    QSet<QString> standing;
    standing = co_await onWorker(lookJob, {});
    // Released even when the run stopped: the names must not stay in use.
    const QList<ShotLedger::Parked> toRecord = setup_.ledger->release(released, standing);
    for (const ShotLedger::Parked& parked : toRecord)
        recordParked(parked);
}

QCoro::Task<> FilePipeline::removeArchivedCopy(QString path)
{
    // Never by the name alone: another disk may stand behind it now. A copy left is no loss.
    if (setup_.root) {
        auto removeJob = [path, root = setup_.root](std::stop_token) { return root->removeFile(path); };
        co_await onWorker(removeJob, {});
    }
    families_->removed(path);
    setup_.ledger->removed(path);
}

QCoro::Task<> FilePipeline::removeLeftovers(QStringList paths)
{
    for (const QString& path : std::as_const(paths)) {
        // Taken from the book first: a name another engine uses meanwhile is that engine's.
        if (stopped() || !setup_.ledger->claimForRemoval(path))
            continue;
        logger_.info(QStringLiteral("Copia doppia rimossa"), { { QStringLiteral("path"), path } });
        co_await removeArchivedCopy(path);
    }
}
