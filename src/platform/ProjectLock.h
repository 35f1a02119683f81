#pragma once

#include <QString>
#include <memory>

// An exclusive advisory lock (flock) on one project's lock file beside the database: while a
// process holds it, no other process imports into that project. Inside one process the
// holders of the same project share one lock, so it keeps out other processes only, and the
// lock is released when the last holding goes.
namespace ProjectLock {

struct Attempt;

class Holding {
public:
    ~Holding();
    Holding(const Holding&) = delete;
    Holding& operator=(const Holding&) = delete;

private:
    explicit Holding(QString path) : path_(std::move(path)) {}
    friend Attempt tryAcquire(const QString& databasePath, const QString& projectId);
    QString path_;
};

struct Attempt {
    std::shared_ptr<Holding> holding; // set when the lock is held by this process
    bool heldElsewhere = false;       // another process holds it
    // That process as the kernel lists the lock (never a file's word for it): 0 when it cannot
    // be told. It has ended when its main thread is gone and only threads held inside calls that
    // a disk does not answer keep it, and its lock, from going.
    qint64 holderPid = 0;
    bool holderEnded = false;
    QString error;                    // why the lock file could not be locked otherwise
};

// "<database>-locks/<digest of the project id>.lock": the id never becomes a path itself.
QString lockFilePath(const QString& databasePath, const QString& projectId);

// Takes the lock without waiting.
Attempt tryAcquire(const QString& databasePath, const QString& projectId);

} // namespace ProjectLock
