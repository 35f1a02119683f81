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
                         inUse = setup_.ledger->reservedNames()](std::stop_token stop) {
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
    const QSet<QString> inUse = setup_.ledger->reservedNames();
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
    const QList<LostRecord> lost = provedLost_.take(record.id);
    const QString wanted = renderedPath(record);

    // What stands under the name's family now, and whether the card and archive are still there.
    const Looked looked = co_await lookBeforeCopying(record, wanted);
    if (looked.runEnds)
        co_return Step { .error = looked.runEnds, .endsRun = true };
    if (stopped())
        co_return Step { cancellation() };
    // A name a copy took while the folder was listed is that copy's file, not a standing one.
    if (looked.found && !setup_.ledger->reservedNames().contains(looked.found->path))
        co_return co_await takeStandingCopy(record, *looked.found, lost);

    co_return co_await writeThenSettleApart(record, wanted, looked.taken, lost);
}

QCoro::Task<FilePipeline::Looked> FilePipeline::lookBeforeCopying(FileRecord record, QString wanted)
{
    // A copy found standing is taken only from a look that knows the run goes on: the write
    // looks for that itself.
    std::optional<LookedAhead> ahead = std::exchange(lookedAhead_, std::nullopt);
    if (ahead && ahead->recordId == record.id && ahead->wanted == wanted && !ahead->looked.found)
        co_return ahead->looked;
    // The folder is listed on a worker (an archive may be a slow disk), past the names the
    // ledger has in use now.
    auto compareJob = [record, wanted, inUse = setup_.ledger->reservedNames(), lookup = lookup(),
                       volumes = setup_.volumes](std::stop_token stop) {
        Looked result;
        // Before anything is looked at or written: a pulled card or archive disk leaves its
        // mount folder behind on the system disk, and the run ends.
        result.runEnds = runEndingError(volumes, nullptr);
        if (!result.runEnds)
            result = lookBeforeWriting(record, wanted, inUse, lookup, stop);
        return result;
    };
    co_return co_await onWorker(compareJob, setup_.stop);
}

