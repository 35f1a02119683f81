#include "FilePipeline.h"

#include "EngineSupport.h"

#include "services/copy/CancellationError.h"
#include "services/copy/DescribedError.h"
#include "services/planning/ImportPlanner.h"
#include "services/planning/PathTemplateBuilder.h"
#include "services/planning/TreeWalk.h"

#include <QCoreApplication>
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
        const std::optional<QString> digest = standingFileDigest(candidate, size, &root, isCancelled);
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
    if (ownerGone())
        return;
    if (outcome.archived && outcome.record) {
        archived_.append(*outcome.record);
        // Recorded now: a later file of the run found standing there gets no second record.
        if (outcome.record->destinationPath)
            recordedPaths_.insert(*outcome.record->destinationPath);
    }
    setup_.report(outcome);
}

QCoro::Task<bool> FilePipeline::skipAsDuplicateInProject(FileRecord record)
{
    const QString key = record.dedupKey;
    bool duplicate = false;
    std::optional<ShotLedger::Archived> archivedHere;
    if (!seenKeys_.contains(key)) {
        archivedHere = setup_.ledger->archived(ShotLedger::shotKey(record.projectId, key));
        if (archivedHere) {
            bool standing = false;
            standing = co_await standsInArchive(archivedHere->path);
            if (ownerGone())
                co_return false;
            if (!standing)
                archivedHere.reset();
        }
    }
    if (seenKeys_.contains(key)) {
        // Within the run the first file's checksum is known (once its verification ended): one
        // shot only when the bytes agree. Unknown (its copy failed, or it was archived before
        // the run), the key decides.
        if (pending_ && pending_->record.dedupKey == key && !runChecksums_.contains(key)) {
            Step early;
            early = co_await settleOnce();
            if (early.error && !deferredError_)
                deferredError_ = early.error;
        }
        duplicate = true;
        if (runChecksums_.contains(key))
            duplicate = co_await holdsBytes(record, runChecksums_.value(key));
    } else if (archivedHere) {
        // Archived by another engine of this window after this run read the history.
        duplicate = co_await holdsBytes(record, archivedHere->checksum);
    } else {
        RecordedAt recorded;
        std::optional<LookedUp> ahead = std::exchange(lookedUp_, std::nullopt);
        if (ahead && ahead->recordId == record.id) {
            if (ahead->error)
                std::rethrow_exception(ahead->error);
            recorded = ahead->recorded;
        } else {
            recorded = co_await recordedCopyOf(record);
        }
        if (ownerGone())
            co_return false;
        if (recorded.looked)
            lookedAhead_ = LookedAhead { record.id, renderedPath(record), *recorded.looked };
        if (recorded.path) {
            if (recorded.holds == RecordedFile::holds) {
                duplicate = true;
            } else if (recorded.holds == RecordedFile::other) {
                // Another file took the recorded place: this one is copied beside it, and recorded.
                duplicate = false;
            } else {
                if (!archiveIndex_) {
                    const QString root = setup_.project.destinationPath;
                    // The archive can be large: walk it on a worker, not on the main thread.
                    auto indexJob = [root](std::stop_token stop) {
                        QSet<QString> index;
                        TreeWalk::regularFiles(root, [&](const TreeWalk::Entry& entry) {
                            index.insert(fileAndSizeKey(entry.name, entry.size));
                            return true;
                        }, { stop });
                        return index;
                    };
                    QSet<QString> index;
                    index = co_await offMainActor(indexJob, setup_.stop);
                    archiveIndex_ = index;
                }
                duplicate = archiveIndex_->contains(fileAndSizeKey(record.fileName, record.fileSize));
            }
        }
    }
    seenKeys_.insert(key);
    if (duplicate)
        report(Outcome { .count = RunTally::Count::duplicate, .file = record });
    co_return duplicate;
}

QCoro::Task<FilePipeline::RecordedAt> FilePipeline::recordedCopyOf(FileRecord record)
{
    if (!setup_.archivedPathOf)
        co_return RecordedAt {};
    // The names in use now: the copy follows on the main thread's next turn, as it would after
    // a look of its own.
    auto lookupJob = [lookup = lookup(), record, wanted = renderedPath(record), inUse = setup_.ledger->namesInUse()](std::stop_token stop) {
        return lookUp(lookup, record, wanted, inUse, stop);
    };
    RecordedAt recorded;
    recorded = co_await offMainActor(lookupJob, setup_.stop);
    co_return recorded;
}

