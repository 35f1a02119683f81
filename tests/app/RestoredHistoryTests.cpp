// A backup of the history moved over it while Corvane processes have it open (a window, imports
// in terminals): no log is applied to a file it was not written for, no process removes a log
// that another one uses, and the restored history ends with exactly its own records and those of
// the imports that said they succeeded.

#include "CommandLineSupport.h"
#include "platform/VolumeFacts.h"
#include "services/store/StoreTestSupport.h"
#include "support/FuseFolder.h"
#include "support/LoopDevices.h"
#include "support/TempDir.h"
#include "support/TestWait.h"

#include <QElapsedTimer>
#include <QRegularExpression>
#include <QProcess>
#include <QThread>
#include <gtest/gtest.h>

#include <csignal>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr int kSeedFiles = 6;
const QString kStillOpen = QStringLiteral("a Corvane window or import still has open");

ino_t inodeOf(const QString& path)
{
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_ino : 0;
}

QString sqliteValue(const QString& database, const char* sql)
{
    sqlite3* db = nullptr;
    QString value;
    if (sqlite3_open_v2(database.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2(db, sql, -1, &statement, nullptr) == SQLITE_OK && sqlite3_step(statement) == SQLITE_ROW)
            value = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(statement, 0)));
        else
            value = QString::fromUtf8(sqlite3_errmsg(db));
        sqlite3_finalize(statement);
    }
    sqlite3_close(db);
    return value;
}

