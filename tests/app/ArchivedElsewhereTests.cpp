// A card file counts as already imported into another project only when that project's copy holds
// its bytes: the real program run over real files, into two projects of one history.

#include "CommandLineSupport.h"
#include "support/TempDir.h"
#include "support/TestWait.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QProcess>
#include <QSet>
#include <cerrno>
#include <cstring>
#include <functional>
#include <memory>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <unistd.h>

namespace {

QString sha256(const QByteArray& bytes) { return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex()); }

// Another shot of the same name and size: the bytes differ in a few places only, as two frames of
// one camera do.
QByteArray namesakeOf(const QByteArray& shot)
{
    QByteArray other = shot;
    for (qsizetype at = 0; at < other.size(); at += 256 * 1024)
        other[at] = char(other[at] ^ 0x5a);
    return other;
}

// One home (database, settings) and two projects' archive folders in it.
struct TwoProjects {
    QString archive(const QString& project) const { return home.filePath("archives/" + project); }
    QString database() const { return home.filePath("data/corvane.sqlite"); }

    // Status of one import of `card` into `project` (made with its archive folder when new).
    int ingest(const TempDir& card, const QString& project, QString* output) const
    {
        QProcess process;
        process.setProcessEnvironment(corvaneEnvironment(home.path()));
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.start(QStringLiteral(CORVANE_BINARY),
                      { "--ingest", card.path(), "--project", project, "--into", archive(project), "--template", "{KIND}" });
        if (!process.waitForFinished(120000))
            return -1;
        *output = QString::fromUtf8(process.readAll());
        return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    }

    // How many history rows the project has of each status, read straight from the file.
    QMap<QString, int> statuses(const QString& project) const
    {
        QMap<QString, int> counts;
        sqlite3* db = nullptr;
        if (sqlite3_open_v2(database().toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
            sqlite3_stmt* statement = nullptr;
            if (sqlite3_prepare_v2(db,
                                   "SELECT fileRecord.status, COUNT(*) FROM fileRecord JOIN project ON project.id = fileRecord.projectId "
                                   "WHERE project.name = ? GROUP BY fileRecord.status",
                                   -1, &statement, nullptr)
                == SQLITE_OK) {
                const QByteArray name = project.toUtf8();
                sqlite3_bind_text(statement, 1, name.constData(), static_cast<int>(name.size()), SQLITE_TRANSIENT);
                while (sqlite3_step(statement) == SQLITE_ROW)
                    counts.insert(QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(statement, 0))),
                                  sqlite3_column_int(statement, 1));
            }
            sqlite3_finalize(statement);
        }
        sqlite3_close(db);
        return counts;
    }

    TempDir home;
};

} // namespace

// A card shot later by a camera whose counter wrapped: the names and sizes of files archived in
// "Wedding", other bytes. They are copied into "Portraits" with their bytes and the import ends
// with status 0; the one file whose bytes "Wedding" does hold stays a duplicate.
TEST(ArchivedElsewhere, NamesakesWithOtherBytesAreCopiedAndOnlyTheSameBytesStayDuplicates)
{
    TwoProjects two;
    TempDir first;
    const QByteArray small = randomBytes(40 * 1024, 1);
    const QByteArray large = randomBytes(3 * 1024 * 1024 + 8, 2);
    const QByteArray same = randomBytes(50 * 1024, 3);
    first.write("DCIM/100CANON/IMG_0001.JPG", small);
    first.write("DCIM/100CANON/IMG_0002.CR2", large);
    first.write("DCIM/100CANON/IMG_0003.JPG", same);
    QString output;
    ASSERT_EQ(two.ingest(first, "Wedding", &output), 0) << output.toStdString();
    ASSERT_TRUE(output.contains("Finished: 3 copied")) << output.toStdString();

    TempDir later;
    later.write("DCIM/100CANON/IMG_0001.JPG", namesakeOf(small));
    later.write("DCIM/100CANON/IMG_0002.CR2", namesakeOf(large));
    later.write("DCIM/100CANON/IMG_0003.JPG", same);
    ASSERT_EQ(two.ingest(later, "Portraits", &output), 0) << output.toStdString();
    EXPECT_TRUE(output.contains("Finished: 2 copied, 1 duplicates, 0 errors")) << output.toStdString();

    QSet<QString> archived;
    for (const QString& file : filesUnder(two.archive("Portraits")))
        archived.insert(sha256(readAll(two.archive("Portraits") + "/" + file)));
    EXPECT_EQ(archived, (QSet<QString> { sha256(namesakeOf(small)), sha256(namesakeOf(large)) }));
    EXPECT_EQ(two.statuses("Portraits"), (QMap<QString, int> { { "completed", 2 }, { "skippedDuplicate", 1 } }));
    EXPECT_EQ(filesUnder(two.archive("Wedding")).size(), 3);
}

