// Runs the built program as a user would: its own database and settings in a temporary home,
// a card folder with real photos, and the output, status, files and records checked afterwards.

#include "CommandLineSupport.h"
#include "app/HeadlessIngest.h"
#include "models/Device.h"
#include "services/copy/ImportError.h"
#include "support/MediaFolder.h"
#include "support/TempDir.h"
#include "support/TestWait.h"
#include "utilities/ByteCount.h"

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTimeZone>
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#ifndef CORVANE_BINARY
#error "CORVANE_BINARY must name the built program"
#endif

namespace {

using Outcome = RunOutcome;

struct Photo {
    const char* shared;
    const char* destination; // under the archive, by the default folder tree
};

// Capture months and models as the cameras wrote them.
const QList<Photo> kPhotos = {
    { "exif-samples/jpg/Canon_40D.jpg", "2008-05/Canon EOS 40D/Canon_40D.jpg" },
    { "exif-samples/jpg/Nikon_D70.jpg", "2008-03/NIKON D70/Nikon_D70.jpg" },
    { "exif-samples/jpg/Pentax_K10D.jpg", "2008-05/PENTAX K10D/Pentax_K10D.jpg" },
};

QString sha256sum(const QString& path)
{
    QProcess process;
    process.start(QStringLiteral("sha256sum"), { path });
    if (!process.waitForFinished(30000) || process.exitCode() != 0)
        return {};
    return QString::fromUtf8(process.readAllStandardOutput()).section(u' ', 0, 0);
}

class CommandLine : public ::testing::Test {
protected:
    QString databasePath() const { return home_.filePath(QStringLiteral("data/corvane.sqlite")); }
    QString archive() const { return home_.filePath(QStringLiteral("archive")); }
    QString card() const { return card_.path(); }

    // `program` runs in place of the program itself (its first entry, with the rest before `arguments`).
    Outcome corvane(const QStringList& arguments, const QString& workingDirectory = {}, const QMap<QString, QString>& extra = {},
                    const QStringList& program = {})
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.remove(QStringLiteral("CORVANE_DEMO"));
        environment.insert(QStringLiteral("CORVANE_DB"), databasePath());
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home_.filePath(QStringLiteral("config")));
        environment.insert(QStringLiteral("XDG_DATA_HOME"), home_.filePath(QStringLiteral("share")));
        // An empty value unsets the variable.
        for (auto it = extra.begin(); it != extra.end(); ++it) {
            if (it.value().isEmpty())
                environment.remove(it.key());
            else
                environment.insert(it.key(), it.value());
        }
        QProcess process;
        process.setProcessEnvironment(environment);
        if (!workingDirectory.isEmpty())
            process.setWorkingDirectory(workingDirectory);
        if (asNobody_) {
            environment.insert(QStringLiteral("HOME"), home_.path());
            process.setProcessEnvironment(environment);
            process.start(QStringLiteral("setpriv"), QStringList { QStringLiteral("--reuid=nobody"), QStringLiteral("--regid=nogroup"),
                                                                    QStringLiteral("--clear-groups"), QStringLiteral("--"),
                                                                    QStringLiteral(CORVANE_BINARY) }
                                                         + arguments);
        } else if (!program.isEmpty()) {
            process.start(program.first(), program.mid(1) + arguments);
        } else {
            process.start(QStringLiteral(CORVANE_BINARY), arguments);
        }
        return waitForRun(process);
    }

    // A card with three real photos whose modification time is set in the past.
    bool fillCard()
    {
        for (const Photo& photo : kPhotos) {
            const QString source = sharedMedia(QString::fromUtf8(photo.shared));
            if (source.isEmpty())
                return false;
            const QString target = card_.mkdir(QStringLiteral("DCIM/100TEST")) + u'/' + QFileInfo(source).fileName();
            if (!QFile::copy(source, target))
                return false;
            QFile file(target);
            if (!file.open(QIODevice::ReadWrite) || !file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner)
                || !file.setFileTime(kCardTime, QFileDevice::FileModificationTime))
                return false;
        }
        return true;
    }

    QString volumeName() const { return Device::mounted(card())->volumeName; }

    qint64 cardBytes() const
    {
        qint64 total = 0;
        for (const QString& file : filesUnder(card()))
            total += QFileInfo(card() + u'/' + file).size();
        return total;
    }

    QString importingLine(const QString& project, const QString& destination) const
    {
        return QStringLiteral("Importing ") + volumeName() + QStringLiteral(" into \"") + project + QStringLiteral("\" \u2192 ")
            + destination;
    }

    // Runs the program as the user nobody from now on: the home and the card become its own.
    bool runAsNobody()
    {
        if (QStandardPaths::findExecutable(QStringLiteral("setpriv")).isEmpty())
            return false;
        for (const QString& folder : { home_.path(), card() }) {
            QProcess chown;
            chown.start(QStringLiteral("chown"), { QStringLiteral("-R"), QStringLiteral("nobody:nogroup"), folder });
            if (!chown.waitForFinished(30000) || chown.exitCode() != 0)
                return false;
        }
        asNobody_ = true;
        return true;
    }

    const QDateTime kCardTime = QDateTime(QDate(2021, 6, 5), QTime(10, 11, 12, 345), QTimeZone::utc());
    TempDir home_;
    TempDir card_;
    bool asNobody_ = false;
};

} // namespace

