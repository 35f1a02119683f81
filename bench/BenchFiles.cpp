/*
 * Builds and measures the benchmarks' fixtures with POSIX calls. makeFile writes a reproducible
 * pseudo-random file and forces it to disk, so dropFromCache can then evict its pages and the next
 * read comes from the device. run starts a helper such as sha256sum and hands back its output.
 * peakRssMiB reports this process's memory high-water mark.
 */
#include "BenchFiles.h"

#include <QProcess>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace BenchFiles {

bool makeFile(const QString& path, std::int64_t size, std::uint64_t seed)
{
    const QByteArray native = path.toUtf8();
    struct stat st {};
    // Only the size is compared, so a second run with the same size skips the slow write.
    if (::stat(native.constData(), &st) == 0 && st.st_size == size)
        return true;
    const int fd = ::open(native.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
        std::perror(native.constData());
        return false;
    }
    constexpr std::size_t chunk = 4 * 1024 * 1024;
    auto* buffer = static_cast<std::uint64_t*>(std::aligned_alloc(4096, chunk));
    // For seed 0 the state starts at 1 rather than 0, a value the xorshift steps below would never
    // leave.
    std::uint64_t state = seed * 0x9E3779B97F4A7C15ull + 1;
    std::int64_t left = size;
    bool ok = true;
    while (left > 0 && ok) {
        // The whole buffer is refilled each round, but only n bytes of it are written: 10 MiB goes
        // out as 4, 4 and 2 MiB.
        for (std::size_t i = 0; i < chunk / 8; ++i) {
            state ^= state << 13;
            state ^= state >> 7;
            state ^= state << 17;
            buffer[i] = state;
        }
        const std::size_t n = static_cast<std::size_t>(std::min<std::int64_t>(left, chunk));
        ok = ::write(fd, buffer, n) == static_cast<ssize_t>(n);
        left -= static_cast<std::int64_t>(n);
    }
    std::free(buffer);
    // fsync runs before returning, so the data is on the device before a caller asks to drop it
    // from the cache.
    ok = ok && ::fsync(fd) == 0;
    ::close(fd);
    if (!ok)
        std::perror(native.constData());
    return ok;
}

void dropFromCache(const QString& path)
{
    const int fd = ::open(path.toUtf8().constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return;
    ::fdatasync(fd);
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
    ::close(fd);
}

std::optional<QString> run(const QString& program, const QStringList& arguments)
{
    QProcess process;
    // The child's standard error goes straight to ours, and only its standard output is captured.
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.start(program, arguments);
    if (!process.waitForFinished(-1) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        std::fprintf(stderr, "%s failed\n", qPrintable(program));
        return std::nullopt;
    }
    return QString::fromUtf8(process.readAllStandardOutput());
}

double peakRssMiB()
{
    struct rusage usage {};
    ::getrusage(RUSAGE_SELF, &usage);
    // On Linux ru_maxrss is in KiB, so dividing by 1024 gives MiB.
    return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

} // namespace BenchFiles
