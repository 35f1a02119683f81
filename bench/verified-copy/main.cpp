// A folder of 4 x 512 MiB clips and 500 x 8 MiB photos copied to another folder on the same
// disk: the project's verified copy (write+hash to a partial file, sync, re-read from the
// disk, compare, dates, no-replace rename, a folder sync for every batch of files the history
// records; the previous file's verification overlapping the next file's write, as an import runs
// it) against `cp -r` followed by
// `sha256sum` of the sources and of the copies. Sources are dropped from the page cache
// before each run, so both read the card from the disk.
//
//   bench_verified_copy [work folder] [--small] [--keep]
//   (default /tmp; --small uses 4 x 64 MiB + 50 x 8 MiB; --keep leaves the data)

#include "../BenchFiles.h"
#include "services/copy/DescribedError.h"
#include "services/copy/VerifiedCopy.h"

#include <QCoreApplication>
#include <QDir>
#include <QFuture>
#include <QtConcurrent>
#include <cstdio>
#include <unistd.h>

using namespace BenchFiles;

namespace {

struct Fixture {
    QStringList names;
    std::int64_t totalBytes = 0;
};

Fixture makeSources(const QString& folder, bool small)
{
    Fixture fixture;
    const int clips = 4;
    const std::int64_t clipSize = (small ? 64 : 512) * 1024LL * 1024;
    const int photos = small ? 50 : 500;
    const std::int64_t photoSize = 8 * 1024LL * 1024;
    QDir().mkpath(folder);
    for (int i = 0; i < clips + photos; ++i) {
        const bool clip = i < clips;
        const QString name = clip ? QString("C%1.MP4").arg(i + 1, 4, 10, QChar('0'))
                                  : QString("IMG_%1.CR3").arg(i - clips + 1, 4, 10, QChar('0'));
        const std::int64_t size = clip ? clipSize : photoSize;
        if (!makeFile(folder + "/" + name, size, static_cast<std::uint64_t>(i + 1)))
            return {};
        fixture.names.append(name);
        fixture.totalBytes += size;
    }
    return fixture;
}

void settle(const QString& sources, const Fixture& fixture)
{
    ::sync();
    for (const QString& name : fixture.names)
        dropFromCache(sources + "/" + name);
}

// The files the history records at once; their folder is synced before each batch, on a line
// of its own beside the copies.
constexpr int kHistoryBatch = 8;

// Runs the files the way an import does: one write at a time, the previous file's
// verification and commit running beside it.
bool projectCopy(const QString& sources, const QString& target, const Fixture& fixture)
{
    QFuture<FileRecord> pending;
    bool ok = true;
    int unsynced = 0;
    std::shared_ptr<const DestinationRoot> root;
    QFuture<void> syncing;
    auto waitForSync = [&] {
        if (!syncing.isValid())
            return;
        try {
            syncing.waitForFinished();
        } catch (...) {
            std::fprintf(stderr, "folder sync failed: %s\n", qPrintable(DescribedError::userMessage(std::current_exception())));
            ok = false;
        }
        syncing = {};
    };
    auto syncFolder = [&] {
        waitForSync();
        syncing = QtConcurrent::run([root, target] { root->syncFolder(target); });
        unsynced = 0;
    };
    auto collect = [&] {
        if (!pending.isValid())
            return;
        try {
            pending.waitForFinished();
            pending.result();
            if (++unsynced == kHistoryBatch)
                syncFolder();
        } catch (...) {
            std::fprintf(stderr, "verification failed: %s\n",
                         qPrintable(DescribedError::userMessage(std::current_exception())));
            ok = false;
        }
        pending = {};
    };
    // Pinned once, as an import pins its archive folder.
    try {
        QDir().mkpath(target);
        root = DestinationRoot::open(target);
    } catch (...) {
        std::fprintf(stderr, "target failed: %s\n", qPrintable(DescribedError::userMessage(std::current_exception())));
        return false;
    }
    for (const QString& name : fixture.names) {
        VerifiedCopy::WriteOutcome outcome;
        try {
            outcome = VerifiedCopy::writePartial(sources + "/" + name, target + "/" + name, {}, root);
        } catch (...) {
            std::fprintf(stderr, "write failed: %s\n", qPrintable(DescribedError::userMessage(std::current_exception())));
            collect();
            waitForSync();
            return false;
        }
        collect();
        FileRecord record;
        record.sourcePath = outcome.sourcePath;
        record.fileName = name;
        pending = QtConcurrent::run([outcome, record] {
            VerifiedCopy::verifyPartial(outcome);
            return VerifiedCopy::commitPartial(outcome, record);
        });
    }
    collect();
    if (unsynced > 0)
        syncFolder();
    waitForSync();
    return ok;
}

bool naiveCopy(const QString& sources, const QString& target, const Fixture& fixture)
{
    if (!run("cp", { "-r", "--", sources, target }))
        return false;
    QStringList files;
    for (const QString& name : fixture.names)
        files << sources + "/" + name;
    for (const QString& name : fixture.names)
        files << target + "/" + name;
    const QStringList lines = run("sha256sum", QStringList { "--" } + files).value_or(QString()).split('\n', Qt::SkipEmptyParts);
    if (lines.size() != files.size())
        return false;
    const qsizetype half = fixture.names.size();
    for (qsizetype i = 0; i < half; ++i)
        if (lines[i].section(' ', 0, 0) != lines[i + half].section(' ', 0, 0))
            return false;
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList all = app.arguments();
    QStringList args;
    for (const QString& a : all)
        if (!a.startsWith("--"))
            args.append(a);
    const bool small = all.contains("--small");
    const QString base = (args.size() > 1 ? args[1] : QStringLiteral("/tmp")) + "/corvane-bench-verified-copy";
    const QString sources = base + "/card";
    const QString ours = base + "/corvane";
    const QString theirs = base + "/naive";
    QDir(ours).removeRecursively();
    QDir(theirs).removeRecursively();

    std::printf("preparing sources in %s ...\n", qPrintable(sources));
    std::fflush(stdout);
    const Fixture fixture = makeSources(sources, small);
    if (fixture.names.isEmpty())
        return 1;
    const double gib = static_cast<double>(fixture.totalBytes) / (1024.0 * 1024 * 1024);
    std::printf("%lld files, %.2f GiB\n", static_cast<long long>(fixture.names.size()), gib);

    settle(sources, fixture);
    auto start = std::chrono::steady_clock::now();
    const bool naiveOk = naiveCopy(sources, theirs, fixture);
    const double naiveSeconds = secondsSince(start);
    ::sync(); // cp leaves its copies in the page cache; shown apart, with what writing them out costs
    const double naiveSyncedSeconds = secondsSince(start);
    QDir(theirs).removeRecursively();

    settle(sources, fixture);
    start = std::chrono::steady_clock::now();
    const bool oursOk = projectCopy(sources, ours, fixture);
    const double oursSeconds = secondsSince(start);

    std::printf("cp -r + sha256sum (sources and copies): %.2f s  %.2f GiB/s  %s\n", naiveSeconds, gib / naiveSeconds,
                naiveOk ? "ok" : "FAILED");
    std::printf("  the same followed by sync: %.2f s\n", naiveSyncedSeconds);
    std::printf("corvane verified copy (durable, re-read from disk): %.2f s  %.2f GiB/s  %s\n", oursSeconds,
                gib / oursSeconds, oursOk ? "ok" : "FAILED");
    std::printf("ratio corvane/naive = %.2f (at most 1: corvane is no slower); against naive+sync %.2f\n",
                oursSeconds / naiveSeconds, oursSeconds / naiveSyncedSeconds);
    std::printf("peak RSS of the corvane process: %.1f MiB\n", peakRssMiB());

    if (!all.contains("--keep"))
        QDir(base).removeRecursively();
    return naiveOk && oursOk ? 0 : 1;
}