class RestoredHistory : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!sqliteCliAvailable())
            GTEST_SKIP() << "the sqlite3 command line is not installed";
        for (const char* name : { "seed", "terminal", "x", "y", "next" }) {
            for (int i = 0; i < kSeedFiles; ++i)
                home.write(QStringLiteral("cards/%1/DCIM/100TEST/%2_%3.JPG").arg(QString::fromLatin1(name), QString::fromLatin1(name).toUpper()).arg(i),
                           randomBytes(64 * 1024, static_cast<quint32>(qHash(QByteArray(name)) + i)));
        }
        const RunOutcome seeded = import("seed", "Before");
        ASSERT_EQ(seeded.status, 0) << seeded.out.toStdString();
        ASSERT_TRUE(sqliteCli(database(), QStringLiteral(".backup '%1'").arg(backup())).isEmpty());
        ASSERT_TRUE(QFile::exists(backup()));
    }

    QString database() const { return databasePath.isEmpty() ? home.filePath("data/corvane.sqlite") : databasePath; }
    QString backup() const { return home.filePath("backup.sqlite"); }
    QString card(const char* name) const { return home.filePath(QStringLiteral("cards/%1").arg(QString::fromLatin1(name))); }
    QString archive(const QString& project) const { return home.filePath(QStringLiteral("archives/") + project); }

    void start(QProcess& process, const char* cardName, const QString& project, const QString& throughPath = {}) const
    {
        QProcessEnvironment environment = corvaneEnvironment(home.path());
        environment.insert(QStringLiteral("CORVANE_DB"), throughPath.isEmpty() ? database() : throughPath);
        process.setProcessEnvironment(environment);
        process.start(QStringLiteral(CORVANE_BINARY), { "--ingest", card(cardName), "--project", project, "--into", archive(project), "--template", "{KIND}" });
        ASSERT_TRUE(process.waitForStarted());
    }

    // Started with a card file held, so that the import waits in the middle, its project made and
    // its history open, until the hold is released.
    void startHeld(QProcess& process, const char* cardName, const QString& project, std::unique_ptr<HeldFile>& held,
                   const QString& throughPath = {}) const
    {
        held = std::make_unique<HeldFile>(
            QStringLiteral("%1/DCIM/100TEST/%2_3.JPG").arg(card(cardName), QString::fromLatin1(cardName).toUpper()));
        ASSERT_TRUE(held->holds()) << "a lease could not be taken on a card file";
        start(process, cardName, project, throughPath);
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < 60000 && process.state() == QProcess::Running && !held->isWaitedFor())
            QThread::msleep(1);
        ASSERT_TRUE(held->isWaitedFor()) << "the import did not reach the held file";
    }

    RunOutcome import(const char* cardName, const QString& project) const
    {
        QProcess process;
        start(process, cardName, project);
        return waitForRun(process);
    }

    // Another process renames the backup over the history.
    bool restore() const { return QProcess::execute(QStringLiteral("mv"), { backup(), database() }) == 0; }

    qint64 completed(const QString& project) const
    {
        return sqliteValue(database(),
                           QStringLiteral("SELECT count(*) FROM fileRecord JOIN project ON project.id = fileRecord.projectId "
                                          "WHERE project.name = '%1' AND fileRecord.status = 'completed'")
                               .arg(project)
                               .toUtf8()
                               .constData())
            .toLongLong();
    }

    // The restored file is sound, holds the backup's records and those of each import that
    // succeeded, and takes the next import.
    void expectSoundWith(const QStringList& succeeded, const QStringList& absent)
    {
        EXPECT_EQ(sqliteValue(database(), "PRAGMA integrity_check"), QStringLiteral("ok"));
        EXPECT_EQ(completed(QStringLiteral("Before")), kSeedFiles);
        for (const QString& project : succeeded)
            EXPECT_EQ(completed(project), kSeedFiles) << project.toStdString();
        for (const QString& project : absent)
            EXPECT_TRUE(projectDestinations(database(), project).isEmpty()) << project.toStdString();
        const RunOutcome next = import("next", "Next");
        EXPECT_EQ(next.status, 0) << next.out.toStdString();
        EXPECT_EQ(completed(QStringLiteral("Next")), kSeedFiles);
        EXPECT_EQ(sqliteValue(database(), "PRAGMA integrity_check"), QStringLiteral("ok"));
    }

    QStringList leftBeside() const
    {
        return QDir(QFileInfo(database()).absolutePath()).entryList({ QStringLiteral("corvane.sqlite-wal.*"), QStringLiteral("corvane.sqlite.*") }, QDir::Files);
    }

    // An import killed with SIGKILL while it waits on its card's file: its project, and what it
    // committed, are in the log alone, beside a mark nobody holds.
    void killHeldImport(const char* cardName, const QString& project)
    {
        QProcess killed;
        std::unique_ptr<HeldFile> held;
        startHeld(killed, cardName, project, held);
        ASSERT_TRUE(QFile::exists(database() + "-wal"));
        ::kill(static_cast<pid_t>(killed.processId()), SIGKILL);
        killed.waitForFinished();
    }

    // A value read from a copy of a history file and its log, as any SQLite program would read
    // them: what the files hold, with no mark judged.
    static QString copiedValue(const QString& file, const char* sql)
    {
        TempDir copy;
        for (const char* suffix : { "", "-wal" }) {
            if (QFile::exists(file + suffix) && !QFile::copy(file + suffix, copy.filePath("copy.sqlite") + suffix))
                return QStringLiteral("not copied");
        }
        return sqliteValue(copy.filePath("copy.sqlite"), sql);
    }

    static QString projectsIn(const QString& file)
    {
        return copiedValue(file, "SELECT group_concat(name, ',') FROM (SELECT name FROM project ORDER BY name)");
    }

    static QString recordsIn(const QString& file)
    {
        return copiedValue(file, "SELECT count(*) FROM fileRecord");
    }

    // The marks of open history files in the history's locks folder: after an import that ended,
    // none is left.
    QStringList marks() const
    {
        return QDir(database() + QStringLiteral("-locks")).entryList({ QStringLiteral("file-*"), QStringLiteral("open-*") }, QDir::Files);
    }

    // A second name of the history in its locks folder, under other numbers: what a crash leaves
    // once the history's disk came back under another device number.
    void leaveAnotherNameOfTheHistory() const
    {
        struct stat st {};
        ASSERT_EQ(::stat(QFile::encodeName(database()).constData(), &st), 0);
        const QString left = QStringLiteral("%1-locks/file-%2-%3").arg(database()).arg(static_cast<qulonglong>(st.st_dev) + 7).arg(st.st_ino);
        ASSERT_EQ(::link(QFile::encodeName(database()).constData(), QFile::encodeName(left).constData()), 0);
    }

    // The next import opens the history with the killed import's log applied: every record it
    // committed is there beside the next import's, and nothing was set aside.
    void expectNextImportKeeps(const QString& committed, const QString& projects)
    {
        const RunOutcome next = import("next", QStringLiteral("Next"));
        EXPECT_EQ(next.status, 0) << next.out.toStdString();
        EXPECT_EQ(sqliteValue(database(), "SELECT group_concat(name, ',') FROM (SELECT name FROM project ORDER BY name)"), projects);
        EXPECT_EQ(sqliteValue(database(), "SELECT count(*) FROM fileRecord").toLongLong(), committed.toLongLong() + kSeedFiles);
        EXPECT_EQ(sqliteValue(database(), "PRAGMA integrity_check"), QStringLiteral("ok"));
        EXPECT_EQ(leftBeside(), QStringList());
        EXPECT_EQ(marks(), QStringList()) << "a mark of the history itself was left";
    }

    QString databasePath;
    TempDir home;
};

// The window's store (kept open here as the window keeps it) holds the replaced file with records
// in its log. An import in a terminal started before the window has let go is refused and writes
// nothing; once the window has let go, the same import succeeds, and everything it said it
// recorded stays.
class ARestoreUnderTheWindow : public RestoredHistory, public ::testing::WithParamInterface<bool> {};

