#pragma once
// Shared by the copy benchmarks: fixture files, cache control, timing and peak memory.

#include <QString>
#include <QStringList>
#include <chrono>
#include <cstdint>
#include <optional>

namespace BenchFiles {

// Writes `size` bytes of incompressible data to `path` through one 4 MiB buffer and syncs it.
// A file of that size already there is kept.
bool makeFile(const QString& path, std::int64_t size, std::uint64_t seed);
// Drops a file's pages from the page cache so the next read comes from the disk.
void dropFromCache(const QString& path);
// Runs a program with an argument list; returns its standard output, or nothing (and says
// so) when it fails.
std::optional<QString> run(const QString& program, const QStringList& arguments);
// Peak resident memory of this process, in MiB.
double peakRssMiB();

inline double secondsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

} // namespace BenchFiles
