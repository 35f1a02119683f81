// Other projects' archives on a disk that stops answering: the command still returns its status
// while the disk holds, after one bound for the card however many projects are on that disk, with
// every card file archived. Needs FUSE and python3-fusepy.

#include "CommandLineSupport.h"
#include "support/FuseFolder.h"
#include "support/TempDir.h"
#include "support/TestWait.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <gtest/gtest.h>
#include <memory>

namespace {

// The command's own bound on the looks into other projects' archives, and room for the rest of
// the import on a busy machine: far less than two bounds.
constexpr int kLookBoundMs = 10000;
constexpr int kMarginMs = 8000;

QString shotName(int index) { return QStringLiteral("DCIM/100CANON/IMG_%1.JPG").arg(index, 4, 10, QLatin1Char('0')); }

QByteArray shot(int index) { return randomBytes(64 * 1024 + index, static_cast<quint32>(index + 1)); }

QStringList ingestArguments(const TempDir& card, const QString& project, const QString& into)
{
    return { "--ingest", card.path(), "--project", project, "--into", into, "--template", "{KIND}" };
}

void expectReturnsWhileTheDiskHolds(int otherProjects)
{
    SCOPED_TRACE(otherProjects);
    TempDir home;
    const QString backing = home.mkdir("nas");
    const QString mount = home.mkdir("nas-mount");
    const QString release = home.filePath("release");
    const HeldFolder disk(backing, mount, release, true);
    if (!disk.whyUnavailable().isEmpty())
        GTEST_SKIP() << disk.whyUnavailable().toStdString();

    // Each earlier project archived one shot of the card, on the disk while it answered.
    for (int i = 0; i < otherProjects; ++i) {
        TempDir card;
        card.write(shotName(i), shot(i));
        const QString project = QStringLiteral("Earlier %1").arg(i);
        QProcess earlier;
        earlier.setProcessEnvironment(corvaneEnvironment(home.path()));
        earlier.setProcessChannelMode(QProcess::MergedChannels);
        earlier.start(QStringLiteral(CORVANE_BINARY), ingestArguments(card, project, mount + "/" + project));
        ASSERT_TRUE(earlier.waitForFinished(120000));
        ASSERT_EQ(earlier.exitCode(), 0) << earlier.readAll().toStdString();
    }

    TempDir card;
    for (int i = 0; i <= otherProjects; ++i)
        card.write(shotName(i), shot(i));
    ASSERT_TRUE(disk.stopAnswering());
    const QString archive = home.filePath("archives/Portraits");
    QProcess process;
    process.setProcessEnvironment(corvaneEnvironment(home.path()));
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(QStringLiteral(CORVANE_BINARY), ingestArguments(card, "Portraits", archive));
    const bool ended = process.waitForFinished(kLookBoundMs + kMarginMs);
    const bool stillHeld = !QFileInfo::exists(release);
    if (!ended) {
        disk.answer();
        process.waitForFinished(120000);
    }
    const QString output = QString::fromUtf8(process.readAll());
    ASSERT_TRUE(ended) << "the command waited for the disk: " << output.toStdString();
    EXPECT_TRUE(stillHeld);
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(process.exitCode(), 0) << output.toStdString();
    EXPECT_TRUE(output.contains(QStringLiteral("Finished: %1 copied, 0 duplicates, 0 errors").arg(otherProjects + 1))) << output.toStdString();
    ASSERT_EQ(filesUnder(archive).size(), otherProjects + 1) << filesUnder(archive).join(u' ').toStdString();
    for (int i = 0; i <= otherProjects; ++i)
        EXPECT_EQ(readAll(archive + "/Photos/" + QFileInfo(shotName(i)).fileName()), shot(i)) << i;
}

} // namespace

// One project there, then several: each hung look is one bound for the card, not one per project.
TEST(HungOtherArchive, TheCommandReturnsItsStatusWithEveryFileArchivedWhileTheDiskHolds)
{
    for (const int otherProjects : { 1, 4 }) {
        expectReturnsWhileTheDiskHolds(otherProjects);
        if (::testing::Test::HasFatalFailure() || ::testing::Test::IsSkipped())
            return;
    }
}
