// Another project's archive is read only to prove a card file held there, and never holds an
// import up: a disk that stopped answering is given up after a bound, and the file is copied.

#include "EngineFixture.h"

#include "support/FuseFolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <memory>

TEST_F(EngineFixture, AnotherProjectsArchiveThatStoppedAnsweringIsGivenUpAndTheFileCopied)
{
    const QString shot = addPhoto("IMG_0001.JPG", 64 * 1024, 1);
    // The other project's copy holds the file's bytes, on a disk that holds every call.
    const QString backing = dir.mkdir("other-disk/Photos");
    ASSERT_TRUE(QFile::copy(shot, backing + "/IMG_0001.JPG"));
    const QString mount = dir.mkdir("other-archive");
    const QString release = dir.filePath("release");
    FuseFolder disk("held-fs.py", { dir.filePath("other-disk"), mount, release }, mount);
    if (!disk.whyUnavailable().isEmpty())
        GTEST_SKIP() << disk.whyUnavailable().toStdString();
    // However the test ends, the disk answers again before it is unmounted.
    const std::shared_ptr<void> answerAgain(nullptr, [release](void*) {
        QFile file(release);
        file.open(QIODevice::WriteOnly);
    });
    const Project other = database->save(Project::makeNew("Other", mount, "{KIND}"));
    FileRecord held = ImportPlanner::makeRecord(shot, other);
    held.status = TransferStatus::completed;
    held.destinationPath = mount + "/Photos/IMG_0001.JPG";
    database->upsert({ held });

    CopyEngine& engine = makeEngine();
    engine.timing.otherArchiveLookLimit = 0.2;
    int questions = 0;
    QObject::connect(&engine, &CopyEngine::pendingDuplicateElsewhereChanged, [&] {
        if (engine.pendingDuplicateElsewhere()) {
            ++questions;
            QTimer::singleShot(0, [&engine] { engine.resolveDuplicateElsewhere(DuplicateDecision::skip); });
        }
    });
    engine.startImport(cardDevice(), project, {});
    ASSERT_TRUE(runToEnd(engine));
    EXPECT_FALSE(QFileInfo::exists(release)) << "the disk answered meanwhile";
    EXPECT_EQ(questions, 0);
    ASSERT_EQ(finished.size(), 1);
    EXPECT_EQ(finished[0].outcome, ImportOutcome::completed);
    EXPECT_EQ(engine.progress().copiedFiles, 1);
    EXPECT_EQ(archiveFiles(), QStringList { "Photos/IMG_0001.JPG" });
}
