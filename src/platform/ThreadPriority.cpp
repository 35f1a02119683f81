#include "ThreadPriority.h"

#include "Log.h"

#include <QDir>
#include <QFile>

#include <algorithm>
#include <cerrno>
#include <sys/resource.h>
#include <unistd.h>

namespace {

// Below the import's threads, above nothing that matters: the window still draws whenever the
// import leaves a core free.
constexpr int kDrawingNice = 10;

// Never raises a thread that already stands lower.
bool lower(pid_t thread)
{
    errno = 0;
    const int current = ::getpriority(PRIO_PROCESS, static_cast<id_t>(thread));
    if (errno != 0)
        return false;
    return current >= kDrawingNice || ::setpriority(PRIO_PROCESS, static_cast<id_t>(thread), kDrawingNice) == 0;
}

} // namespace

namespace ThreadPriority {

bool lowerSoftwareDrawing()
{
    // Mesa's software rasteriser runs its own threads, named after it.
    QList<pid_t> rasterisers;
    const QDir tasks(QStringLiteral("/proc/self/task"));
    for (const QString& entry : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm(tasks.filePath(entry) + QStringLiteral("/comm"));
        if (comm.open(QIODevice::ReadOnly) && comm.readAll().startsWith("llvmpipe-"))
            rasterisers.append(static_cast<pid_t>(entry.toInt()));
    }
    if (rasterisers.isEmpty())
        return false;
    bool lowered = true;
    for (pid_t thread : std::as_const(rasterisers))
        lowered = lower(thread) && lowered;
    if (!lowered)
        Logger(QStringLiteral("com.corvane.app")).info(QStringLiteral("Priorità del disegno non abbassata"));
    return true;
}

int softwareDrawingThreads(int cores)
{
    return std::max(1, std::min(cores, std::max(2, cores / 2)));
}

SoftwareDrawingShare::SoftwareDrawingShare(int cores)
{
    if (qEnvironmentVariableIsSet("LP_NUM_THREADS"))
        return;
    set_ = qputenv("LP_NUM_THREADS", QByteArray::number(softwareDrawingThreads(cores)));
}

SoftwareDrawingShare::~SoftwareDrawingShare()
{
    if (set_)
        qunsetenv("LP_NUM_THREADS");
}

} // namespace ThreadPriority
