#pragma once

#include "models/Project.h"
#include "services/copy/ImportProgress.h"

#include <QCoroTask>
#include <QMap>
#include <QSet>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>

class DatabaseService;

// The window-less mode: imports one mounted volume into one project, prints its progress and a
// summary on standard output and ends with an exit status.
namespace HeadlessIngest {

// The parsed command line.
struct Job {
    // Absolute path of the volume, which messages name; empty when "--ingest" was given an empty value.
    QString volume;
    // Empty when "--project" is absent or has no usable value.
    QString projectName;
    // Absolute (a relative "--into" is taken against the current folder).
    std::optional<QString> destination;
    std::optional<QString> pathTemplate;
    // Keyed by the lower-cased label.
    QMap<QString, QString> inputs;
    // The volume's or the archive folder's path is not valid UTF-8 (as typed, or the current
    // folder a relative one is taken against): its text holds U+FFFD in place of the bad bytes
    // and names another file, which must be neither read nor made.
    bool volumeNotUtf8 = false;
    bool destinationNotUtf8 = false;

    bool operator==(const Job&) const = default;
};

// Exit statuses.
constexpr int kSuccess = 0;
constexpr int kFailure = 1;
constexpr int kUsageError = 2;
// SIGINT, SIGTERM and SIGHUP stop the import as a cancel does; the status is then 128 + the signal.
constexpr int kSignalBase = 128;

// A termination signal received during the run. Main thread only.
struct Interruption {
    // The first signal's number; 0 while none came.
    int signalNumber = 0;
    // Stops the running import; set while one runs.
    std::function<void()> stop;
};

const QString& usage();
// The folder tree of a project that the command line creates without "--template".
const QString& defaultTemplate();

// What "--help"/"-h" (the usage) or "--version" ask to have printed; nothing for other arguments.
std::optional<QString> terminalAnswer(const QStringList& arguments, const QString& version);
// Prints a line on standard output at once.
void printLine(const QString& line);

// The process arguments as text, and in `notUtf8` the positions of those that are not valid
// UTF-8 (their text holds U+FFFD in place of the bad bytes).
QStringList decodedArguments(int argc, const char* const* argv, QSet<qsizetype>& notUtf8);

// A job when the arguments (program path first) name a volume after "--ingest"; else nothing.
// `notUtf8` holds the positions of the arguments that were not valid UTF-8.
std::optional<Job> job(const QStringList& arguments, const QSet<qsizetype>& notUtf8 = {});
// The argument after the first occurrence of the flag, unless missing or itself a flag.
std::optional<QString> value(const QString& flag, const QStringList& arguments);
// The argument after every occurrence of the flag, skipping missing values and flags.
QStringList values(const QString& flag, const QStringList& arguments);
// The "--input <label>=<value>" pairs keyed by the normalised, lower-cased label; the later pair wins.
QMap<QString, QString> inputs(const QStringList& arguments);

// The newest project with exactly that name; without one, a new project saved into the store
// when the job names a destination. Throws StoreError.
std::optional<Project> resolveProject(const Job& job, DatabaseService& database);

// The line the progress loop shows for a moment of the import; empty when the phase has none.
QString progressLine(const ImportProgress& progress);

// Which of the sampled progress lines are printed: a line that differs from the last one printed
// (an empty one once, ending the last line with words), and none once a signal's stop line is out,
// so that the summary follows it.
class ProgressPrinter {
public:
    std::optional<QString> next(const QString& line, bool stopping);

private:
    QString last_;
};

// Runs the checks and the import on the main thread and gives the exit status. A signal noted in
// the interruption stops the import (or keeps it from starting) and decides the status.
QCoro::Task<int> perform(Job job, std::shared_ptr<Interruption> interruption);

// Needs a QCoreApplication. Installs logging and the handling of SIGINT, SIGTERM and SIGHUP (the
// first one stops the import; later ones are ignored so that the history is still written), runs
// perform() on the event loop, waits for background work to end and flushes the output; gives
// the status for main() to return. A closed standard output (SIGPIPE) or a write past the
// file-size limit (SIGXFSZ) never ends the process: the output stops or the copy fails, and the
// import goes on to its end.
int run(const Job& job);

} // namespace HeadlessIngest
