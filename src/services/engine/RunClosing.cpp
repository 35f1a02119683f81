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
    // The copies verified before the close are recorded first, at once: the wait below may take
    // the whole bound when a card holds a verification. Each file written before the stop is
    // settled as soon as its verification ends, even while a write is held; after the stop no
    // verification starts. Those are what is waited for, each recorded as it settles (its record
    // is queued before it counts as settled: the batch sent after the last look holds it).
    bool settled = false;
    for (;;) {
        settled = run->unsettled->load() == 0;
        run->launchBatch();
        if (settled || deadline.hasExpired())
            break;
        co_await pause();
    }
    for (run->collectWrittenBatches(); !run->isHistoryIdle() && !deadline.hasExpired(); run->collectWrittenBatches())
        co_await pause();
    if (!settled)
        logger.warning(QStringLiteral("Chiusura: un file in verifica non è stato concluso; la prossima importazione della scheda lo risolve"));
    if (!run->isHistoryIdle())
        logger.warning(QStringLiteral("Chiusura: lo storico non è stato scritto in tempo; la prossima importazione della scheda registra le copie"));
    run->abandon();
    // The steps of a run whose engine went never resume: what they hold of the disks goes now.
    run->pinned = {};
    // The ledger keeps the shots archived while a copy of this run is still in flight.
    if (handover.inLedgerImport)
        handover.ledger->importEnded();
    // The project stays this process's while a step of the run may still write into its archive
    // or its history (a disk that answers late): another import of it waits until then, or until
    // this process ends.
    while (run->isAway() || run->unsettled->load() > 0 || !run->isHistoryIdle()) {
        co_await pause();
        run->collectWrittenBatches();
    }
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
