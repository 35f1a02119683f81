#include "support/TempDir.h"

#include "platform/FreedesktopNotifier.h"
#include "ui/adapters/AppIdentity.h"

#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QUrl>
#include <gtest/gtest.h>

namespace {

// The data folders pointed at a temporary place for the test, as on a machine where the
// program is not installed; put back afterwards.
class NoticeIcon : public ::testing::Test {
protected:
    void SetUp() override
    {
        previousHome = qgetenv("XDG_DATA_HOME");
        previousDirs = qgetenv("XDG_DATA_DIRS");
        qputenv("XDG_DATA_HOME", QFile::encodeName(dir.mkdir("share")));
        qputenv("XDG_DATA_DIRS", QFile::encodeName(dir.mkdir("system-share")));
    }
    void TearDown() override
    {
        qputenv("XDG_DATA_HOME", previousHome);
        qputenv("XDG_DATA_DIRS", previousDirs);
    }

    TempDir dir;
    QByteArray previousHome;
    QByteArray previousDirs;
};

} // namespace

// A run that is not installed: its notices name the icon file it carries (the picture from
// data/, kept in the program's data folder), so a notification server shows the icon; once a
// theme holds the icon, the notices name it by the entry's id again.
TEST_F(NoticeIcon, NoticesShowTheCarriedIconWhereNoThemeHasIt)
{
    FreedesktopNotifier notifier([] { return true; }, AppIdentity::kDesktopEntryId);
    EXPECT_EQ(notifier.noticeIcon(), AppIdentity::kDesktopEntryId);

    notifier.setIconFile(&AppIdentity::iconFile);
    const QString icon = notifier.noticeIcon();
    const QUrl url(icon);
    ASSERT_TRUE(url.isLocalFile()) << icon.toStdString();
    const QString file = url.toLocalFile();
    EXPECT_EQ(file, dir.filePath("share/Corvane/icons/com.corvane.Corvane.png"));
    EXPECT_EQ(QImage(file).size(), QSize(256, 256));
    EXPECT_EQ(notifier.noticeIcon(), icon);

    // A damaged copy is written anew.
    QFile::resize(file, 10);
    EXPECT_EQ(notifier.noticeIcon(), icon);
    EXPECT_EQ(QImage(file).size(), QSize(256, 256));

    // Installed where desktops look: the theme's icon.
    const QString themed = dir.mkdir("system-share/icons/hicolor/256x256/apps") + QStringLiteral("/com.corvane.Corvane.png");
    ASSERT_TRUE(QFile::copy(file, themed));
    EXPECT_EQ(notifier.noticeIcon(), AppIdentity::kDesktopEntryId);
}