FilePipeline::RecordedAt FilePipeline::lookUp(const Lookup& lookup, const FileRecord& record, const QString& wanted,
                                              const QSet<QString>& inUse, std::stop_token stop)
{
    RecordedAt recorded;
    if (lookup.archivedPathOf)
        recorded.path = lookup.archivedPathOf(record.dedupKey);
    // The key names the size: the recorded file is the size of this one.
    if (recorded.path)
        recorded.holds = recordedFileAt(*recorded.path, record.fileSize, lookup.root.get());
    // Surely no duplicate in the project: its copy comes next.
    if ((!recorded.path || recorded.holds == RecordedFile::other) && !stop.stop_requested())
        recorded.looked = lookBeforeWriting(record, wanted, inUse, lookup.root.get(), stop);
    return recorded;
}

FilePipeline::Looked FilePipeline::lookBeforeWriting(const FileRecord& record, const QString& wanted, const QSet<QString>& inUse,
                                                     const DestinationRoot* root, std::stop_token stop)
{
    Looked result;
    result.taken = ImportPlanner::takenNames(wanted, inUse);
    try {
        const QStringList standing = sameSizeFilesAt(wanted, record.fileSize, inUse);
        if (!standing.isEmpty())
            result.found = findStandingCopy(record.sourcePath, standing, record.fileSize, *root, stop);
    } catch (...) {
        // An unreadable source: the ordinary copy reports what is wrong.
    }
    return result;
}

QCoro::Task<bool> FilePipeline::standsInArchive(QString path)
{
    auto lookJob = [path, root = setup_.root](std::stop_token) { return fileStandsAt(path, root.get()); };
    bool standing = false;
    standing = co_await offMainActor(lookJob, setup_.stop);
    co_return standing;
}

