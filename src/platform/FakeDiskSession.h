#pragma once

#include "DiskSession.h"

#include <QList>
#include <QMap>
#include <QObject>
#include <QPair>
#include <QSet>
#include <QThread>
#include <memory>

// A disk session for tests: its queue runs on the thread that made it, or with `ownThread` on a
// thread of its own as the real session's does; its disks and answers are set by the test, and
// every unmount, eject and program run is recorded. With a thread of its own, the test sets the
// disks before posting the work that reads them.
class FakeDiskSession final : public DiskSession {
public:
    explicit FakeDiskSession(bool ownThread = false);
    ~FakeDiskSession() override;

    // Set by the test.
    QStringList volumePaths;                           // what mountedVolumePaths() lists
    QMap<QString, DiskDescription> disks;              // by mount path
    QSet<QString> mountTargets;                        // isMountTarget() answers
    QList<UnmountResult> unmountAnswers;               // taken in order; unmounted once empty
    bool ejectAnswer = true;
    int programExitStatus = 0;

    // Recorded.
    bool scheduled = false;
    QList<DiskDescription> unmountCalls;
    QList<DiskDescription> ejectCalls;
    QList<QPair<QString, QStringList>> programCalls;
    QList<std::chrono::milliseconds> delays;

    // Deliver a report through the queue, as the real session would.
    void reportAppeared(const DiskDescription& description);
    void reportDisappeared(const DiskDescription& description);
    void reportChanged(const DiskDescription& description);

    void setCallbacks(DiskCallback appeared, DiskCallback disappeared, DiskCallback changed) override;
    void schedule() override;
    void post(Task task) override;
    void postAfter(std::chrono::milliseconds delay, Task task) override;
    QStringList mountedVolumePaths() const override;
    std::optional<DiskDescription> diskForVolumePath(const QString& path,
                                                     const std::optional<QString>& expectedBsdName) const override;
    bool isMountTarget(const QString& path) const override;
    UnmountResult unmountWholeDisk(const DiskDescription& disk, bool force) override;
    bool ejectDisk(const DiskDescription& disk) override;
    int runProgram(const QString& program, const QStringList& arguments) override;

private:
    std::unique_ptr<QThread> thread_;
    std::unique_ptr<QObject> context_;
    DiskCallback appeared_;
    DiskCallback disappeared_;
    DiskCallback changed_;
};