TEST_P(ARestoreUnderTheWindow, NoImportPairsTheRestoredFileWithTheWindowsLog)
{
    const bool importBeforeTheWindowNotices = GetParam();
    auto window = std::make_unique<DatabaseService>(database());
    const Project mine = window->save(sampleProject(QStringLiteral("Window")));
    QList<FileRecord> records;
    for (int i = 0; i < 300; ++i)
        records << sampleRecord(mine.id, QStringLiteral("W_%1.CR3").arg(i));
    window->upsert(records);
    ASSERT_TRUE(QFile::exists(database() + "-wal"));
    ASSERT_TRUE(restore());

    if (importBeforeTheWindowNotices) {
        const RunOutcome refused = import("terminal", QStringLiteral("Terminal"));
        EXPECT_EQ(refused.status, 1);
        EXPECT_TRUE(refused.out.contains(kStillOpen)) << refused.out.toStdString();
        EXPECT_FALSE(QFileInfo::exists(archive(QStringLiteral("Terminal")))) << "the refused import made its archive";
    }
    EXPECT_THROW(window->pool().hasNewCommits(), StoreError);
    const RunOutcome imported = import("terminal", QStringLiteral("Terminal"));
    EXPECT_EQ(imported.status, 0) << imported.out.toStdString();
    window.reset();

    expectSoundWith({ QStringLiteral("Terminal") }, { QStringLiteral("Window") });
    EXPECT_EQ(leftBeside(), QStringList()) << "the replaced file has no name left, so nothing of its log is kept";
}

// A second window started meanwhile says why it cannot open the history, in a message of its
// own, and opens nothing.
TEST_F(RestoredHistory, ASecondWindowSaysWhyItCannotOpenTheHistory)
{
    auto window = std::make_unique<DatabaseService>(database());
    window->save(sampleProject(QStringLiteral("Window")));
    ASSERT_TRUE(restore());

    QProcess second;
    QProcessEnvironment environment = corvaneEnvironment(home.path());
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    second.setProcessEnvironment(environment);
    second.start(QStringLiteral(CORVANE_BINARY), {});
    ASSERT_TRUE(second.waitForStarted());
    QString said;
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < 60000 && second.state() == QProcess::Running && !said.contains(kStillOpen)) {
        second.waitForReadyRead(100);
        said += QString::fromUtf8(second.readAllStandardError());
    }
    EXPECT_TRUE(said.contains(QStringLiteral("Impossibile aprire il database Corvane: "))) << said.toStdString();
    EXPECT_TRUE(said.contains(kStillOpen)) << said.toStdString();
    EXPECT_EQ(second.state(), QProcess::Running) << "the window ended without showing why";
    second.kill();
    second.waitForFinished();
    EXPECT_THROW(window->pool().hasNewCommits(), StoreError);
    window.reset();
    EXPECT_EQ(sqliteValue(database(), "SELECT count(*) FROM project"), QStringLiteral("1"));
}

INSTANTIATE_TEST_SUITE_P(Store, ARestoreUnderTheWindow, ::testing::Bool(),
                         [](const auto& info) { return std::string(info.param ? "ImportBeforeItNotices" : "ImportAfterItNotices"); });

// An import held in the middle while the backup is moved over, then killed: nothing lets go of
// its log, and the next import must neither apply it to the restored file nor lose it.
TEST_F(RestoredHistory, TheLogOfAnImportKilledWhileItsFileWasReplacedIsKeptAsideNotApplied)
{
    QProcess killed;
    std::unique_ptr<HeldFile> held;
    // No batch of records is written between the restore and the kill, whatever the machine's
    // pace: a write would find the file replaced and let go of it before it is killed.
    qputenv("CORVANE_BATCH_WAIT_MS", "3600000");
    startHeld(killed, "x", QStringLiteral("Killed"), held);
    qunsetenv("CORVANE_BATCH_WAIT_MS");
    ASSERT_TRUE(QFile::exists(database() + "-wal"));
    ASSERT_TRUE(restore());
    ::kill(static_cast<pid_t>(killed.processId()), SIGKILL);
    killed.waitForFinished();
    held.reset();

    const RunOutcome imported = import("terminal", QStringLiteral("Terminal"));
    EXPECT_EQ(imported.status, 0) << imported.out.toStdString();
    expectSoundWith({ QStringLiteral("Terminal") }, { QStringLiteral("Killed") });
    EXPECT_EQ(leftBeside(), QStringList({ QStringLiteral("corvane.sqlite.replaced-1"), QStringLiteral("corvane.sqlite.replaced-1-wal") }))
        << "the killed import's file and log, kept aside together";
    EXPECT_EQ(projectsIn(home.filePath("data/corvane.sqlite.replaced-1")), QStringLiteral("Before,Killed"));
}

