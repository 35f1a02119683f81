// Showing an archived file or folder when no file manager answers: its folder opens.
#include "ui/adapters/FileManagerReveal.h"

#include "support/CallerRecordingFolder.h"
#include "support/TempDir.h"
#include "support/TestWait.h"

#include <QDesktopServices>
#include <QThread>
#include <QUrl>
#include <gtest/gtest.h>

namespace {

// Stands in for the desktop's opener of file locations, noting what it is asked to open.
class Opener : public QObject {
    Q_OBJECT
public:
    QList<QUrl> opened;
    bool offMainThread = false;

    Q_INVOKABLE void open(const QUrl& url)
    {
        offMainThread = offMainThread || QThread::currentThread() != qApp->thread();
        opened << url;
    }
};

} // namespace

// The tests' session bus has no file manager (nothing listens there), so each request falls back
// to opening a folder. Whether the path is a folder is asked of the disk, which may be slow: never
// from the main thread.
TEST(FileManagerReveal, WithoutAFileManagerTheFolderOpensAndTheMainThreadAsksTheDiskNothing)
{
    TempDir dir;
    const QString backing = dir.mkdir(QStringLiteral("backing"));
    dir.write(QStringLiteral("backing/Photos/IMG_0001.JPG"), QByteArray("photo"));
    const QString mount = dir.mkdir(QStringLiteral("fuse"));
    CallerRecordingFolder folder(backing, mount, dir.filePath(QStringLiteral("calls.log")));
    if (!folder.whyUnavailable().isEmpty())
        GTEST_SKIP() << folder.whyUnavailable().toStdString();

    Opener opener;
    QDesktopServices::setUrlHandler(QStringLiteral("file"), &opener, "open");
    struct Unset {
        ~Unset() { QDesktopServices::unsetUrlHandler(QStringLiteral("file")); }
    } unset;
    QObject context;

    const struct {
        QString shown;
        QString opened;
    } cases[] = {
        { mount + QStringLiteral("/Photos/IMG_0001.JPG"), mount + QStringLiteral("/Photos") },
        { mount + QStringLiteral("/Photos"), mount + QStringLiteral("/Photos") },
        { mount + QStringLiteral("/Gone/IMG_0002.JPG"), mount + QStringLiteral("/Gone/IMG_0002.JPG") },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.shown.toStdString());
        opener.opened.clear();
        folder.clear();
        FileManagerReveal::show(c.shown, &context);
        ASSERT_TRUE(waitUntil([&] { return !opener.opened.isEmpty(); }));
        EXPECT_EQ(opener.opened, QList<QUrl> { QUrl::fromLocalFile(c.opened) });
        EXPECT_GT(folder.callCount(), 0);
        for (const CallerRecordingFolder::Call& call : folder.callsFrom(CallerRecordingFolder::mainThread()))
            ADD_FAILURE() << "main thread: " << call.operation.toStdString() << ' ' << call.path.toStdString();
    }
    EXPECT_FALSE(opener.offMainThread);
}

#include "FileManagerRevealTests.moc"