QCoro::Task<bool> FilePipeline::skipAsDuplicateElsewhere(FileRecord record)
{
    const QString key = fileAndSizeKey(record.fileName, record.fileSize);
    if (!setup_.dedup.completedElsewhere.contains(key))
        co_return false;
    if (!decision_) {
        // The answer may take long: the disk is looked at again after it.
        lookedAhead_.reset();
        decision_ = co_await setup_.askAboutDuplicateElsewhere(record, setup_.dedup.completedElsewhere.value(key));
    }
    switch (*decision_) {
    case DuplicateDecision::cancel:
        throw CancellationError();
    case DuplicateDecision::skip: {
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

QCoro::Task<bool> FilePipeline::holdsBytes(FileRecord record, QString checksum)
{
    auto hashJob = [source = record.sourcePath](std::stop_token stop) {
        return IntegrityVerifier::sha256(source, IntegrityVerifier::stopTest(stop));
    };
    QString digest;
    try {
        digest = co_await offMainActor(hashJob, setup_.stop);
    } catch (...) {
        // Unreadable: no duplicate; its copy says what is wrong.
        co_return false;
    }
    if (digest == checksum)
        co_return true;
    distinctKeys_.insert(record.id, distinctKey(record.dedupKey, digest));
    co_return false;
}

QCoro::Task<FilePipeline::Step> FilePipeline::copy(FileRecord record)
{
    if (const QString distinct = distinctKeys_.take(record.id); !distinct.isEmpty())
        record.dedupKey = distinct;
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
            auto compareJob = [record, wanted, inUse = setup_.ledger->namesInUse(), root = setup_.root,
                               volumes = setup_.volumes](std::stop_token stop) {
                Looked result;
                // Before anything is looked at or written: a pulled card or archive disk leaves
                // its mount folder behind on the system disk, and the run ends.
                result.runEnds = runEndingError(volumes, nullptr);
                if (!result.runEnds)
                    result = lookBeforeWriting(record, wanted, inUse, root.get(), stop);
                return result;
            };
            looked = co_await offMainActor(compareJob, setup_.stop);
        }
        std::optional<StandingCopy> found = looked.found;
        taken = looked.taken;
        if (ownerGone())
            co_return Step { cancellation() };
        if (looked.runEnds)
            co_return Step { .error = looked.runEnds, .endsRun = true };
        if (ownerGone() || setup_.stop.stop_requested())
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
            // moves its shots' keys): a duplicate, which gets no second record.
            runChecksums_.insert(record.dedupKey, found->digest);
            bool recorded = recordedPaths_.contains(found->path);
            if (!recorded && setup_.isRecordedDestination) {
                auto recordedJob = [isRecorded = setup_.isRecordedDestination, path = found->path](std::stop_token) {
                    return isRecorded(path);
                };
                recorded = co_await offMainActor(recordedJob, setup_.stop);
                if (ownerGone() || setup_.stop.stop_requested())
                    co_return Step { cancellation() };
            }
            Outcome outcome { .count = RunTally::Count::foundInPlace, .file = record };
            if (!recorded)
                outcome.record = archived;
            report(outcome);
            co_return Step {};
        }
    }
    // A name that appeared since it was looked at is met by the write, which never replaces one.
    const QString finalPath = setup_.ledger->beginCopy(setup_.ledgerOwner, wanted, ShotLedger::shotKey(record), taken);

    std::exception_ptr writeError;
    Written written;
    try {
        std::optional<Detached<FileRecord>> previous;
        if (pending_)
            previous = pending_->task;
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
                    ahead.recorded = lookUp(lookup, following, ahead.wanted, inUse, stop);
                } catch (...) {
                    ahead.error = std::current_exception();
                }
                return ahead;
            };
        }
        auto writeJob = [source = record.sourcePath, finalPath, record, onBytesCopied = setup_.onBytesCopied,
                         adjust = setup_.adjustWriteOptions, verifications = verifications_, commits = commits_,
                         root = setup_.root, volumes = setup_.volumes, previous, lookUpNext](std::stop_token stop) mutable {
            // Before each file is written: a pulled card or archive disk ends the run here.
            Written written;
            written.runEnds = runEndingError(volumes, nullptr);
            if (written.runEnds)
                return written;
            IntegrityVerifier::WriteOptions options;
            options.isCancelled = IntegrityVerifier::stopTest(stop);
            options.onBytesCopied = [onBytesCopied](qint64 count) {
                QMetaObject::invokeMethod(QCoreApplication::instance(), [onBytesCopied, count] { onBytesCopied(count); },
                                          Qt::QueuedConnection);
            };
            if (adjust)
                adjust(options);
            VerifiedCopy::WriteOutcome outcome = VerifiedCopy::writePartial(source, finalPath, options, root);
            // The record (size, duplicate key) describes the file as it was when it was built: a
            // file that grew or shrank since is not archived under it.
            if (outcome.result.size != record.fileSize) {
                VerifiedCopy::discardPartial(outcome);
                throw IntegrityVerifier::VerificationError::sizeMismatch(record.fileSize, outcome.result.size);
            }
            // Queued here, not by the main thread: it starts the moment the previous file's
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
            // The previous file is settled next: waited for here, its end needs no trip of its
            // own through the main thread.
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
    if (ownerGone())
        co_return Step { cancellation() };
    if (!writeError && written.runEnds) {
        // Nothing was written: the name is free again, and the run ends as it is.
        co_await recordIfStanding(setup_.ledger->abandoned(finalPath));
        if (ownerGone())
            co_return Step { cancellation() };
        co_return Step { .error = written.runEnds, .endsRun = true };
    }

    if (!writeError) {
        Step previous;
        previous = co_await settle();
        if (ownerGone())
            co_return previous;
        pending_ = Pending { record, finalPath, wanted, written.verification };
        lookedUp_ = written.next;
        previous.verifying = true;
        co_return previous;
    }

    // Copies of the shot that waited for this one are recorded now.
    co_await recordIfStanding(setup_.ledger->abandoned(finalPath));
    co_await settle();
    if (ownerGone() || isCancellation(writeError) || setup_.stop.stop_requested())
        co_return Step { isCancellation(writeError) ? writeError : cancellation() };
    Outcome failed;
    failed = co_await failure(record, finalPath, writeError);
    if (ownerGone())
        co_return Step { cancellation() };
    failed.failedWriting = true;
    report(failed);
    co_return Step { writeError };
}