// Two imports into two projects of the history are held in the middle, the backup is moved
// over, and both go on at once: both fail on the replaced file, and between them they take its
// log away, however their endings interleave.
TEST_F(RestoredHistory, TwoImportsLettingGoAtOnceLeaveNoLogBesideTheRestoredFile)
{
    for (int round = 0; round < 12; ++round) {
        SCOPED_TRACE(round);
        if (round > 0) {
            ASSERT_TRUE(sqliteCli(database(), QStringLiteral(".backup '%1'").arg(backup())).isEmpty());
            for (const QString& project : { QStringLiteral("X"), QStringLiteral("Y") })
                QDir(archive(project)).removeRecursively();
        }
        QProcess x;
        QProcess y;
        std::unique_ptr<HeldFile> heldX;
        std::unique_ptr<HeldFile> heldY;
        startHeld(x, "x", QStringLiteral("X"), heldX);
        startHeld(y, "y", QStringLiteral("Y"), heldY);
        ASSERT_TRUE(restore());
        heldX->release();
        heldY->release();
        for (QProcess* process : { &x, &y }) {
            const RunOutcome ended = waitForRun(*process);
            EXPECT_EQ(ended.status, 1) << ended.out.toStdString();
            EXPECT_TRUE(ended.out.contains(QStringLiteral("was removed or replaced while it was open"))) << ended.out.toStdString();
        }
        EXPECT_FALSE(QFile::exists(database() + "-wal")) << "the replaced file's log stayed beside the restored one";
        EXPECT_FALSE(QFile::exists(database() + "-shm"));
        EXPECT_EQ(leftBeside(), QStringList());
        EXPECT_EQ(sqliteValue(database(), "PRAGMA integrity_check"), QStringLiteral("ok"));
        EXPECT_EQ(completed(QStringLiteral("Before")), kSeedFiles);
        if (HasFailure())
            break;
    }
    expectSoundWith({}, { QStringLiteral("X"), QStringLiteral("Y") });
}

// A plain sqlite3 client opens the restored file while the window's store still has the replaced
// one: SQLite pairs it with the log at the path. When the store lets go, that log stays, and so
// does what the client committed into it.
TEST_F(RestoredHistory, ALogAnotherProgramMapsStaysWhenTheWindowLetsGo)
{
    auto window = std::make_unique<DatabaseService>(database());
    window->save(sampleProject(QStringLiteral("Window")));
    ASSERT_TRUE(restore());

    QProcess client;
    client.start(QStringLiteral("sqlite3"), { database() });
    client.write("CREATE TABLE note(x); INSERT INTO note VALUES('kept'); SELECT 'committed';\n");
    ASSERT_TRUE(client.waitForReadyRead(10000));
    ASSERT_EQ(QString::fromUtf8(client.readAllStandardOutput()).trimmed(), QStringLiteral("committed"));
    const ino_t log = inodeOf(database() + "-wal");
    ASSERT_NE(log, 0u);

    EXPECT_THROW(window->pool().hasNewCommits(), StoreError);
    window.reset();

    EXPECT_EQ(inodeOf(database() + "-wal"), log) << "the log the client maps was taken away";
    EXPECT_TRUE(QFile::exists(database() + "-shm"));
    client.write("SELECT x FROM note;\n");
    ASSERT_TRUE(client.waitForReadyRead(10000));
    EXPECT_EQ(QString::fromUtf8(client.readAllStandardOutput()).trimmed(), QStringLiteral("kept"));
    // While the client maps a log that may be the replaced file's, no import opens the history.
    const RunOutcome refused = import("terminal", QStringLiteral("Terminal"));
    EXPECT_EQ(refused.status, 1);
    EXPECT_TRUE(refused.out.contains(QStringLiteral("another program still has it open"))) << refused.out.toStdString();
    client.closeWriteChannel();
    client.waitForFinished(10000);
}

// The same killed import, and the history comes back under other numbers: its disk attached
// again under another device number (the marks' numbers are written as such a disk shows them),
// or its folder copied whole to another place, with its hard links or without. What the import
// committed is in the history the next time it opens.
enum class ComesBack { UnderAnotherDeviceNumber, CopiedWhole, CopiedWithoutLinks };

class AKilledImportsLog : public RestoredHistory, public ::testing::WithParamInterface<ComesBack> {};

TEST_P(AKilledImportsLog, KeepsWhatItCommittedWhereverTheHistoryComesBack)
{
    killHeldImport("x", QStringLiteral("Killed"));
    const QString committed = recordsIn(database());
    ASSERT_EQ(projectsIn(database()), QStringLiteral("Before,Killed"));

    const QString locks = database() + QStringLiteral("-locks");
    switch (GetParam()) {
    case ComesBack::UnderAnotherDeviceNumber: {
        const QRegularExpression numbered(QStringLiteral("^(open|file)-(\\d+)-(\\d+)$"));
        for (const QString& name : QDir(locks).entryList(QDir::Files)) {
            const QRegularExpressionMatch match = numbered.match(name);
            if (!match.hasMatch())
                continue;
            const QString renamed = QStringLiteral("%1-%2-%3").arg(match.captured(1)).arg(match.captured(2).toULongLong() + 1).arg(match.captured(3));
            ASSERT_EQ(::rename(QFile::encodeName(locks + u'/' + name).constData(), QFile::encodeName(locks + u'/' + renamed).constData()), 0);
        }
        break;
    }
    case ComesBack::CopiedWhole:
    case ComesBack::CopiedWithoutLinks:
        ASSERT_EQ(QProcess::execute(QStringLiteral("cp"), { GetParam() == ComesBack::CopiedWhole ? QStringLiteral("-a") : QStringLiteral("-r"),
                                                           home.filePath("data"), home.filePath("copied") }),
                  0);
        databasePath = home.filePath("copied/corvane.sqlite");
        break;
    }

    expectNextImportKeeps(committed, QStringLiteral("Before,Killed,Next"));
}

