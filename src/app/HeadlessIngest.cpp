#include "HeadlessIngest.h"

#include "models/AppConfig.h"
#include "models/Device.h"
#include "platform/Log.h"
#include "platform/ProjectLock.h"
#include "platform/TerminationSignals.h"
#include "services/engine/AsyncSupport.h"
#include "services/engine/CopyEngine.h"
#include "services/planning/ImportPlanner.h"
#include "services/planning/PathTemplateBuilder.h"
#include "services/planning/PathTemplateInput.h"
#include "services/store/DatabaseService.h"
#include "services/store/StoreError.h"
#include "utilities/ByteCount.h"
#include "utilities/FileHelpers.h"

#include <QCoroSignal>
#include <QCoroTimer>
#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QPointer>
#include <QTimer>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <memory>
#include <unistd.h>
#include <vector>

namespace {

constexpr int kSamplingMilliseconds = 200;

// Set once standard output could not be written; main thread only.
bool outputLost = false;

void print(const QString& line)
{
    // A reader that went away (`| head`) stops the output, never the import.
    if (outputLost)
        return;
    const QByteArray bytes = line.toUtf8() + '\n';
    const bool written = std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stdout) == static_cast<size_t>(bytes.size());
    // Progress is read live through pipes, so every line leaves at once.
    if (written && std::fflush(stdout) == 0)
        return;
    const int error = errno;
    outputLost = true;
    Logger(QStringLiteral("com.corvane.app")).warning(QStringLiteral("Uscita standard non scrivibile: l'importazione prosegue senza"),
                                                      { { QStringLiteral("error"), QString::fromLocal8Bit(std::strerror(error)) } });
}

void onWriteFault(int)
{
}

// A write to a closed pipe (SIGPIPE) or past the file-size limit (SIGXFSZ) would end the process
// between a verified copy and its record: with a handler that does nothing, the write fails with
// EPIPE or EFBIG instead, and each failure is dealt with where it happens. A handler rather than
// SIG_IGN, so that the programs started from here get the default actions back. Kept to the end
// of the process: a log line written while it tears down may meet the closed pipe too.
void letWriteFaultsFail()
{
    struct sigaction action {};
    action.sa_handler = onWriteFault;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int number : { SIGPIPE, SIGXFSZ })
        ::sigaction(number, &action, nullptr);
}

QString describe(const std::exception& error)
{
    if (const auto* store = dynamic_cast<const StoreError*>(&error))
        return store->description();
    return QString::fromLocal8Bit(error.what());
}

// An absolute, clean path; relative ones are taken against the current folder.
QString absolutePath(const QString& path)
{
    return QDir::cleanPath(QDir::current().absoluteFilePath(path));
}

// Whether a relative path taken against the current folder still has valid UTF-8 text.
bool currentFolderIsUtf8()
{
    std::vector<char> buffer(4096);
    while (!::getcwd(buffer.data(), buffer.size())) {
        if (errno != ERANGE)
            return true; // unreadable: the path's check finds nothing there anyway
        buffer.resize(buffer.size() * 2);
    }
    bool valid = true;
    decodedPath(QByteArrayView(buffer.data()), valid);
    return valid;
}

// The position of the value after the first occurrence of the flag, unless missing or a flag.
std::optional<qsizetype> valueAt(const QString& flag, const QStringList& arguments)
{
    const qsizetype at = arguments.indexOf(flag);
    if (at < 0 || at + 1 >= arguments.size() || arguments[at + 1].startsWith(QStringLiteral("--")))
        return std::nullopt;
    return at + 1;
}

} // namespace

