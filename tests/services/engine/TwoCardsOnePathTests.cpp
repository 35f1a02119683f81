// A card's failure of a file is its own: another card's success at the same path never ends it
// (two cards of one camera mount at one path under one name); the file proved archived does.

#include "EngineFixture.h"

#include "services/devices/LoopCard.h"

#include <QFile>
#include <array>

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

// The two slots of a camera hold the same shot. The first card's copy failed; the second card
// archived the shot; the first card imported again finds its bytes there: its failure ends.
TEST_F(EngineFixture, ACardsFailureEndsOnceItsFileIsFoundArchivedFromAnotherCard)
{
    REQUIRE_LOOP_MOUNTS();
    const QDateTime shotAt = QDateTime::fromSecsSinceEpoch(1'700'000'000, Qt::UTC);
    const QByteArray shot = randomBytes(40000, 5);
    std::array<std::unique_ptr<LoopCard>, 2> cards;
    for (auto& card : cards) {
        card = std::make_unique<LoopCard>(LoopCard::Options {}.withFolders({ QStringLiteral("DCIM/100CANON") }).inFolder(LoopCard::uniqueLabel()));
        ASSERT_TRUE(card->ok()) << card->error().toStdString();
        const QString path = card->mountPath() + QStringLiteral("/DCIM/100CANON/IMG_0001.JPG");
        writeFile(path, shot);
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        ASSERT_TRUE(file.setFileTime(shotAt, QFileDevice::FileModificationTime));
    }
    const auto statuses = [&] {
        QStringList found;
        for (const FileRecord& record : database->fetchFiles(project.id, 100))
            found << TransferStatuses::rawValue(record.status) + u' ' + record.sourceVolume.value_or(QString());
        found.sort();
        return found.join(u'\n').toStdString();
    };
    CopyEngine& engine = makeEngine();
    const auto importCard = [&](const LoopCard& card) {
        engine.startImport(*Device::mounted(card.mountPath()), project, {});
        return runToEnd(engine);
    };

    engine.adjustWriteOptions = [](IntegrityVerifier::WriteOptions& options) { options.writeFault = IntegrityVerifier::WriteFault { 0, EIO }; };
    ASSERT_TRUE(importCard(*cards[0]));
    ASSERT_EQ(engine.progress().failedFiles, 1);
    ASSERT_EQ(statuses(), "failed uuid:" + cards[0]->uuid().toStdString());

    engine.adjustWriteOptions = {};
    ASSERT_TRUE(importCard(*cards[1]));
    ASSERT_EQ(engine.progress().copiedFiles, 1);
    ASSERT_TRUE(importCard(*cards[0]));
    EXPECT_EQ(engine.progress().skippedFiles, 1);
    EXPECT_EQ(statuses(), "completed uuid:" + cards[1]->uuid().toStdString());
}
