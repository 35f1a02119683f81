#pragma once

#include "ShotLedger.h"

#include "platform/ProjectLock.h"

#include <QDeadlineTimer>
#include <QObject>
#include <QThread>
#include <chrono>
#include <memory>

class ImportRun;

// The end of a run whose engine went away while it ran (the window closed, a lane dropped): the
// engine's thread hands the run over and returns at once, whatever the disks do, and the run is
// closed on its own thread. There every copy verified before the close, or whose verification
// ends within the bound, is settled and recorded, and the history is written. What cannot be
// settled within the bound (a write or a verification that a hung disk holds) is left, said in
// the log, for the next import of the card to resolve: a partial file, or a copy standing
// unrecorded. The project's lock is released, and the thread ends, only once no step of the run
// can write anything any more (or with the process).
//
// Why it is safe: once handed over, only the run's own thread touches the run (its steps there,
// then the closing); the engine's thread no longer does, and nothing is told or posted to the
// engine. Every wait of the closing that the records need has a bound; the process waits for the
// closings before it exits (waitForAll), at most as long as it is told.
namespace RunClosing {

// How long a closing waits for the run's steps and its history, at most.
inline constexpr std::chrono::seconds bound { 8 };

struct Handover {
    std::shared_ptr<ImportRun> run;
    std::shared_ptr<ShotLedger> ledger;
    // Whether the run counts among the ledger's imports running.
    bool inLedgerImport = false;
    std::shared_ptr<ProjectLock::Holding> hold;
    // The run's thread and the object living there; none when the run never left the engine's
    // thread (one is made then).
    QThread* thread = nullptr;
    QObject* context = nullptr;
};

// Closes the run on its thread; returns at once. From the engine's thread, which has detached
// itself from the run first.
void hand(Handover handover);

// Ends an idle run thread of an engine without waiting for it.
void retire(QThread* thread);

// Waits until every run handed over is closed and its thread ended, or the deadline; returns
// whether all are. Called before the process exits.
bool waitForAll(QDeadlineTimer deadline);

} // namespace RunClosing
