// Two cards of one camera mount at the same path under the same name, one after the other.
// A failure of the first card is its own: the second card's success at that path never ends it.

#include "EngineFixture.h"

#include "services/devices/LoopCard.h"

#include <QFile>

namespace {

// Mounts an image at a folder for as long as it lives.
class MountedAt {
public:
    MountedAt(const QString& image, const QString& folder)
        : folder_(folder)
    {
        QString output;
        mounted_ = runCommand(QStringLiteral("mount"), { QStringLiteral("-o"), QStringLiteral("loop"), image, folder }, &output) == 0;
        if (!mounted_)
            error_ = output;
    }
    ~MountedAt()
    {
        if (mounted_)
            runCommand(QStringLiteral("umount"), { QStringLiteral("-d"), QStringLiteral("--"), folder_ });
    }
    MountedAt(const MountedAt&) = delete;
    MountedAt& operator=(const MountedAt&) = delete;
    bool ok() const { return mounted_; }
    const QString& error() const { return error_; }

private:
    QString folder_;
    QString error_;
    bool mounted_ = false;
};

void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
    ASSERT_EQ(file.write(bytes), bytes.size());
}

} // namespace

TEST_F(EngineFixture, AFailureOfOneCardOutlivesAnotherCardsSuccessAtTheSamePath)
{
    REQUIRE_LOOP_MOUNTS();
    const QString label = LoopCard::uniqueLabel();
    const QStringList folders { QStringLiteral("DCIM/100CANON"), QStringLiteral("DCIM/101CANON") };
    LoopCard first(LoopCard::Options {}.withLabel(label).withFolders(folders));
    LoopCard second(LoopCard::Options {}.withLabel(label).withFolders(folders));
    ASSERT_TRUE(first.ok()) << first.error().toStdString();
    ASSERT_TRUE(second.ok()) << second.error().toStdString();
    writeFile(first.mountPath() + QStringLiteral("/DCIM/100CANON/IMG_0001.JPG"), randomBytes(40000, 1));
    writeFile(first.mountPath() + QStringLiteral("/DCIM/101CANON/IMG_0101.JPG"), randomBytes(40000, 2));
    writeFile(second.mountPath() + QStringLiteral("/DCIM/101CANON/IMG_0101.JPG"), randomBytes(40000, 3));
    ASSERT_TRUE(first.unmount());
    ASSERT_TRUE(second.unmount());
    // The first card's 101CANON folder is damaged: its listing reads back as garbage.
    QString output;
    ASSERT_EQ(runCommand(QStringLiteral("debugfs"), { QStringLiteral("-w"), QStringLiteral("-R"),
                                                      QStringLiteral("zap_block -f /DCIM/101CANON -p 0x55 0"), first.imagePath() },
                         &output),
              0)
        << output.toStdString();

    // Both cards at one path, the path a desktop gives every card of that name.
    const QString mountPath = dir.mkdir(QStringLiteral("media/") + label);
    const QString unread = mountPath + QStringLiteral("/DCIM/101CANON");
    CopyEngine& engine = makeEngine();
    auto failures = [&] {
        QStringList found;
        for (const FileRecord& record : database->fetchFiles(project.id, 100)) {
            if (record.status == TransferStatus::failed)
                found << record.sourcePath;
        }
        return found.join(u'\n').toStdString();
    };
    {
        MountedAt card(first.imagePath(), mountPath);
        ASSERT_TRUE(card.ok()) << card.error().toStdString();
        engine.startImport(*Device::mounted(mountPath), project, {});
        ASSERT_TRUE(runToEnd(engine));
        EXPECT_EQ(engine.progress().copiedFiles, 1);
        EXPECT_EQ(engine.progress().failedFiles, 1);
    }
    ASSERT_EQ(failures(), unread.toStdString());
    {
        MountedAt card(second.imagePath(), mountPath);
        ASSERT_TRUE(card.ok()) << card.error().toStdString();
        engine.startImport(*Device::mounted(mountPath), project, {});
        ASSERT_TRUE(runToEnd(engine));
        EXPECT_EQ(engine.progress().copiedFiles, 1);
        EXPECT_EQ(engine.progress().failedFiles, 0);
    }
    // What stayed on the first card still shows in the history.
    EXPECT_EQ(failures(), unread.toStdString());
}