namespace {

// "Wedding"'s archive changed after the card's import there, then the card imported into
// "Portraits": whether its file is copied there, or stays a duplicate of "Wedding"'s copy.
struct ArchiveChange {
    const char* name;
    // Changes the archive; `copy` is the recorded copy, `shot` its bytes.
    std::function<void(const TwoProjects& two, const QString& copy, const QByteArray& shot)> apply;
    bool copied;
};

void expectSecondImport(const ArchiveChange& change)
{
    SCOPED_TRACE(change.name);
    TwoProjects two;
    TempDir card;
    const QByteArray shot = randomBytes(64 * 1024, 7);
    card.write("DCIM/100CANON/IMG_0001.JPG", shot);
    QString output;
    ASSERT_EQ(two.ingest(card, "Wedding", &output), 0) << output.toStdString();
    const QString copy = two.archive("Wedding") + "/Photos/IMG_0001.JPG";
    ASSERT_EQ(readAll(copy), shot);

    // Whatever a change mounted goes with it.
    const std::shared_ptr<void> unmount(nullptr, [&two](void*) {
        for (const QString& at : { two.archive("Wedding") + "/Photos", two.archive("Wedding") })
            ::umount2(at.toUtf8().constData(), MNT_DETACH);
    });
    change.apply(two, copy, shot);
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    ASSERT_EQ(two.ingest(card, "Portraits", &output), 0) << output.toStdString();
    EXPECT_TRUE(output.contains(change.copied ? "Finished: 1 copied, 0 duplicates" : "Finished: 0 copied, 1 duplicates"))
        << output.toStdString();
    EXPECT_EQ(readAll(two.archive("Portraits") + "/Photos/IMG_0001.JPG"), change.copied ? shot : QByteArray());
}

void mountTmpfs(const QString& at) { ASSERT_EQ(::mount("tmpfs", at.toUtf8().constData(), "tmpfs", 0, "size=4m"), 0) << std::strerror(errno); }

} // namespace

// Where the other project's copy cannot be read as its archive holds it, nothing is proved: the
// file is copied. Only the copy standing in that project's archive folder, and not through a
// link, proves the card file archived.
TEST(ArchivedElsewhere, AnArchiveThatCannotShowTheCopyProvesNothing)
{
    const ArchiveChange changes[] = {
        { "nothing changed", [](const TwoProjects&, const QString&, const QByteArray&) {}, false },
        { "the copy deleted", [](const TwoProjects&, const QString& copy, const QByteArray&) { QFile::remove(copy); }, true },
        { "a link to the bytes in place of the copy",
          [](const TwoProjects& two, const QString& copy, const QByteArray& shot) {
              const QString elsewhere = two.home.write("elsewhere/IMG_0001.JPG", shot);
              QFile::remove(copy);
              ASSERT_EQ(::symlink(elsewhere.toUtf8().constData(), copy.toUtf8().constData()), 0);
          },
          true },
        { "the archive folder gone (its disk not mounted)",
          [](const TwoProjects& two, const QString&, const QByteArray&) {
              ASSERT_TRUE(QDir().rename(two.archive("Wedding"), two.home.filePath("unplugged")));
          },
          true },
    };
    for (const ArchiveChange& change : changes)
        expectSecondImport(change);
}

// Only a copy on the disk that project's copies were verified on proves anything: another disk
// mounted inside its archive folder, or in its place, holding the bytes where the copy was, does
// not.
TEST(ArchivedElsewhere, AnotherDiskWhereTheArchiveWasProvesNothing)
{
    {
        TempDir probe;
        if (::mount("tmpfs", probe.path().toUtf8().constData(), "tmpfs", 0, "size=1m") != 0)
            GTEST_SKIP() << "cannot mount a tmpfs here: " << std::strerror(errno);
        ::umount2(probe.path().toUtf8().constData(), MNT_DETACH);
    }
    const ArchiveChange changes[] = {
        { "another disk mounted inside the archive",
          [](const TwoProjects&, const QString& copy, const QByteArray& shot) {
              mountTmpfs(QFileInfo(copy).absolutePath());
              ASSERT_FALSE(::testing::Test::HasFatalFailure());
              QFile file(copy);
              ASSERT_TRUE(file.open(QIODevice::WriteOnly));
              ASSERT_EQ(file.write(shot), shot.size());
          },
          true },
        { "another disk in the archive's place",
          [](const TwoProjects& two, const QString& copy, const QByteArray& shot) {
              mountTmpfs(two.archive("Wedding"));
              ASSERT_FALSE(::testing::Test::HasFatalFailure());
              two.home.write(QDir(two.home.path()).relativeFilePath(copy), shot);
          },
          true },
    };
    for (const ArchiveChange& change : changes)
        expectSecondImport(change);
}