QCoro::Task<FilePipeline::Step> FilePipeline::settle()
{
    Step step;
    step = co_await settleOnce();
    if (!step.error)
        step.error = std::exchange(deferredError_, nullptr);
    co_return step;
}

QCoro::Task<FilePipeline::Step> FilePipeline::settleOnce()
{
    if (!pending_)
        co_return Step {};
    Pending pending = std::move(*pending_);
    pending_.reset();

    std::optional<FileRecord> completed;
    std::exception_ptr error;
    try {
        completed = co_await pending.task.result();
    } catch (...) {
        error = std::current_exception();
    }
    if (ownerGone())
        co_return Step { error };
    if (completed && completed->checksum && !runChecksums_.contains(pending.record.dedupKey))
        runChecksums_.insert(pending.record.dedupKey, *completed->checksum);
    // The name stays reserved until the file is renamed or its partial removed, so that no
    // other card's copy can take it meanwhile. Another writer may have taken the reserved name
    // meanwhile: the file went to the next one.
    const QString landed = completed ? completed->destinationPath.value_or(pending.finalPath) : pending.finalPath;
    const QString shot = ShotLedger::shotKey(pending.record);
    // Asked before the ledger is told: from verified() to settle() the book must not change
    // under this copy (another engine's copy of the key settled meanwhile would be missed). Only
    // a copy under another name than the wanted one may have to wait for another copy.
    const std::optional<ShotLedger::Parked> waiting = setup_.ledger->waitingFor(pending.finalPath, shot);
    const QString own = completed && landed != pending.wanted ? landed : QString();
    SeenCopies seen;
    if (waiting || !own.isEmpty()) {
        seen = co_await lookAtCopies(waiting, own);
        if (ownerGone())
            co_return Step { error };
    }
    const ShotLedger::Verified verified = setup_.ledger->verified(pending.finalPath, shot, completed, landed, seen.waitingStands);
    if (verified.verdict == ShotLedger::Verdict::removeParked) {
        report(Outcome { .count = RunTally::Count::foundInPlace,
                           .file = pending.record,
                           .record = *completed,
                           .durableFolder = VerifiedCopy::parentFolder(pending.finalPath),
                           .archived = true });
        co_await removeArchivedCopy(*verified.parked->record.destinationPath);
        co_return Step {};
    }
    if (verified.parked) {
        ShotLedger::Parked parked = *verified.parked;
        // Verified with other bytes than this copy: another shot of the key, recorded apart.
        if (completed && parked.record.checksum && parked.record.checksum != completed->checksum)
            parked.record.dedupKey = distinctKey(parked.record.dedupKey, *parked.record.checksum);
        recordParked(parked);
    }

    if (completed) {
        bool sameBytesArchived = false;
        if (verified.compareWith)
            sameBytesArchived = co_await holdsTheSameBytes(*verified.compareWith, *completed);
        if (ownerGone())
            co_return Step { cancellation() };
        switch (setup_.ledger->settle(*completed, landed, pending.wanted, sameBytesArchived, seen.own)) {
        case ShotLedger::Verdict::removeOwn:
            report(Outcome { .count = RunTally::Count::foundInPlace, .file = pending.record });
            co_await removeArchivedCopy(landed);
            co_return Step {};
        case ShotLedger::Verdict::park:
            // Recorded by whichever engine settles the shot.
            report(Outcome { .count = RunTally::Count::copiedForLaterRecord, .file = pending.record });
            co_return Step {};
        case ShotLedger::Verdict::keep:
        case ShotLedger::Verdict::removeParked:
            break;
        }
        // Another copy of the key with other bytes is archived: this one is another shot.
        if (verified.otherBytesArchived && completed->checksum)
            completed->dedupKey = distinctKey(completed->dedupKey, *completed->checksum);
        report(Outcome { .count = RunTally::Count::copied,
                           .file = pending.record,
                           .record = *completed,
                           .durableFolder = VerifiedCopy::parentFolder(landed),
                           .archived = true });
        co_return Step {};
    }
    Outcome failed;
    failed = co_await failure(pending.record, pending.finalPath, error);
    if (ownerGone())
        co_return Step { error };
    report(failed);
    co_return Step { error };
}