namespace HeadlessIngest {

const QString& usage()
{
    static const QString text = QStringList {
        QStringLiteral("Usage: Corvane --ingest <mount point> --project <name> [--into <folder>] [--template <template>]"),
        QStringLiteral("                [--input <label>=<value> ...]"),
        QString(),
        QStringLiteral("  --ingest    volume to import, e.g. /Volumes/EOS_DIGITAL"),
        QStringLiteral("  --project   name of the destination project"),
        QStringLiteral("  --into      archive folder; required if the project does not exist yet"),
        QStringLiteral("  --template  folder tree, default ") + defaultTemplate(),
        QStringLiteral("  --input     value of an {INPUT} variable of the path, e.g. --input Client=Ostrel;"),
        QStringLiteral("              repeat it once per variable"),
        QString(),
        QStringLiteral("The database is the app's own; `CORVANE_DB` points to a different one."),
    }.join(u'\n');
    return text;
}

std::optional<QString> terminalAnswer(const QStringList& arguments, const QString& version)
{
    const QStringList flags = arguments.mid(1);
    if (flags.contains(QStringLiteral("--help")) || flags.contains(QStringLiteral("-h")))
        return usage();
    if (flags.contains(QStringLiteral("--version")))
        return QStringLiteral("Corvane ") + version;
    return std::nullopt;
}

void printLine(const QString& line)
{
    print(line);
}

const QString& defaultTemplate()
{
    static const QString text = QStringLiteral("{YYYY}-{MM}/{CAMERA_MODEL}");
    return text;
}

std::optional<QString> value(const QString& flag, const QStringList& arguments)
{
    const std::optional<qsizetype> at = valueAt(flag, arguments);
    if (!at)
        return std::nullopt;
    return arguments[*at];
}

QStringList decodedArguments(int argc, const char* const* argv, QSet<qsizetype>& notUtf8)
{
    QStringList arguments;
    for (int i = 0; i < argc; ++i) {
        bool valid = true;
        arguments << decodedPath(QByteArrayView(argv[i]), valid);
        if (!valid)
            notUtf8.insert(i);
    }
    return arguments;
}

QStringList values(const QString& flag, const QStringList& arguments)
{
    QStringList found;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        if (arguments[i] != flag || i + 1 >= arguments.size() || arguments[i + 1].startsWith(QStringLiteral("--")))
            continue;
        found << arguments[i + 1];
    }
    return found;
}

QMap<QString, QString> inputs(const QStringList& arguments)
{
    QMap<QString, QString> pairs;
    for (const QString& pair : values(QStringLiteral("--input"), arguments)) {
        const qsizetype equals = pair.indexOf(u'=');
        if (equals < 0)
            continue;
        pairs.insert(PathTemplateInput(pair.left(equals)).label().toLower(), pair.mid(equals + 1));
    }
    return pairs;
}

std::optional<Job> job(const QStringList& arguments, const QSet<qsizetype>& notUtf8)
{
    const std::optional<qsizetype> volumeAt = valueAt(QStringLiteral("--ingest"), arguments);
    if (!volumeAt)
        return std::nullopt;
    const QString& volume = arguments[*volumeAt];
    const auto pathNotUtf8 = [&](qsizetype at) {
        return notUtf8.contains(at) || (!QDir::isAbsolutePath(arguments[at]) && !arguments[at].isEmpty() && !currentFolderIsUtf8());
    };
    Job job;
    // An empty value stays empty so that it is refused, not read as the current folder.
    job.volume = volume.isEmpty() ? QString() : absolutePath(volume);
    job.volumeNotUtf8 = pathNotUtf8(*volumeAt);
    job.projectName = value(QStringLiteral("--project"), arguments).value_or(QString());
    if (const std::optional<qsizetype> intoAt = valueAt(QStringLiteral("--into"), arguments)) {
        const QString& into = arguments[*intoAt];
        job.destination = into.isEmpty() || QDir::isAbsolutePath(into) ? into : absolutePath(into);
        job.destinationNotUtf8 = pathNotUtf8(*intoAt);
    }
    job.pathTemplate = value(QStringLiteral("--template"), arguments);
    job.inputs = inputs(arguments);
    return job;
}

std::optional<Project> resolveProject(const Job& job, DatabaseService& database)
{
    if (!job.destination)
        return database.projectNamed(job.projectName);
    return database.projectNamed(job.projectName,
                                 Project::makeNew(job.projectName, *job.destination, job.pathTemplate.value_or(defaultTemplate())));
}

QString progressLine(const ImportProgress& progress)
{
    switch (progress.phase.kind) {
    case ImportPhase::Kind::scanning:
        return QStringLiteral("Scanning ") + progress.phase.text + QChar(0x2026);
    case ImportPhase::Kind::copying:
    case ImportPhase::Kind::verifying:
        return QStringLiteral("  %1 / %2  %3").arg(progress.processedFiles).arg(progress.totalFiles).arg(progress.phase.text);
    default:
        return QString();
    }
}