QCoro::Task<FilePipeline::Step> FilePipeline::takeStandingCopy(FileRecord record, StandingCopy found, QList<LostRecord> lost)
{
    // A file already standing at the rendered path, or at one of its counter names, with the
    // source's bytes was archived by an import that ended before it could record it (a crash, a
    // killed process, a history batch that could not be written), or is recorded under another
    // key: never copied again under the next counter name.
    FileRecord archived = record;
    archived.destinationPath = found.path;
    archived.checksum = found.digest;
    archived.checksumAlgorithm = IntegrityVerifier::checksumAlgorithm;
    archived.status = TransferStatus::completed;
    archived.copiedAt = QDateTime::currentDateTimeUtc();
    // Already in the history under another key (the card read in another time zone moves its
    // shots' keys): a duplicate, which gets no second record. Either way every other card's file
    // of the shot is compared with it from now on.
    keys_.archivedAt(record.id, record.dedupKey, found.path);
    setup_.ledger->foundStanding(ShotLedger::shotKey(record), found.path, found.digest);
    bool recorded = recordedPaths_->contains(found.path);
    if (!recorded && setup_.isRecordedDestination) {
        auto recordedJob = [isRecorded = setup_.isRecordedDestination, path = found.path](std::stop_token) { return isRecorded(path); };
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
    co_return Step {};
}

QCoro::Task<FilePipeline::Step> FilePipeline::writeThenSettleApart(FileRecord record, QString wanted, QSet<QString> taken,
                                                                  QList<LostRecord> lost)
{
    const QString runKey = record.dedupKey;
    // A name that appeared since it was looked at is met by the write, which never replaces one.
    const QString finalPath = setup_.ledger->beginCopy(wanted, ShotLedger::shotKey(record), taken);
    keys_.begin(record.id, runKey);

    std::exception_ptr writeError;
    Written written;
    try {
        const std::optional<Detached<Placement>> previous = lastVerification_;
        // The next file is looked up as skipAsDuplicateInProject would, unless it shares this
        // file's key; what it finds is used only if the run has not met its key by then and the
        // book still sends that file to the history: handing the keys met to the line would copy
        // them all on every file.
        std::function<std::optional<LookedUp>(std::stop_token)> lookUpNext;
        if (nextRecord_) {
            lookUpNext = [next = *nextRecord_, key = record.dedupKey, lookup = lookup(), inUse = setup_.ledger->reservedNames(),
                          project = setup_.project, deviceName = setup_.device.volumeName,
                          inputs = setup_.inputs](std::stop_token stop) -> std::optional<LookedUp> {
                // A record still being built may wait on a card that stopped answering: this
                // file's write never waits for it, so that its verified copy is settled and
                // recorded. The next file is then looked up on its own.
                if (!next.isFinished())
                    return std::nullopt;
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
                         unsettled = setup_.unsettled, ledger = setup_.ledger](std::stop_token stop) mutable {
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
            Handover<Placement> verified;
            verifications.post([outcome, record, commits, verified, ledger, finalPath, root]() mutable {
                try {
                    VerifiedCopy::verifyPartial(outcome);
                } catch (...) {
                    ledger->ended(finalPath);
                    verified.fail(std::current_exception());
                    return;
                }
                commits.postOrRunHere([outcome, record, verified, ledger, finalPath, root]() mutable {
                    verified.settle([&] { return place(outcome, record, finalPath, *ledger, root.get()); });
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
        setup_.ledger->ended(finalPath);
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

    // Nothing was named: the name is free again.
    keys_.ended(record.id, runKey);
    setup_.ledger->ended(finalPath);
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

FilePipeline::Placement FilePipeline::place(const VerifiedCopy::WriteOutcome& outcome, const FileRecord& record, const QString& reserved,
                                            ShotLedger& ledger, const DestinationRoot* root)
{
    const QString shot = ShotLedger::shotKey(record);
    try {
        // Only the archive is read and named in the turn, never a card: another card's copy of
        // the shot waits for this one no longer than the archive takes.
        const ShotLedger::Turn turn = ledger.turnOf(shot);
        for (;;) {
            const ShotLedger::Looks looks = ledger.looksFor(shot, outcome.result.hash);
            // Bounded reads, not cancelled: a stopped run still settles every verified copy.
            std::optional<QString> sameBytesAt;
            for (const ShotLedger::Archived& other : looks.sameChecksum) {
                if (ArchiveProbe::sameBytes(outcome.partialPath, other.path, outcome.result.size, root) == ArchiveProbe::Holds::same) {
                    sameBytesAt = other.path;
                    break;
                }
            }
            // A copy of the shot found standing by another run meanwhile is looked at too.
            const std::optional<ShotLedger::Decision> decision = ledger.decide(reserved, looks.seen, sameBytesAt);
            if (!decision)
                continue;
            if (decision->verdict == ShotLedger::Verdict::discard) {
                // Never published: the partial file is this write's own.
                VerifiedCopy::discardPartial(outcome);
                ledger.ended(reserved);
                return Placement { .heldAt = decision->path };
            }
            // The name decided may be one that a copy of the shot still in flight reserved.
            VerifiedCopy::WriteOutcome named = outcome;
            if (decision->path != reserved)
                named.finalPath = decision->path;
            const FileRecord completed = VerifiedCopy::commitPartial(named, record);
            ledger.published(reserved, *completed.destinationPath, outcome.result.hash);
            return Placement { .completed = completed };
        }
    } catch (...) {
        ledger.ended(reserved);
        throw;
    }
}

QCoro::Task<FilePipeline::Step> FilePipeline::settlePending(Pending pending)
{
    Placement placed;
    std::exception_ptr error;
    try {
        placed = co_await pending.task.result();
    } catch (...) {
        error = std::current_exception();
    }
    // This file's fate, decided here.
    if (error) {
        keys_.ended(pending.record.id, pending.runKey);
        report(failure(pending.record, error));
        co_return Step { error };
    }
    if (!placed.completed) {
        // A published copy holds its bytes: the file is archived there.
        keys_.archivedAt(pending.record.id, pending.runKey, placed.heldAt);
        report(Outcome { .count = RunTally::Count::foundInPlace, .file = pending.record, .heldInArchive = true });
        co_return Step {};
    }
    const QString landed = *placed.completed->destinationPath;
    families_->added(landed);
    keys_.archivedAt(pending.record.id, pending.runKey, landed);
    report(Outcome { .count = RunTally::Count::copied,
                     .file = pending.record,
                     .record = *placed.completed,
                     .durableFolder = VerifiedCopy::parentFolder(landed),
                     .archived = true,
                     .lost = pending.lost });
    co_return Step {};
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