INSTANTIATE_TEST_SUITE_P(Store, AKilledImportsLog,
                         ::testing::Values(ComesBack::UnderAnotherDeviceNumber, ComesBack::CopiedWhole, ComesBack::CopiedWithoutLinks),
                         [](const auto& info) {
                             switch (info.param) {
                             case ComesBack::UnderAnotherDeviceNumber:
                                 return std::string("UnderAnotherDeviceNumber");
                             case ComesBack::CopiedWhole:
                                 return std::string("CopiedWhole");
                             case ComesBack::CopiedWithoutLinks:
                                 break;
                             }
                             return std::string("CopiedWithoutLinks");
                         });

// A small ext4 disk image attached to a loop device and mounted; attached again on another loop
// device, as a USB disk comes back in another port. Needs root, losetup and mkfs.ext4.
class LoopDisk {
public:
    explicit LoopDisk(const TempDir& home)
        : image_(home.filePath("disk.img"))
        , mountPoint_(home.mkdir("disk"))
    {
        if (::geteuid() != 0) {
            why_ = QStringLiteral("attaching a loop device needs root");
            return;
        }
        if (const QString tool = missingTool({ "losetup", "mkfs.ext4" }); !tool.isEmpty()) {
            why_ = tool + QStringLiteral(" is not installed");
            return;
        }
        QFile file(image_);
        if (!file.open(QIODevice::WriteOnly) || !file.resize(64 * 1024 * 1024) || QProcess::execute(QStringLiteral("mkfs.ext4"), { "-q", image_ }) != 0) {
            why_ = QStringLiteral("no ext4 image could be made");
            return;
        }
        device_ = attach();
        if (device_.isEmpty() || QProcess::execute(QStringLiteral("mount"), { device_, mountPoint_ }) != 0)
            why_ = QStringLiteral("no loop device could be attached and mounted here");
    }
    ~LoopDisk()
    {
        unmount();
        // Freed meanwhile, the number may be another test's now.
        if (!device_.isEmpty() && loopHoldsImage(device_, image_))
            QProcess::execute(QStringLiteral("losetup"), { "-d", device_ });
    }
    LoopDisk(const LoopDisk&) = delete;
    LoopDisk& operator=(const LoopDisk&) = delete;

    const QString& whyUnavailable() const { return why_; }
    const QString& mountPoint() const { return mountPoint_; }

    // Unmounted, then mounted again from another loop device, attached while the first still
    // holds its number. Empty when it came back; otherwise why not.
    QString comeBackElsewhere()
    {
        if (!unmount())
            return QStringLiteral("the disk could not be unmounted");
        const QString first = device_;
        device_ = attach();
        QProcess::execute(QStringLiteral("losetup"), { "-d", first });
        if (device_.isEmpty())
            return QStringLiteral("no other loop device could be attached");
        // Until the first device lets go, its filesystem may hold what was written to it.
        if (!waitUntil([&] { return !loopHoldsImage(first, image_); }, 30000))
            return first + QStringLiteral(" is still held open (a mount of it in another mount namespace)");
        if (QProcess::execute(QStringLiteral("mount"), { device_, mountPoint_ }) != 0)
            return QStringLiteral("the disk could not be mounted again");
        return {};
    }

private:
    // The killed process's last files may take a moment to be let go of.
    bool unmount() const
    {
        const auto mounted = [this] { return VolumeInfo::isMountPoint(mountPoint_); };
        const auto unmounted = [this] {
            QProcess umount;
            umount.setStandardErrorFile(QProcess::nullDevice());
            umount.start(QStringLiteral("umount"), { mountPoint_ });
            if (umount.waitForFinished(30000) && umount.exitStatus() == QProcess::NormalExit && umount.exitCode() == 0)
                return true;
            QThread::msleep(50);
            return false;
        };
        return waitUntil([&] { return !mounted() || unmounted(); }, 10000);
    }

    QString attach() const
    {
        QProcess losetup;
        losetup.start(QStringLiteral("losetup"), { "-f", "--show", image_ });
        return losetup.waitForFinished(30000) && losetup.exitCode() == 0 ? QString::fromUtf8(losetup.readAllStandardOutput()).trimmed() : QString();
    }

    QString image_;
    QString mountPoint_;
    QString device_;
    QString why_;
};

dev_t deviceOf(const QString& path)
{
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_dev : 0;
}