// Without a volume to ingest the window opens; rendered once offscreen, it leaves at once and
// prints nothing on standard output.
TEST_F(CommandLine, WithoutAVolumeTheWindowOpens)
{
    const QString png = home_.filePath(QStringLiteral("window.png"));
    for (const QStringList& arguments : { QStringList {}, QStringList { QStringLiteral("--ingest") } }) {
        const Outcome outcome = corvane(arguments + QStringList { "--screenshot", png, "--screenshot-after", "0" }, {},
                                        { { QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen") } });
        EXPECT_EQ(outcome.status, 0) << outcome.err.toStdString();
        EXPECT_EQ(outcome.out, QString());
        EXPECT_TRUE(QFileInfo::exists(png));
        QFile::remove(png);
    }
}

// Help and version answer in the terminal; neither needs a display.
TEST_F(CommandLine, HelpAndVersionAnswerWithoutADisplay)
{
    const QMap<QString, QString> noDisplay = { { QStringLiteral("DISPLAY"), QString() },
                                               { QStringLiteral("WAYLAND_DISPLAY"), QString() },
                                               { QStringLiteral("QT_QPA_PLATFORM"), QString() } };
    for (const QString& flag : { QStringLiteral("--help"), QStringLiteral("-h") }) {
        const Outcome outcome = corvane({ flag }, {}, noDisplay);
        EXPECT_EQ(outcome.status, 0) << flag.toStdString() << outcome.err.toStdString();
        EXPECT_EQ(outcome.out, HeadlessIngest::usage() + u'\n') << flag.toStdString();
    }
    const Outcome version = corvane({ QStringLiteral("--version") }, {}, noDisplay);
    EXPECT_EQ(version.status, 0) << version.err.toStdString();
    EXPECT_EQ(version.out, QStringLiteral("Corvane " CORVANE_VERSION "\n"));
}

// The window without a display to open it on: one line on standard error and status 1, never
// an abort.
TEST_F(CommandLine, TheWindowWithoutADisplaySaysSoAndFails)
{
    const QList<QMap<QString, QString>> cases = {
        { { QStringLiteral("DISPLAY"), QString() }, { QStringLiteral("WAYLAND_DISPLAY"), QString() }, { QStringLiteral("QT_QPA_PLATFORM"), QString() } },
        { { QStringLiteral("DISPLAY"), QString() }, { QStringLiteral("WAYLAND_DISPLAY"), QString() }, { QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb") } },
        // A display that names no running server.
        { { QStringLiteral("DISPLAY"), QStringLiteral(":4711") }, { QStringLiteral("WAYLAND_DISPLAY"), QString() }, { QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb") } },
    };
    for (const auto& environment : cases) {
        const Outcome outcome = corvane({}, {}, environment);
        const std::string where = (environment.value("QT_QPA_PLATFORM") + u' ' + environment.value("DISPLAY")).toStdString();
        EXPECT_EQ(outcome.status, 1) << where << outcome.err.toStdString();
        EXPECT_EQ(outcome.out, QString()) << where;
        EXPECT_EQ(outcome.err.count(u'\n'), 1) << where << outcome.err.toStdString();
        EXPECT_TRUE(outcome.err.contains(QStringLiteral("display"))) << where << outcome.err.toStdString();
    }
}

// A platform that cannot be started for another reason than a display is named as Qt names it.
TEST_F(CommandLine, AWindowPlatformThatCannotStartIsNamedAsQtNamesIt)
{
    const QMap<QString, QString> environment = { { QStringLiteral("DISPLAY"), QString() },
                                                 { QStringLiteral("WAYLAND_DISPLAY"), QString() },
                                                 { QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("nosuchplatform") } };
    const Outcome outcome = corvane({}, {}, environment);
    EXPECT_EQ(outcome.status, 1) << outcome.err.toStdString();
    EXPECT_EQ(outcome.out, QString());
    EXPECT_TRUE(outcome.err.contains(QStringLiteral("\"nosuchplatform\""))) << outcome.err.toStdString();
    EXPECT_TRUE(outcome.err.contains(QStringLiteral("Corvane: cannot open the window: "))) << outcome.err.toStdString();
    EXPECT_FALSE(outcome.err.contains(QStringLiteral("display could be reached"))) << outcome.err.toStdString();
}

// The modes in which the program serves as its own child take no other option: given with
// others, as a user may type one, the mode says so on standard error and ends with status 2,
// importing nothing and reading nothing from the terminal.
TEST_F(CommandLine, AChildModeGivenOtherOptionsSaysSo)
{
    for (const QString& mode : { QStringLiteral("--show-file-panel"), QStringLiteral("--answer-other-archive-looks") }) {
        const Outcome outcome = corvane({ mode, QStringLiteral("--ingest"), card(), QStringLiteral("--project"), QStringLiteral("Q") });
        EXPECT_EQ(outcome.status, 2) << mode.toStdString();
        EXPECT_EQ(outcome.out, QString()) << mode.toStdString();
        EXPECT_EQ(outcome.err, mode + QStringLiteral(" is how Corvane starts a process of its own, and takes no other option: run "
                                                     "corvane --help for the command line.\n"))
            << mode.toStdString();
    }
    EXPECT_FALSE(QFileInfo::exists(databasePath()));
}

// Without a project name the usage is printed; an empty value names its option.
TEST_F(CommandLine, UsageErrors)
{
    const QString usage = HeadlessIngest::usage() + u'\n';
    const QList<std::pair<QStringList, QString>> cases = {
        { { QStringLiteral("--ingest"), card() }, usage },
        { { QStringLiteral("--ingest"), card(), QStringLiteral("--project"), QString() }, usage },
        { { QStringLiteral("--ingest"), card(), QStringLiteral("--project"), QStringLiteral("--into"), archive() }, usage },
        { { QStringLiteral("--ingest"), QString(), QStringLiteral("--project"), QStringLiteral("Trip") },
          QStringLiteral("The value of --ingest is empty: give the mount point of the volume to import.\n") },
        { { QStringLiteral("--ingest"), card(), QStringLiteral("--project"), QStringLiteral("Trip"), QStringLiteral("--into"), QString() },
          QStringLiteral("The value of --into is empty: give the archive folder of the new project.\n") },
    };
    for (const auto& [arguments, printed] : cases) {
        const Outcome outcome = corvane(arguments);
        EXPECT_EQ(outcome.status, 2) << arguments.join(u' ').toStdString();
        EXPECT_EQ(outcome.out, printed) << arguments.join(u' ').toStdString();
    }
    // Usage errors are found before the store is touched.
    EXPECT_FALSE(QFileInfo::exists(databasePath()));
}

// A card folder or an archive folder whose path is not valid UTF-8 cannot be named by its text
// (U+FFFD stands for the bad bytes): the run says so and makes nothing, neither the store nor a
// folder named with U+FFFD. A card file whose name is not valid UTF-8 fails, and its failure
// says why.
TEST_F(CommandLine, NamesThatAreNotUtf8)
{
    const QByteArray badCard = QFile::encodeName(home_.path()) + "/card\xff";
    const QByteArray badArchive = QFile::encodeName(home_.path()) + "/archive\xfe";
    ASSERT_EQ(::mkdir(badCard.constData(), 0755), 0);
    card_.write(QStringLiteral("DCIM/100TEST/a.jpg"), "a card's photo");
    // QProcess passes arguments as UTF-8 text: the bytes go through a script.
    const auto corvaneWithBytes = [&](const QByteArray& volume, const QByteArray& into) {
        const QString script = home_.write(QStringLiteral("run.sh"), "exec '" CORVANE_BINARY "' --ingest '" + volume
                                                                           + "' --project Trip --into '" + into + "'\n");
        return corvane({}, {}, {}, { QStringLiteral("/bin/sh"), script });
    };
    const QString replaced = QString::fromUtf8(badCard);
    const Outcome volume = corvaneWithBytes(badCard, QFile::encodeName(archive()));
    EXPECT_EQ(volume.status, 2) << volume.err.toStdString();
    EXPECT_EQ(volume.out, QStringLiteral("The volume path ") + replaced + QStringLiteral(" is not valid UTF-8: Corvane cannot use such names.\n"));
    const Outcome into = corvaneWithBytes(QFile::encodeName(card()), badArchive);
    EXPECT_EQ(into.status, 2) << into.err.toStdString();
    EXPECT_EQ(into.out, QStringLiteral("The archive folder path ") + QString::fromUtf8(badArchive)
                            + QStringLiteral(" is not valid UTF-8: Corvane cannot use such names.\n"));
    EXPECT_FALSE(QFileInfo::exists(databasePath()));
    EXPECT_FALSE(QFileInfo::exists(archive()));
    EXPECT_NE(::access(badArchive.constData(), F_OK), 0) << "the archive folder was made";
    EXPECT_FALSE(QFileInfo::exists(QString::fromUtf8(badArchive))) << "a folder named with U+FFFD was made";

    // A card file with such a name is a failure of the import, which names the name as its reason.
    const QByteArray badFile = QFile::encodeName(card()) + "/DCIM/100TEST/b\xff.jpg";
    const int fd = ::open(badFile.constData(), O_WRONLY | O_CREAT | O_EXCL, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, "x", 1), 1);
    ::close(fd);
    const Outcome import = corvane({ QStringLiteral("--ingest"), card(), QStringLiteral("--project"), QStringLiteral("Trip"),
                                     QStringLiteral("--into"), archive(), QStringLiteral("--template"), QStringLiteral("{KIND}") });
    EXPECT_EQ(import.status, 1) << import.out.toStdString() << import.err.toStdString();
    EXPECT_TRUE(import.lines().value(import.lines().size() - 1).startsWith(QStringLiteral("Finished: 1 copied, 0 duplicates, 1 errors")))
        << import.out.toStdString();
    QStringList failures;
    for (const Row& row : fileRecords(databasePath())) {
        if (row.status == QStringLiteral("failed"))
            failures << row.errorMessage;
    }
    EXPECT_EQ(failures, QStringList { QStringLiteral("File not readable because its name is not valid UTF-8: ") + card()
                                      + QStringLiteral("/DCIM/100TEST/b\uFFFD.jpg.") });
}

TEST_F(CommandLine, MissingVolume)
{
    const QString missing = card() + QStringLiteral("/gone");
    const QString regularFile = card_.write(QStringLiteral("file.jpg"), "x");
    for (const QString& path : { missing, regularFile }) {
        const Outcome outcome = corvane({ QStringLiteral("--ingest"), path, QStringLiteral("--project"), QStringLiteral("Trip"),
                                          QStringLiteral("--into"), archive() });
        EXPECT_EQ(outcome.status, 2);
        EXPECT_EQ(outcome.out, QStringLiteral("The volume ") + path + QStringLiteral(" is not mounted.\n"));
    }
    EXPECT_FALSE(QFileInfo::exists(databasePath()));
}

// The message names the volume by the absolute path the program resolved, whatever the form
// it was typed in (run from the card's folder).
TEST_F(CommandLine, MissingVolumeIsNamedByItsAbsolutePath)
{
    const QList<std::pair<QString, QString>> typed = {
        { QStringLiteral("gone"), card() + QStringLiteral("/gone") },
        { QStringLiteral("./gone/"), card() + QStringLiteral("/gone") },
        { QStringLiteral("DCIM/../gone"), card() + QStringLiteral("/gone") },
        { QStringLiteral("DCIM//gone"), card() + QStringLiteral("/DCIM/gone") },
        { card() + QStringLiteral("/./gone/"), card() + QStringLiteral("/gone") },
        { QStringLiteral("~/gone"), card() + QStringLiteral("/~/gone") },
    };
    for (const auto& [path, absolute] : typed) {
        const Outcome outcome = corvane({ QStringLiteral("--ingest"), path, QStringLiteral("--project"), QStringLiteral("Trip"),
                                          QStringLiteral("--into"), archive() },
                                        card());
        EXPECT_EQ(outcome.status, 2) << path.toStdString();
        EXPECT_EQ(outcome.out.toStdString(), "The volume " + absolute.toStdString() + " is not mounted.\n");
    }
    EXPECT_FALSE(QFileInfo::exists(databasePath()));
}

TEST_F(CommandLine, UnknownProjectWithoutInto)
{
    const Outcome outcome = corvane({ QStringLiteral("--ingest"), card(), QStringLiteral("--project"), QStringLiteral("Nowhere \"x\"") });
    EXPECT_EQ(outcome.status, 2);
    EXPECT_EQ(outcome.out, QStringLiteral("The project \"Nowhere \"x\"\" does not exist: pass --into to create it.\n"));
    EXPECT_TRUE(projectDestinations(databasePath(), QStringLiteral("Nowhere \"x\"")).isEmpty());
}

TEST_F(CommandLine, MissingInputValueAfterTheProjectIsCreated)
{
    card_.write(QStringLiteral("DCIM/100TEST/a.jpg"), "not really a photo");
    const Outcome outcome = corvane({ QStringLiteral("--ingest"), card(), QStringLiteral("--project"), QStringLiteral("Wedding"),
                                      QStringLiteral("--into"), archive(), QStringLiteral("--template"),
                                      QStringLiteral("{INPUT: Client }/{INPUT:Shoot}/{input:client}/{INPUT:Room}/{YYYY}"),
                                      QStringLiteral("--input"), QStringLiteral("SHOOT=")});
    EXPECT_EQ(outcome.status, 2);
    EXPECT_EQ(outcome.out, QStringLiteral("The project path asks for: Client, Room. Pass them with --input <label>=<value>.\n"));
    EXPECT_EQ(projectDestinations(databasePath(), QStringLiteral("Wedding")), QStringList { archive() });
    EXPECT_FALSE(QFileInfo::exists(archive()));
}

TEST_F(CommandLine, CleanImportThenEveryFileIsADuplicate)
{
    if (!fillCard())
        GTEST_SKIP() << "the shared media collection is not present";
    const qint64 bytes = cardBytes();

    // A relative archive folder is stored against the folder the command ran in.
    const Outcome first = corvane({ QStringLiteral("--ingest"), card(), QStringLiteral("--project"), QStringLiteral("Trip"),
                                    QStringLiteral("--into"), QStringLiteral("archive") },
                                  home_.path());
    ASSERT_EQ(first.status, 0) << first.out.toStdString() << first.err.toStdString();
    const QStringList lines = first.lines();
    ASSERT_GE(lines.size(), 2);
    EXPECT_EQ(lines.first(), importingLine(QStringLiteral("Trip"), archive()));
    EXPECT_EQ(lines.last(), QStringLiteral("Finished: 3 copied, 0 duplicates, 0 errors \u2014 ") + formattedByteCount(bytes));
    for (const QString& line : lines.mid(1, lines.size() - 2)) {
        EXPECT_TRUE(line.isEmpty() || line.startsWith(QStringLiteral("Scanning ")) || line.startsWith(QStringLiteral("  ")))
            << line.toStdString();
        EXPECT_EQ(lines.count(line), 1) << "printed twice in a row: " << line.toStdString();
    }
    EXPECT_EQ(projectDestinations(databasePath(), QStringLiteral("Trip")), QStringList { archive() });

    QStringList expected;
    for (const Photo& photo : kPhotos)
        expected << QString::fromUtf8(photo.destination);
    expected.sort();
    EXPECT_EQ(filesUnder(archive()), expected); // no partial file left either

    for (const Photo& photo : kPhotos) {
        const QString source = card() + QStringLiteral("/DCIM/100TEST/") + QFileInfo(QString::fromUtf8(photo.shared)).fileName();
        const QString copy = archive() + u'/' + QString::fromUtf8(photo.destination);
        EXPECT_EQ(readAll(copy), readAll(source)) << photo.destination;
        EXPECT_EQ(QFileInfo(copy).lastModified(), kCardTime) << photo.destination;
    }

    const QList<Row> rows = fileRecords(databasePath());
    ASSERT_EQ(rows.size(), 3);
    for (const Row& row : rows) {
        EXPECT_EQ(row.status, QStringLiteral("completed"));
        EXPECT_TRUE(row.destinationPath.startsWith(archive() + u'/')) << row.destinationPath.toStdString();
        EXPECT_EQ(row.checksum, sha256sum(row.destinationPath)) << row.destinationPath.toStdString();
        EXPECT_EQ(row.checksum.size(), 64);
    }

    // The name now finds the project; "--into" elsewhere is ignored.
    const Outcome second = corvane({ QStringLiteral("--ingest"), card(), QStringLiteral("--project"), QStringLiteral("Trip"),
                                     QStringLiteral("--into"), home_.filePath(QStringLiteral("elsewhere")) });
    ASSERT_EQ(second.status, 0) << second.out.toStdString();
    EXPECT_EQ(second.lines().first(), importingLine(QStringLiteral("Trip"), archive()));
    EXPECT_EQ(second.lines().last(), QStringLiteral("Finished: 0 copied, 3 duplicates, 0 errors \u2014 Zero kB"));
    EXPECT_EQ(filesUnder(archive()), expected);
    EXPECT_FALSE(QFileInfo::exists(home_.filePath(QStringLiteral("elsewhere"))));
    EXPECT_EQ(fileRecords(databasePath()).size(), 3);
}

// A photographer reads the same card again on the road: the camera's clock has no zone, so
// the shots' keys move with the machine's zone, but the archive and its history must not.
TEST_F(CommandLine, TheSameCardReadInAnotherTimeZoneIsRecordedOnce)
{
    if (!fillCard())
        GTEST_SKIP() << "the shared media collection is not present";
    const QStringList arguments { QStringLiteral("--ingest"), card(), QStringLiteral("--project"), QStringLiteral("Trip"),
                                  QStringLiteral("--into"), archive() };
    const Outcome home = corvane(arguments, {}, { { QStringLiteral("TZ"), QStringLiteral("Europe/Rome") } });
    ASSERT_EQ(home.status, 0) << home.err.toStdString();
    const QStringList archived = filesUnder(archive());
    ASSERT_EQ(archived.size(), 3);

    for (const char* zone : { "America/Los_Angeles", "Pacific/Auckland", "Europe/Rome" }) {
        const Outcome away = corvane(arguments, {}, { { QStringLiteral("TZ"), QString::fromUtf8(zone) } });
        ASSERT_EQ(away.status, 0) << zone << ": " << away.err.toStdString();
        EXPECT_EQ(away.lines().last(), QStringLiteral("Finished: 0 copied, 3 duplicates, 0 errors \u2014 Zero kB")) << zone;
        EXPECT_EQ(filesUnder(archive()), archived) << zone;
        const QList<Row> rows = fileRecords(databasePath());
        EXPECT_EQ(rows.size(), 3) << zone;
        for (const Row& row : rows)
            EXPECT_EQ(row.status, QStringLiteral("completed")) << zone << ": " << row.destinationPath.toStdString();
    }
}

// The process ends with the import's status every time: nothing of the copy's threads may still
// be ending while it exits (under the sanitizers that race showed as a double free at exit).
TEST_F(CommandLine, EveryFinishedImportExitsWithSuccess)
{
    if (!fillCard())
        GTEST_SKIP() << "the shared media collection is not present";
    for (int run = 0; run < 8; ++run) {
        const QString name = QStringLiteral("run%1").arg(run);
        const Outcome outcome = corvane({ QStringLiteral("--ingest"), card(), QStringLiteral("--project"), name,
                                          QStringLiteral("--into"), home_.filePath(name) },
                                        {},
                                        { { QStringLiteral("CORVANE_DB"), home_.filePath(name + QStringLiteral(".sqlite")) },
                                          // Under the sanitizers, a thread still ending at exit shows as its leaked state.
                                          { QStringLiteral("ASAN_OPTIONS"), QStringLiteral("detect_leaks=1") } });
        ASSERT_EQ(outcome.status, 0) << "run " << run << ": " << outcome.err.toStdString();
        EXPECT_EQ(outcome.lines().last(), QStringLiteral("Finished: 3 copied, 0 duplicates, 0 errors \u2014 ") + formattedByteCount(cardBytes()));
    }
}

// The movie reader is loaded on the first movie: the shipped program, which does not link it,
// still files a clip by the moment in its header, not by the card's file time.
TEST_F(CommandLine, AMovieIsFiledByItsHeadersDate)
{
    const QString source = sharedMedia(QStringLiteral("exiftool-samples/QuickTime.mov"));
    if (source.isEmpty())
        GTEST_SKIP() << "the shared media collection is not present";
    const QString clip = card_.mkdir(QStringLiteral("DCIM/100TEST")) + QStringLiteral("/CLIP0001.MOV");
    ASSERT_TRUE(QFile::copy(source, clip));
    QFile file(clip);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite) && file.setFileTime(kCardTime, QFileDevice::FileModificationTime));
    file.close();

    const Outcome outcome = corvane({ QStringLiteral("--ingest"), card(), QStringLiteral("--project"), QStringLiteral("Clips"),
                                      QStringLiteral("--into"), archive() },
                                    {}, { { QStringLiteral("TZ"), QStringLiteral("UTC") } });
    ASSERT_EQ(outcome.status, 0) << outcome.out.toStdString() << outcome.err.toStdString();
    const QStringList files = filesUnder(archive());
    ASSERT_EQ(files.size(), 1) << files.join(u' ').toStdString();
    EXPECT_TRUE(files.first().startsWith(QStringLiteral("2005-08/"))) << files.first().toStdString();
}

TEST_F(CommandLine, IgnoredCardIsRefusedEvenInDemoMode)
{
    if (!fillCard())
        GTEST_SKIP() << "the shared media collection is not present";
    const std::optional<Device> device = Device::mounted(card());
    ASSERT_TRUE(device);
    QJsonObject settings;
    settings.insert(QStringLiteral("ignoredDevices"), DeviceRefCoder::encode(DeviceRefs::adding({}, *device)));
    home_.write(QStringLiteral("config/Corvane/settings.json"), QJsonDocument(settings).toJson());

    for (const QMap<QString, QString>& environment : { QMap<QString, QString> {}, QMap<QString, QString> { { "CORVANE_DEMO", "1" } } }) {
        const Outcome outcome = corvane({ QStringLiteral("--ingest"), card(), QStringLiteral("--project"), QStringLiteral("Trip"),
                                          QStringLiteral("--into"), archive(), QStringLiteral("--demo") },
                                        {}, environment);
        EXPECT_EQ(outcome.status, 1);
        EXPECT_EQ(outcome.lines(), (QStringList { importingLine(QStringLiteral("Trip"), archive()),
                                                  QStringLiteral("Failed: ") + ImportError::deviceIgnored(device->volumeName).errorDescription() }));
    }
    EXPECT_TRUE(filesUnder(archive()).isEmpty());
    EXPECT_TRUE(fileRecords(databasePath()).isEmpty());
}

TEST_F(CommandLine, FailedFilesGiveStatusOne)
{
    if (!fillCard())
        GTEST_SKIP() << "the shared media collection is not present";
    // A plain file where the Canon's folder must go: its copy fails, even for root; the others go on.
    home_.write(QStringLiteral("archive/2008-05/Canon EOS 40D"), "in the way");

    const Outcome outcome = corvane({ QStringLiteral("--ingest"), card(), QStringLiteral("--project"), QStringLiteral("Trip"),
                                      QStringLiteral("--into"), archive() });
    EXPECT_EQ(outcome.status, 1) << outcome.out.toStdString();
    const qint64 nikon = QFileInfo(card() + QStringLiteral("/DCIM/100TEST/Nikon_D70.jpg")).size();
    const qint64 pentax = QFileInfo(card() + QStringLiteral("/DCIM/100TEST/Pentax_K10D.jpg")).size();
    EXPECT_EQ(outcome.lines().last(), QStringLiteral("Finished: 2 copied, 0 duplicates, 1 errors \u2014 ") + formattedByteCount(nikon + pentax));
    EXPECT_EQ(filesUnder(archive()), (QStringList { QStringLiteral("2008-03/NIKON D70/Nikon_D70.jpg"), QStringLiteral("2008-05/Canon EOS 40D"),
                                                    QStringLiteral("2008-05/PENTAX K10D/Pentax_K10D.jpg") }));
    int failed = 0;
    for (const Row& row : fileRecords(databasePath()))
        failed += row.status == QStringLiteral("failed");
    EXPECT_EQ(failed, 1);
}

// Parts of the card that the import could not read stay on it. A script formats the card on
// status 0, so the run counts each of them as an error and ends with status 1, after copying
// everything it could read.
TEST_F(CommandLine, PartsOfTheCardThatCannotBeReadFailTheImport)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "the runs as another user need root";
    struct Case {
        const char* name;
        // A folder closed to the user nobody, who runs the import (root reads through permissions).
        const char* closed;
        int copied;
    };
    const QList<Case> cases = {
        { "a folder beside the one read", "DCIM/101TEST", 1 },
        { "the camera folder itself", "DCIM", 0 },
        { "a folder deeper than the scan goes", nullptr, 1 },
    };
    for (qsizetype i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        const QString folder = QStringLiteral("card%1").arg(i);
        const QString photo = card_.write(folder + QStringLiteral("/DCIM/100TEST/a%1.jpg").arg(i), "readable");
        QString hidden = c.closed ? QStringLiteral("DCIM/101TEST") : QStringLiteral("DCIM") + QStringLiteral("/d").repeated(200);
        card_.write(folder + u'/' + hidden + QStringLiteral("/b.jpg"), "left behind");
        if (!runAsNobody())
            GTEST_SKIP() << "setpriv (util-linux) or chown is missing";
        if (c.closed) {
            const QByteArray closed = QFile::encodeName(card_.filePath(folder + u'/' + QString::fromUtf8(c.closed)));
            ASSERT_EQ(::chown(closed.constData(), 0, 0), 0);
            ASSERT_EQ(::chmod(closed.constData(), 0700), 0);
        }
        const Outcome outcome = corvane({ QStringLiteral("--ingest"), card_.filePath(folder), QStringLiteral("--project"),
                                          QStringLiteral("Trip %1").arg(i), QStringLiteral("--into"), archive() + QString::number(i) });
        const qint64 bytes = c.copied ? QFileInfo(photo).size() : 0;
        EXPECT_EQ(outcome.status, 1) << c.name << "\n" << outcome.out.toStdString() << outcome.err.toStdString();
        EXPECT_EQ(outcome.lines().value(outcome.lines().size() - 1).toStdString(),
                  (QStringLiteral("Finished: %1 copied, 0 duplicates, 1 errors \u2014 ").arg(c.copied) + formattedByteCount(bytes)).toStdString())
            << c.name;
    }
}

// A photo the user could not read failed without its metadata; once readable, the same card
// archives it with its capture date and camera, or finds its bytes archived from another folder:
// either way its failure ends, whatever key it was met under.
TEST_F(CommandLine, APhotoThatCouldNotBeReadEndsItsFailureOnceArchived)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "the runs as another user need root";
    const QString source = sharedMedia(QStringLiteral("exif-samples/jpg/Canon_40D.jpg"));
    if (source.isEmpty())
        GTEST_SKIP() << "the shared media collection is not present";
    const QString destination = QStringLiteral("2008-05/Canon EOS 40D/Canon_40D.jpg");
    for (const QString& folder : { QStringLiteral("card"), QStringLiteral("copy") })
        ASSERT_TRUE(QFile::copy(source, card_.mkdir(folder + QStringLiteral("/DCIM/100TEST")) + QStringLiteral("/Canon_40D.jpg")));
    if (!runAsNobody())
        GTEST_SKIP() << "setpriv (util-linux) or chown is missing";
    const std::optional<Device> device = Device::mounted(card_.filePath(QStringLiteral("card")));
    if (!device || !device->cardIdentity())
        GTEST_SKIP() << "the temporary folder's disk has no identity to tell its cards by";
    const QByteArray photo = QFile::encodeName(card_.filePath(QStringLiteral("card/DCIM/100TEST/Canon_40D.jpg")));

    for (const bool archivedFromElsewhere : { false, true }) {
        SCOPED_TRACE(archivedFromElsewhere ? "its bytes archived from another folder" : "archived by the same card");
        const QString name = archivedFromElsewhere ? QStringLiteral("elsewhere") : QStringLiteral("same");
        const QMap<QString, QString> history { { QStringLiteral("CORVANE_DB"), home_.filePath(name + QStringLiteral(".sqlite")) } };
        const QString archive = home_.filePath(name);
        const auto import = [&](const QString& folder) {
            return corvane({ QStringLiteral("--ingest"), card_.filePath(folder), QStringLiteral("--project"), QStringLiteral("Trip"),
                             QStringLiteral("--into"), archive },
                           {}, history);
        };
        ASSERT_EQ(::chmod(photo.constData(), 0000), 0);
        const Outcome closed = import(QStringLiteral("card"));
        ASSERT_EQ(closed.status, 1) << closed.out.toStdString() << closed.err.toStdString();
        QList<Row> rows = fileRecords(history.first());
        ASSERT_EQ(rows.size(), 1);
        ASSERT_EQ(rows[0].status, QStringLiteral("failed"));

        ASSERT_EQ(::chmod(photo.constData(), 0600), 0);
        if (archivedFromElsewhere) {
            ASSERT_EQ(import(QStringLiteral("copy")).status, 0);
        }
        const Outcome open = import(QStringLiteral("card"));
        ASSERT_EQ(open.status, 0) << open.out.toStdString() << open.err.toStdString();
        EXPECT_EQ(open.lines().last().section(u' ', 0, 5),
                  archivedFromElsewhere ? QStringLiteral("Finished: 0 copied, 1 duplicates, 0") : QStringLiteral("Finished: 1 copied, 0 duplicates, 0"));
        EXPECT_EQ(filesUnder(archive), QStringList { destination });
        rows = fileRecords(history.first());
        ASSERT_EQ(rows.size(), 1);
        EXPECT_EQ(rows[0].status, QStringLiteral("completed"));
        EXPECT_EQ(rows[0].destinationPath, archive + u'/' + destination);
    }
}

// A pulled card leaves its mount folder behind under /media, empty, on the system disk: that is
// no card, and it is refused as a volume that is not mounted, before anything is written. Once a
// volume is mounted there, it imports.
TEST_F(CommandLine, AMountFolderWithoutItsVolumeIsNotMounted)
{
    MediaFolder leftover;
    if (leftover.path().isEmpty())
        GTEST_SKIP() << leftover.unavailableReason().toStdString();
    const QStringList arguments { QStringLiteral("--ingest"), leftover.path(), QStringLiteral("--project"), QStringLiteral("Trip"),
                                  QStringLiteral("--into"), archive() };
    Outcome outcome = corvane(arguments);
    EXPECT_EQ(outcome.status, 2);
    EXPECT_EQ(outcome.out.toStdString(), (QStringLiteral("The volume ") + leftover.path() + QStringLiteral(" is not mounted.\n")).toStdString());
    EXPECT_FALSE(QFileInfo::exists(databasePath()));

    if (!leftover.mountVolume())
        GTEST_SKIP() << leftover.unavailableReason().toStdString();
    QDir().mkpath(leftover.path() + QStringLiteral("/DCIM"));
    QFile photo(leftover.path() + QStringLiteral("/DCIM/a.jpg"));
    ASSERT_TRUE(photo.open(QIODevice::WriteOnly));
    photo.write("a card's photo");
    photo.close();
    outcome = corvane(arguments);
    EXPECT_EQ(outcome.status, 0) << outcome.out.toStdString();
    EXPECT_TRUE(outcome.lines().value(outcome.lines().size() - 1).startsWith(QStringLiteral("Finished: 1 copied, 0 duplicates, 0 errors")))
        << outcome.out.toStdString();
}

// A history file that is not a database: after the message's fixed start, the terminal and the
// window both give the store's error text as it stands, the file named on a line of its own.
TEST_F(CommandLine, AHistoryThatCannotBeOpenedIsNamedWithItsReason)
{
    ASSERT_TRUE(QDir().mkpath(QFileInfo(databasePath()).absolutePath()));
    QFile history(databasePath());
    ASSERT_TRUE(history.open(QIODevice::WriteOnly));
    history.write(randomBytes(8192, 7));
    history.close();
    const QRegularExpression storeText(QStringLiteral("^SQLite error 26: file is not a database - while executing `[^`]+`$"));

    const Outcome ingest = corvane({ "--ingest", card(), "--project", "Trip" });
    EXPECT_EQ(ingest.status, 1);
    const QStringList lines = ingest.out.split(u'\n');
    const qsizetype at = lines.indexOf(QRegularExpression(QStringLiteral("^Can't open the database: .*")));
    ASSERT_GE(at, 0) << ingest.out.toStdString();
    EXPECT_TRUE(storeText.match(lines[at].mid(QStringLiteral("Can't open the database: ").size())).hasMatch()) << ingest.out.toStdString();
    EXPECT_EQ(lines.value(at + 1), QStringLiteral("History file: ") + databasePath()) << ingest.out.toStdString();

    const QString expected = QStringLiteral("Impossibile aprire il database Corvane: SQLite error 26: file is not a database - while executing `");

    QProcess window;
    QProcessEnvironment environment = corvaneEnvironment(home_.path());
    environment.insert(QStringLiteral("CORVANE_DB"), databasePath());
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    window.setProcessEnvironment(environment);
    window.start(QStringLiteral(CORVANE_BINARY), {});
    ASSERT_TRUE(window.waitForStarted());
    QString said;
    EXPECT_TRUE(waitUntil([&] {
        said += QString::fromUtf8(window.readAllStandardError());
        return said.contains(expected) || window.state() == QProcess::NotRunning;
    }, 60000));
    EXPECT_TRUE(said.contains(expected)) << said.toStdString();
    // The box names the file in its details; the log beside it, as its own field.
    EXPECT_TRUE(said.contains(QStringLiteral("path=") + databasePath())) << said.toStdString();
    window.kill();
    window.waitForFinished();
}