std::optional<QString> ProgressPrinter::next(const QString& line, bool stopping)
{
    if (stopping || line == last_)
        return std::nullopt;
    last_ = line;
    return line;
}

QCoro::Task<int> perform(Job job, std::shared_ptr<Interruption> interruption)
{
    if (job.projectName.isEmpty()) {
        print(usage());
        co_return kUsageError;
    }
    // An empty volume is not the current folder, and an empty archive folder would make a
    // project that can never import.
    if (job.volume.isEmpty()) {
        print(QStringLiteral("The value of --ingest is empty: give the mount point of the volume to import."));
        co_return kUsageError;
    }
    if (job.destination && job.destination->isEmpty()) {
        print(QStringLiteral("The value of --into is empty: give the archive folder of the new project."));
        co_return kUsageError;
    }
    // Its text names another path: the volume would be "not mounted", the archive folder made
    // under a name with U+FFFD in it.
    if (job.volumeNotUtf8) {
        print(QStringLiteral("The volume path %1 is not valid UTF-8: Corvane cannot use such names.").arg(job.volume));
        co_return kUsageError;
    }
    if (job.destinationNotUtf8) {
        print(QStringLiteral("The archive folder path %1 is not valid UTF-8: Corvane cannot use such names.").arg(*job.destination));
        co_return kUsageError;
    }
    const QFileInfo volumeInfo(job.volume);
    // A pulled card's mount folder stays behind, empty, on the system disk.
    if (!volumeInfo.exists() || !volumeInfo.isDir() || ImportPlanner::isLeftoverMountFolder(job.volume)) {
        print(QStringLiteral("The volume %1 is not mounted.").arg(job.volume));
        co_return kUsageError;
    }

    std::unique_ptr<DatabaseService> database;
    try {
        database = std::make_unique<DatabaseService>(AppConfig::databaseURL());
    } catch (const StoreError& error) {
        Logger(QStringLiteral("com.corvane.database")).error(QStringLiteral("Database non aperto"), { { QStringLiteral("path"), AppConfig::databaseURL() } });
        print(QStringLiteral("Can't open the database: ") + DatabaseService::openingFailure(error));
        print(QStringLiteral("History file: ") + AppConfig::databaseURL());
        co_return kFailure;
    } catch (const std::exception& error) {
        print(QStringLiteral("Can't open the database: ") + describe(error));
        print(QStringLiteral("History file: ") + AppConfig::databaseURL());
        co_return kFailure;
    }

    std::optional<Project> project;
    try {
        project = resolveProject(job, *database);
    } catch (const std::exception& error) {
        print(QStringLiteral("Project not available: ") + describe(error));
        co_return kFailure;
    }
    if (!project) {
        print(QStringLiteral("The project \"") + job.projectName + QStringLiteral("\" does not exist: pass --into to create it."));
        co_return kUsageError;
    }

    const std::optional<Device> device = Device::mounted(job.volume);
    if (!device) {
        print(job.volume + QStringLiteral(" is not a mounted volume."));
        co_return kUsageError;
    }

    QStringList missing;
    for (const PathTemplateInput& request : PathTemplateBuilder::inputs(project->pathTemplate)) {
        if (!job.inputs.contains(request.id()))
            missing << request.label();
    }
    if (!missing.isEmpty()) {
        print(QStringLiteral("The project path asks for: ") + missing.join(QStringLiteral(", "))
              + QStringLiteral(". Pass them with --input <label>=<value>."));
        co_return kUsageError;
    }

    // Held until the end of the run, the sweep below included: another process importing into
    // this project would see its partial files deleted and its files recorded as failed.
    const ProjectLock::Attempt reservation = ProjectLock::tryAcquire(database->path(), project->id);
    if (!reservation.holding) {
        print(CopyEngine::lockRefusal(reservation, project->name).errorDescription());
        co_return kFailure;
    }

    print(QStringLiteral("Importing ") + device->volumeName + QStringLiteral(" into \"") + project->name
          + QStringLiteral("\" \u2192 ") + project->destinationPath);

    ImportProgress ended;
    {
        // Destroyed before the store it writes to, at the end of this block.
        auto engine = std::make_unique<CopyEngine>(*database, 900, 6);
        engine->canAskAboutDuplicateElsewhere = false;
        // Partial files that a crashed or killed run left behind go first (the sweep keeps
        // those that another import may still be writing).
        engine->sweepStalePartials(QStringList { project->destinationPath } + project->secondaryDestinationURLs());
        if (interruption->signalNumber == 0)
            engine->startImport(*device, *project, job.inputs);
        interruption->stop = [weak = QPointer<CopyEngine>(engine.get())] {
            if (weak)
                weak->cancel();
        };

        // Sampled, not pushed: the output stays bounded whatever the copy speed. The end of the
        // import cuts the wait short.
        ProgressPrinter printer;
        while (engine->isWorking()) {
            if (const std::optional<QString> line = printer.next(progressLine(engine->progress()), interruption->signalNumber != 0))
                print(*line);
            co_await qCoro(engine.get(), &CopyEngine::workingChanged, std::chrono::milliseconds(kSamplingMilliseconds));
        }
        interruption->stop = nullptr;
        ended = engine->progress();
    }

    const int stoppedBy = interruption->signalNumber;
    if (ended.phase.kind == ImportPhase::Kind::failed) {
        print(QStringLiteral("Failed: ") + ended.phase.text);
        co_return stoppedBy ? kSignalBase + stoppedBy : kFailure;
    }
    print(QStringLiteral("Finished: %1 copied, %2 duplicates, %3 errors \u2014 %4")
              .arg(ended.copiedFiles)
              .arg(ended.skippedFiles)
              .arg(ended.failedFiles)
              .arg(formattedByteCount(ended.copiedBytes)));
    if (stoppedBy)
        co_return kSignalBase + stoppedBy;
    co_return ended.failedFiles > 0 ? kFailure : kSuccess;
}