// The history on a disk of its own, an import into it killed, and the disk back under another
// device number: what the import committed is in the history.
TEST_F(RestoredHistory, AKilledImportsLogStaysWithItsHistoryOnADiskAttachedAgainElsewhere)
{
    LoopDisk disk(home);
    if (!disk.whyUnavailable().isEmpty())
        GTEST_SKIP() << disk.whyUnavailable().toStdString();
    databasePath = disk.mountPoint() + QStringLiteral("/corvane.sqlite");
    killHeldImport("x", QStringLiteral("Killed"));
    const QString committed = recordsIn(database());
    ASSERT_EQ(projectsIn(database()), QStringLiteral("Killed"));
    const dev_t before = deviceOf(database());

    ASSERT_EQ(disk.comeBackElsewhere().toStdString(), "");
    ASSERT_NE(deviceOf(database()), before) << "the disk came back under the same device number";

    expectNextImportKeeps(committed, QStringLiteral("Killed,Next"));
}

// Kill after kill, each time with the disk back under another device number: the names the killed
// imports left of the history itself go at the next open, which keeps what each committed.
TEST_F(RestoredHistory, MarksOfTheHistoryItselfNeverPileUpOnADiskAttachedAgainAndAgain)
{
    LoopDisk disk(home);
    if (!disk.whyUnavailable().isEmpty())
        GTEST_SKIP() << disk.whyUnavailable().toStdString();
    databasePath = disk.mountPoint() + QStringLiteral("/corvane.sqlite");
    const char* const cards[] = { "x", "y", "terminal" };
    QStringList projects;
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        const QString project = QStringLiteral("Killed%1").arg(round);
        killHeldImport(cards[round], project);
        projects << project;
        ASSERT_EQ(marks().size(), 1) << marks().join(u' ').toStdString();
        ASSERT_EQ(disk.comeBackElsewhere().toStdString(), "");
    }
    projects << QStringLiteral("Next");
    const RunOutcome next = import("next", QStringLiteral("Next"));
    EXPECT_EQ(next.status, 0) << next.out.toStdString();
    EXPECT_EQ(sqliteValue(database(), "SELECT group_concat(name, ',') FROM (SELECT name FROM project ORDER BY name)"), projects.join(u','));
    EXPECT_EQ(sqliteValue(database(), "PRAGMA integrity_check"), QStringLiteral("ok"));
    EXPECT_EQ(marks(), QStringList()) << "the marks of the history itself piled up";
}

// A name of the history left under other numbers, then another kill and a backup put back: the
// opener neither refuses for good nor applies the killed file's log to the backup; that file and
// its log are kept aside together.
TEST_F(RestoredHistory, AKillAndARestoreAfterANameOfTheHistoryWasLeftOpenTheBackup)
{
    killHeldImport("x", QStringLiteral("Killed"));
    leaveAnotherNameOfTheHistory();
    killHeldImport("y", QStringLiteral("Again"));
    ASSERT_TRUE(restore());
    const QString killedFile = database() + QStringLiteral(".replaced-1");

    const RunOutcome next = import("next", QStringLiteral("Next"));
    EXPECT_EQ(next.status, 0) << next.out.toStdString();
    EXPECT_EQ(sqliteValue(database(), "PRAGMA integrity_check"), QStringLiteral("ok"));
    EXPECT_EQ(sqliteValue(database(), "SELECT group_concat(name, ',') FROM (SELECT name FROM project ORDER BY name)"),
              QStringLiteral("Before,Next"));
    EXPECT_EQ(leftBeside(), QStringList({ QStringLiteral("corvane.sqlite.replaced-1"), QStringLiteral("corvane.sqlite.replaced-1-wal") }));
    EXPECT_EQ(projectsIn(killedFile), QStringLiteral("Again,Before,Killed"));
    EXPECT_EQ(marks(), QStringList());
}

// The README's restore after a kill: the history moved away with its log and shared memory, the
// backup copied into place and looked at with sqlite3 before any Corvane starts. It holds the
// backup's rows, intact, and the next import opens it.
TEST_F(RestoredHistory, TheReadmesRestoreAfterAKillKeepsTheBackupIntactForAnySqliteProgram)
{
    killHeldImport("x", QStringLiteral("Killed"));
    const QString folder = home.filePath("data");
    ASSERT_EQ(QProcess::execute(QStringLiteral("sh"), { "-c", "cd \"$0\" && mkdir old && mv corvane.sqlite corvane.sqlite-wal old/ && "
                                                            "{ [ ! -e corvane.sqlite-shm ] || mv corvane.sqlite-shm old/; } && "
                                                            "cp \"$1\" corvane.sqlite",
                                                        folder, backup() }),
              0);
    EXPECT_EQ(sqliteCli(database(), QStringLiteral("PRAGMA integrity_check; SELECT group_concat(name) FROM project;")).trimmed(),
              QStringLiteral("ok\nBefore"));

    const RunOutcome next = import("next", QStringLiteral("Next"));
    EXPECT_EQ(next.status, 0) << next.out.toStdString();
    EXPECT_EQ(sqliteValue(database(), "SELECT group_concat(name, ',') FROM (SELECT name FROM project ORDER BY name)"),
              QStringLiteral("Before,Next"));
    EXPECT_EQ(sqliteValue(database(), "PRAGMA integrity_check"), QStringLiteral("ok"));
    EXPECT_EQ(marks(), QStringList());
    EXPECT_EQ(projectsIn(folder + QStringLiteral("/old/corvane.sqlite")), QStringLiteral("Before,Killed"));
}

