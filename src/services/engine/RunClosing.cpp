#include "RunClosing.h"

#include "AsyncSupport.h"
#include "FilePipeline.h"
#include "ImportRun.h"

#include "platform/Log.h"

#include <QCoroTimer>
#include <QTimer>
#include <mutex>
#include <vector>

namespace RunClosing {

namespace {

// The threads of the closings, until the process waits for them before it exits.
struct Registry {
    std::mutex mutex;
    std::vector<QThread*> threads;
};

Registry& registry()
{
    // Never destroyed: a closing may still run while the statics go at exit.
    static Registry* kept = new Registry;
    return *kept;
}

void keep(QThread* thread)
{
    const std::lock_guard lock(registry().mutex);
    registry().threads.push_back(thread);
}

// A pause of the closing's thread loop: the run's steps and the history's line go on meanwhile.
QCoro::Task<> pause()
{
    QTimer timer;
    timer.setSingleShot(true);
    timer.start(std::chrono::milliseconds(10));
    co_await timer;
}

QCoro::Task<> close(Handover handover, QDeadlineTimer deadline)
{
    Logger logger(QStringLiteral("com.corvane.copy-engine"));
    const std::shared_ptr<ImportRun> run = handover.run;
    // Each file written before the stop is settled as soon as its verification ends, even while a
    // write is held; after the stop no verification starts. Those are what is waited for.
    while (run->unsettled->load() > 0 && !deadline.hasExpired())
        co_await pause();
    const bool settled = run->unsettled->load() == 0;

    // Other cards' copies that waited for this run's copies in flight are recorded while they
    // stand, looked at on a worker; a look the disk does not answer in time proves nothing.
    const QList<ShotLedger::Parked> released = handover.ledger->abandonedBy(handover.owner);
    QSet<QString> standing;
    if (!released.isEmpty()) {
        Detached<QSet<QString>> look = SerialLine(workerPool()).submit<QSet<QString>>(
            [released, root = run->pinned.destinationRoot] { return FilePipeline::standingOf(released, root.get()); });
        while (!look.isFinished() && !deadline.hasExpired())
            co_await pause();
        if (look.isFinished()) {
            try {
                standing = look.waitForResult();
            } catch (...) {
            }
        }
    }
    for (const ShotLedger::Parked& parked : handover.ledger->release(released, standing))
        run->take(FilePipeline::recordOfAnotherEngine(parked));

    run->launchBatch();
    for (run->collectWrittenBatches(); !run->isHistoryIdle() && !deadline.hasExpired(); run->collectWrittenBatches())
        co_await pause();
    if (!settled)
        logger.warning(QStringLiteral("Chiusura: un file in verifica non è stato concluso; la prossima importazione della scheda lo risolve"));
    if (!run->isHistoryIdle())
        logger.warning(QStringLiteral("Chiusura: lo storico non è stato scritto in tempo; la prossima importazione della scheda registra le copie"));
    run->abandon();
    // The steps of a run whose engine went never resume: what they hold of the disks goes now.
    run->pinned = {};
    if (handover.inLedgerImport)
        handover.ledger->importEnded();
    handover.hold.reset();
    QThread::currentThread()->quit();
}

} // namespace

void hand(Handover handover)
{
    const QDeadlineTimer deadline(bound);
    if (!handover.thread) {
        handover.thread = new QThread();
        handover.thread->setObjectName(QStringLiteral("corvane-closing"));
        handover.context = new QObject();
        handover.context->moveToThread(handover.thread);
        QObject::connect(handover.thread, &QThread::finished, handover.context, &QObject::deleteLater);
        handover.thread->start();
    }
    keep(handover.thread);
    QObject* context = handover.context;
    QMetaObject::invokeMethod(context, [handover = std::move(handover), deadline]() mutable { close(std::move(handover), deadline); },
                              Qt::QueuedConnection);
}

void retire(QThread* thread)
{
    if (!thread)
        return;
    thread->quit();
    keep(thread);
}

bool waitForAll(QDeadlineTimer deadline)
{
    std::vector<QThread*> threads;
    {
        const std::lock_guard lock(registry().mutex);
        threads.swap(registry().threads);
    }
    bool all = true;
    for (QThread* thread : threads) {
        if (thread->wait(deadline)) {
            delete thread;
        } else {
            all = false;
            keep(thread);
        }
    }
    return all;
}

} // namespace RunClosing