QCoro::Task<FilePipeline::Outcome> FilePipeline::failure(FileRecord file, QString ownPath, std::exception_ptr error)
{
    Outcome outcome { .count = RunTally::Count::failed, .file = file, .error = error };
    // Another engine's archived copy of the shot, while it stands, keeps its record.
    bool archivedElsewhere = false;
    if (const std::optional<QString> other = setup_.ledger->archivedElsewhere(ShotLedger::shotKey(file), ownPath))
        archivedElsewhere = co_await standsInArchive(*other);
    if (!archivedElsewhere) {
        FileRecord failed = file;
        failed.status = TransferStatus::failed;
        failed.errorMessage = DescribedError::userMessage(error);
        outcome.record = failed;
    }
    co_return outcome;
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

bool FilePipeline::standsAsVerified(const ShotLedger::Parked& parked, const DestinationRoot* root, bool mayRead)
{
    // A waiting copy removed or replaced meanwhile gets no record that points nowhere, or to
    // another file.
    if (!parked.record.destinationPath)
        return false;
    const QString& path = *parked.record.destinationPath;
    const ShotLedger::FileIdentity now = fileIdentityAt(path, root);
    if (parked.identity.isStill(now))
        return true;
    // The same file with another status-change time: a disk that removes a name still open
    // (the partial one) only once it is closed changes the link count after the copy was looked
    // at, as does anyone who adds a link or an attribute. Not a reason to leave a second copy, or
    // the only one unrecorded: its bytes decide.
    if (!mayRead || !parked.identity.isSameFile(now) || !parked.record.checksum)
        return false;
    try {
        return standingFileDigest(path, parked.record.fileSize, root, {}, &parked.identity) == parked.record.checksum;
    } catch (...) {
        return false;
    }
}

QCoro::Task<bool> FilePipeline::standsAsVerified(ShotLedger::Parked parked)
{
    auto lookJob = [parked, root = setup_.root](std::stop_token) { return standsAsVerified(parked, root.get(), true); };
    bool standing = false;
    standing = co_await offMainActor(lookJob, {});
    co_return standing;
}

QCoro::Task<> FilePipeline::recordIfStanding(QList<ShotLedger::Parked> released)
{
    for (const ShotLedger::Parked& parked : std::as_const(released)) {
        bool standing = false;
        standing = co_await standsAsVerified(parked);
        if (ownerGone())
            co_return;
        if (standing)
            recordParked(parked);
        else
            setup_.ledger->forget(parked);
    }
}

QCoro::Task<FilePipeline::SeenCopies> FilePipeline::lookAtCopies(std::optional<ShotLedger::Parked> waiting, QString own)
{
    auto lookJob = [waiting, own, root = setup_.root](std::stop_token) {
        SeenCopies seen;
        seen.waitingStands = waiting && standsAsVerified(*waiting, root.get(), true);
        if (!own.isEmpty())
            seen.own = fileIdentityAt(own, root.get());
        return seen;
    };
    SeenCopies seen;
    seen = co_await offMainActor(lookJob, {});
    co_return seen;
}

QCoro::Task<> FilePipeline::removeArchivedCopy(QString path)
{
    // Never by the name alone: another disk may stand behind it now. A copy left is no loss.
    if (setup_.root) {
        auto removeJob = [path, root = setup_.root](std::stop_token) { return root->removeFile(path); };
        co_await offMainActor(removeJob, {});
    }
    setup_.ledger->removed(path);
}

QCoro::Task<bool> FilePipeline::holdsTheSameBytes(ShotLedger::Archived other, FileRecord copy)
{
    if (!setup_.root)
        co_return false;
    // Read through the folder the run pinned, off the main thread: another writer may have put
    // other bytes at that name since, and then this copy is the only one of the shot.
    auto compareJob = [path = other.path, size = copy.fileSize, root = setup_.root](std::stop_token stop) {
        return standingFileDigest(path, size, root.get(), IntegrityVerifier::stopTest(stop));
    };
    std::optional<QString> digest;
    try {
        digest = co_await offMainActor(compareJob, setup_.stop);
    } catch (...) {
        // Not known to stand: this copy stays.
        digest.reset();
    }
    co_return digest == other.checksum;
}