// After a killed import, a backup is put back twice in a row by copying it beside the history and
// moving the copy over: the kernel may hand the killed file's freed inode number to the second
// copy. The restored file opens with no other file's log, and the killed import's file and log
// are kept aside together.
TEST_F(RestoredHistory, ABackupPutBackTwiceAfterAKillOpensWithItsOwnRecordsOnly)
{
    const RunOutcome after = import("terminal", QStringLiteral("After"));
    ASSERT_EQ(after.status, 0) << after.out.toStdString();
    killHeldImport("x", QStringLiteral("Killed"));
    const QString killedFile = home.filePath("data/corvane.sqlite");

    for (int round = 0; round < 2; ++round) {
        const QString beside = home.filePath("data/restoring.sqlite");
        ASSERT_TRUE(QFile::copy(backup(), beside));
        ASSERT_EQ(QProcess::execute(QStringLiteral("mv"), { beside, database() }), 0);
    }

    const RunOutcome next = import("next", QStringLiteral("Next"));
    EXPECT_EQ(next.status, 0) << next.out.toStdString();
    EXPECT_EQ(sqliteValue(database(), "PRAGMA integrity_check"), QStringLiteral("ok"));
    EXPECT_EQ(sqliteValue(database(), "SELECT group_concat(name, ',') FROM (SELECT name FROM project ORDER BY name)"),
              QStringLiteral("Before,Next"));
    EXPECT_EQ(completed(QStringLiteral("Before")), kSeedFiles);
    EXPECT_EQ(completed(QStringLiteral("Next")), kSeedFiles);
    ASSERT_EQ(leftBeside(), QStringList({ QStringLiteral("corvane.sqlite.replaced-1"), QStringLiteral("corvane.sqlite.replaced-1-wal") }));
    EXPECT_EQ(projectsIn(killedFile + QStringLiteral(".replaced-1")), QStringLiteral("After,Before,Killed"));
}

// The backup put back after a killed import, and a sqlite3 shell in exclusive locking mode (which
// maps no shared memory) opened on it: SQLite pairs it with the log at the path, which the shell
// now uses. No import takes that log away from under it.
TEST_F(RestoredHistory, ALogAProgramUsesWithoutSharedMemoryStays)
{
    killHeldImport("x", QStringLiteral("Killed"));
    ASSERT_TRUE(restore());
    QProcess client;
    client.start(QStringLiteral("sqlite3"), { database() });
    client.write("PRAGMA locking_mode = EXCLUSIVE; SELECT 'opened' FROM project LIMIT 1;\n");
    ASSERT_TRUE(client.waitForReadyRead(10000));
    ASSERT_TRUE(QString::fromUtf8(client.readAllStandardOutput()).contains(QStringLiteral("opened")));
    const ino_t log = inodeOf(database() + "-wal");
    ASSERT_NE(log, 0u);

    const RunOutcome refused = import("next", QStringLiteral("Next"));
    EXPECT_EQ(refused.status, 1);
    EXPECT_TRUE(refused.out.contains(QStringLiteral("another program still has it open"))) << refused.out.toStdString();
    EXPECT_EQ(inodeOf(database() + "-wal"), log) << "the log the shell uses was taken away";
    EXPECT_EQ(leftBeside(), QStringList());
    client.closeWriteChannel();
    client.waitForFinished(10000);
}

// A mark an earlier Corvane left as a plain file, naming numbers the history no longer has: nothing
// shows whose the log is, so the import refuses, says what to do, and changes nothing; done as it
// says, the next import keeps what the killed one committed.
TEST_F(RestoredHistory, APlainMarkThatProvesNothingIsRefusedAndNothingChanges)
{
    killHeldImport("x", QStringLiteral("Killed"));
    const QString locks = database() + QStringLiteral("-locks");
    for (const QString& name : QDir(locks).entryList({ QStringLiteral("file-*"), QStringLiteral("open-*") }, QDir::Files))
        ASSERT_TRUE(QFile::remove(locks + u'/' + name));
    const QString plain = locks + QStringLiteral("/open-1-2");
    ASSERT_TRUE(QFile(plain).open(QIODevice::WriteOnly));
    const QByteArray log = [&] {
        QFile file(database() + QStringLiteral("-wal"));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }();
    ASSERT_FALSE(log.isEmpty());

    const RunOutcome refused = import("next", QStringLiteral("Next"));
    EXPECT_EQ(refused.status, 1);
    EXPECT_TRUE(refused.out.contains(QStringLiteral("nothing shows whether that log belongs to this file"))) << refused.out.toStdString();
    EXPECT_TRUE(refused.out.contains(plain)) << refused.out.toStdString();
    QFile after(database() + QStringLiteral("-wal"));
    ASSERT_TRUE(after.open(QIODevice::ReadOnly));
    EXPECT_TRUE(after.readAll() == log) << "the log was changed";
    EXPECT_TRUE(QFile::exists(plain));
    EXPECT_EQ(leftBeside(), QStringList());

    ASSERT_TRUE(QFile::remove(plain));
    const RunOutcome next = import("next", QStringLiteral("Next"));
    EXPECT_EQ(next.status, 0) << next.out.toStdString();
    EXPECT_EQ(sqliteValue(database(), "SELECT group_concat(name, ',') FROM (SELECT name FROM project ORDER BY name)"),
              QStringLiteral("Before,Killed,Next"));
}