namespace {

// Whatever escapes the import still ends the run with a status instead of leaving the loop spinning.
QCoro::Task<int> guardedPerform(Job job, std::shared_ptr<Interruption> interruption)
{
    try {
        co_return co_await perform(std::move(job), std::move(interruption));
    } catch (const std::exception& error) {
        Logger(QStringLiteral("com.corvane.app")).error(QStringLiteral("Importazione interrotta: ") + describe(error));
    } catch (...) {
        Logger(QStringLiteral("com.corvane.app")).error(QStringLiteral("Importazione interrotta"));
    }
    co_return kFailure;
}

QString signalName(int number)
{
    switch (number) {
    case SIGINT: return QStringLiteral("SIGINT");
    case SIGTERM: return QStringLiteral("SIGTERM");
    case SIGHUP: return QStringLiteral("SIGHUP");
    default: return QStringLiteral("signal %1").arg(number);
    }
}

} // namespace

int run(const Job& job)
{
    Log::bootstrap();
    // Demo mode would swap the user's ignored devices for an empty list and import a card the
    // user chose to ignore; a command-line import always works on the real settings.
    AppConfig::overrideDemoModeForTesting(false);

    int status = kFailure;
    letWriteFaultsFail();
    QEventLoop loop;

    // Ending at once would leave archived files without their record and a partial file behind:
    // the first signal stops the import as a cancel does. Stopping takes one history write, so a
    // second signal is not allowed to cut it short.
    auto interruption = std::make_shared<Interruption>();
    TerminationSignals terminations({ SIGINT, SIGTERM, SIGHUP });
    QObject::connect(&terminations, &TerminationSignals::received, &loop, [interruption](int number) {
        if (interruption->signalNumber != 0)
            return;
        interruption->signalNumber = number;
        print(QStringLiteral("Stopping (%1): the history is written first; further signals are ignored.").arg(signalName(number)));
        if (interruption->stop)
            interruption->stop();
    });

    // Started from inside the loop, so that a check that ends the run at once can still quit it.
    QTimer::singleShot(0, &loop, [&] {
        QCoro::connect(guardedPerform(job, interruption), &loop, [&](int result) {
            status = result;
            loop.quit();
        });
    });
    loop.exec();

    // No copy, hash, record build or history write may still run while the process tears down.
    waitForBackgroundWork();
    std::fflush(stdout);
    std::fflush(stderr);
    return status;
}

} // namespace HeadlessIngest
