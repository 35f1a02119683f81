// SHA-256 of one large file: the project's streamed hash against coreutils' sha256sum, on
// the same file in one run, both from the disk (cold) and from the page cache (warm).
//
//   bench_hash [work folder] [size in MiB] [--keep]   (defaults: /tmp, 1024; --keep leaves the file)

#include "../BenchFiles.h"
#include "services/copy/IntegrityVerifier.h"

#include <QCoreApplication>
#include <QDir>
#include <cstdio>

using namespace BenchFiles;

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList all = app.arguments();
    QStringList args;
    for (const QString& a : all)
        if (!a.startsWith("--"))
            args.append(a);
    const QString base = args.size() > 1 ? args[1] : QStringLiteral("/tmp");
    const std::int64_t mib = args.size() > 2 ? args[2].toLongLong() : 1024;
    const QString folder = base + "/corvane-bench-hash";
    QDir().mkpath(folder);
    const QString file = folder + "/sample.bin";
    std::printf("file: %s (%lld MiB)\n", qPrintable(file), static_cast<long long>(mib));
    if (!makeFile(file, mib * 1024 * 1024, 42))
        return 1;

    const double gib = static_cast<double>(mib) / 1024.0;
    bool agree = true;
    for (const bool cold : { true, false }) {
        if (cold)
            dropFromCache(file);
        auto start = std::chrono::steady_clock::now();
        const QString ours = IntegrityVerifier::sha256(file);
        const double oursSeconds = secondsSince(start);

        if (cold)
            dropFromCache(file);
        start = std::chrono::steady_clock::now();
        const QString theirs = run("sha256sum", { "--", file }).value_or(QString()).section(' ', 0, 0);
        const double theirSeconds = secondsSince(start);

        agree = agree && ours == theirs;
        std::printf("%s  corvane  %.3f s  %.2f GiB/s\n", cold ? "cold" : "warm", oursSeconds, gib / oursSeconds);
        std::printf("%s  sha256sum %.3f s  %.2f GiB/s\n", cold ? "cold" : "warm", theirSeconds, gib / theirSeconds);
        std::printf("%s  ratio sha256sum/corvane = %.2f (above 1: corvane is faster)\n", cold ? "cold" : "warm",
                    theirSeconds / oursSeconds);
    }
    std::printf("digests agree: %s\n", agree ? "yes" : "NO");
    std::printf("peak RSS of the corvane process: %.1f MiB\n", peakRssMiB());

    if (!all.contains("--keep"))
        QDir(folder).removeRecursively();
    return agree ? 0 : 1;
}