// On a disk without hard links or birth times (a user-space or network disk) the mark a killed
// import leaves is a plain file named after numbers, and a backup put back may take them: equal
// numbers prove nothing there, so the next import refuses, says what to do and changes nothing.
TEST_F(RestoredHistory, EqualNumbersWithoutBirthTimesProveNothing)
{
    const QString mount = home.mkdir("nas");
    FuseFolder disk(QStringLiteral("own-numbers-fs.py"), { QStringLiteral("--no-links"), home.mkdir("nas-backing"), mount }, mount);
    if (!disk.whyUnavailable().isEmpty())
        GTEST_SKIP() << disk.whyUnavailable().toStdString();
    databasePath = mount + QStringLiteral("/corvane.sqlite");
    killHeldImport("x", QStringLiteral("Killed"));
    ASSERT_EQ(marks().size(), 1);
    const QString left = database() + QStringLiteral("-locks/") + marks().constFirst();
    ASSERT_TRUE(left.contains(QStringLiteral("/open-"))) << left.toStdString();

    ASSERT_TRUE(QFile::copy(backup(), mount + QStringLiteral("/restoring.sqlite")));
    ASSERT_EQ(QProcess::execute(QStringLiteral("mv"), { mount + QStringLiteral("/restoring.sqlite"), database() }), 0);
    // The backup took the killed file's numbers, as the kernel hands a freed number on.
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(database()).constData(), &st), 0);
    const QString taken = QStringLiteral("%1-locks/open-%2-%3").arg(database()).arg(static_cast<qulonglong>(st.st_dev)).arg(st.st_ino);
    ASSERT_EQ(::rename(QFile::encodeName(left).constData(), QFile::encodeName(taken).constData()), 0);
    const QByteArray log = [&] {
        QFile file(database() + QStringLiteral("-wal"));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }();
    ASSERT_FALSE(log.isEmpty());

    const RunOutcome refused = import("next", QStringLiteral("Next"));
    EXPECT_EQ(refused.status, 1) << refused.out.toStdString();
    EXPECT_TRUE(refused.out.contains(QStringLiteral("nothing shows whether that log belongs to this file"))) << refused.out.toStdString();
    EXPECT_TRUE(refused.out.contains(taken)) << refused.out.toStdString();
    QFile after(database() + QStringLiteral("-wal"));
    ASSERT_TRUE(after.open(QIODevice::ReadOnly));
    EXPECT_TRUE(after.readAll() == log) << "the log was changed";
    EXPECT_EQ(marks(), QStringList { QFileInfo(taken).fileName() });
    EXPECT_FALSE(QFileInfo::exists(archive(QStringLiteral("Next")))) << "the refused import made its archive";
}

// The history named through a symbolic link in one process and by its own path in another is one
// history: an import into a project another process is importing into is refused either way.
TEST_F(RestoredHistory, AHistoryReachedThroughALinkHasOneLockPerProject)
{
    const QString link = home.filePath("linked.sqlite");
    ASSERT_TRUE(QFile::link(database(), link));
    QProcess first;
    std::unique_ptr<HeldFile> held;
    startHeld(first, "x", QStringLiteral("Shared"), held, link);
    const RunOutcome second = import("y", QStringLiteral("Shared"));
    EXPECT_EQ(second.status, 1) << second.out.toStdString();
    EXPECT_TRUE(second.out.contains(QString::number(first.processId()))) << "not refused for the first import: " << second.out.toStdString();
    EXPECT_TRUE(filesUnder(archive(QStringLiteral("Shared"))).filter(QStringLiteral("Y_")).isEmpty());
    held->release();
    const RunOutcome ended = waitForRun(first);
    EXPECT_EQ(ended.status, 0) << ended.out.toStdString();
    EXPECT_EQ(QDir(home.filePath("data")).entryList({ QStringLiteral("*-locks") }, QDir::Dirs), QStringList { QStringLiteral("corvane.sqlite-locks") });
}

} // namespace
