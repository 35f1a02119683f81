#pragma once

#include "services/store/ProjectIntegrityChecker.h"

#include <QString>

// What the archive re-check shows: nothing, its progress, its outcome, or why it could not run.
struct IntegrityCheckState {
    enum class Kind { idle, running, finished, failed };

    Kind kind = Kind::idle;
    // running: records looked at and records in all (0 and 0 until the records are read).
    int done = 0;
    int total = 0;
    // finished: the outcome.
    ProjectIntegrityChecker::Result result;
    // failed: the store error's description.
    QString message;

    static IntegrityCheckState idle() { return {}; }
    static IntegrityCheckState running(int done, int total)
    {
        IntegrityCheckState state;
        state.kind = Kind::running;
        state.done = done;
        state.total = total;
        return state;
    }
    static IntegrityCheckState finished(ProjectIntegrityChecker::Result result)
    {
        IntegrityCheckState state;
        state.kind = Kind::finished;
        state.result = std::move(result);
        return state;
    }
    static IntegrityCheckState failed(QString message)
    {
        IntegrityCheckState state;
        state.kind = Kind::failed;
        state.message = std::move(message);
        return state;
    }

    bool isIdle() const { return kind == Kind::idle; }
    bool isRunning() const { return kind == Kind::running; }
    bool isFinished() const { return kind == Kind::finished; }
    bool isFailed() const { return kind == Kind::failed; }

    bool operator==(const IntegrityCheckState&) const = default;
};
