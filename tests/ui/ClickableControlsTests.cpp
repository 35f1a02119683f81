#include "WindowDriver.h"
#include "support/ControllerReads.h"

#include "ui/adapters/RootViewModel.h"

#include <QDir>
#include <QUuid>
#include <QTest>

using namespace WindowDriver;

namespace {

// The window over a real controller with one project, driven through QTest events.
class ClickableControls : public WindowFixture {
protected:
    void SetUp() override
    {
        WindowFixture::SetUp();
        QDir().mkpath(dir.filePath("archive"));
        project = database->save(Project::makeNew(QStringLiteral("Wedding"), dir.filePath("archive"), QStringLiteral("{YYYY}/{DATE}")));
        loadProjects(*manager);
        // One imported file, so the recent files list shows its row and menu.
        FileRecord record;
        record.id = QUuid::createUuid().toString(QUuid::WithoutBraces);
        record.projectId = project.id;
        record.fileName = QStringLiteral("IMG_0042.CR3");
        record.sourcePath = QStringLiteral("/media/card/IMG_0042.CR3");
        record.destinationPath = dir.filePath("archive/IMG_0042.CR3");
        record.fileSize = 4;
        record.status = TransferStatus::completed;
        record.dedupKey = FileRecord::makeDedupKey(record.fileName, 4, std::nullopt, std::nullopt);
        record.createdAt = QDateTime::currentDateTimeUtc();
        database->upsert({ record });
        reloadFiles(*manager);
        ASSERT_NE(showWindow(), nullptr);
    }

    QQuickItem* textItem(const QString& text) const
    {
        const QList<QQuickItem*> found = items(loaded.window, [&](QQuickItem* item) {
            return item->inherits("QQuickText") && item->property("text").toString() == text && shown(item);
        });
        return found.value(0);
    }

    Project project;
};

// Whether any visible modal popup is open; then only what it holds can be reached.
QQuickItem* modalLayer(QQuickWindow* window)
{
    for (QQuickItem* child : window->contentItem()->childItems()) {
        if (child->inherits("QQuickOverlay")) {
            for (QQuickItem* popup : child->childItems()) {
                if (popup->inherits("QQuickPopupItem") && popup->isVisible())
                    return child;
            }
        }
    }
    return nullptr;
}

// Presses every shown, enabled button of the current screen at its centre and releases outside
// it (so nothing is triggered): each must be pressed. Lists those that are 0 x 0 or miss.
QStringList deadControls(QQuickWindow* window)
{
    QQuickItem* layer = modalLayer(window);
    QStringList dead;
    const QList<QQuickItem*> controls = items(window, [&](QQuickItem* item) {
        const bool control = item->inherits("QQuickAbstractButton") || item->inherits("QQuickMouseArea");
        return control && item->isEnabled() && shown(item) && (!layer || isDescendant(item, layer));
    });
    for (QQuickItem* control : controls) {
        const QString name = QStringLiteral("%1 \"%2\" at %3,%4")
                                 .arg(QString::fromLatin1(control->metaObject()->className()), control->property("text").toString())
                                 .arg(control->mapToScene(QPointF(0, 0)).x())
                                 .arg(control->mapToScene(QPointF(0, 0)).y());
        if (control->width() < 1 || control->height() < 1) {
            dead << name + QStringLiteral(" is 0 x 0");
            continue;
        }
        if (!inView(window, control))
            continue;
        const QList<QQuickItem*> open = shownPopups(window);
        if (!takesPress(window, control))
            dead << name + QStringLiteral(" does not take a click at its centre");
        // A menu the press opened holds the screen under it: close it before the next press.
        for (QQuickItem* popup : shownPopups(window)) {
            if (!open.contains(popup) && popup->parent())
                QMetaObject::invokeMethod(popup->parent(), "close");
        }
        settle(50);
    }
    return dead;
}

} // namespace

TEST_F(ClickableControls, TheImportSettingsLinkOpensTheFilePanel)
{
    root->newProject();
    settle(300);
    QQuickItem* link = textItem(root->newProjectDraft()->texts().value(QStringLiteral("importLink")).toString());
    ASSERT_NE(link, nullptr);
    click(loaded.window, link);
    settle();
    EXPECT_EQ(panels.openCalls, 1);
}

TEST_F(ClickableControls, EveryShownButtonOfEveryScreenTakesAClick)
{
    const auto check = [&](const char* screen) {
        settle(400);
        // A screen still fading in on a busy machine holds its controls back for a moment; a dead
        // control stays dead. Presses that are released elsewhere click nothing, so asking again is safe.
        QStringList dead;
        waitUntil([&] {
            dead = deadControls(loaded.window);
            return dead.isEmpty();
        }, 5000);
        EXPECT_TRUE(dead.isEmpty()) << screen << ":\n" << dead.join(u'\n').toStdString();
    };
    check("home");
    manager->copyEngine().arm(project);
    check("home, listening");
    manager->disarm();
    root->newProject();
    check("new project");
    root->setShowingNewProject(false);
    manager->setRoute(AppRoute::project(project.id));
    check("project detail");
    manager->setRoute(AppRoute::home());
    root->setShowingSettings(true);
    check("settings");
}

TEST_F(ClickableControls, TheTileMenuShowsItsItemsWhole)
{
    QQuickItem* name = textItem(QStringLiteral("Wedding"));
    ASSERT_NE(name, nullptr);
    QTest::mouseClick(loaded.window, Qt::RightButton, Qt::NoModifier, centre(name));
    ASSERT_TRUE(waitUntil([&] { return shownMenuItems(loaded.window).size() > 1; }));
    settle(300);
    EXPECT_EQ(cutOffMenuItems(loaded.window).join(u'\n').toStdString(), "");
    QDir().mkpath(QStringLiteral(CORVANE_UI_SCREENSHOT_DIR));
    loaded.window->grabWindow().save(QStringLiteral(CORVANE_UI_SCREENSHOT_DIR "/tile-menu.png"));
    QTest::keyClick(loaded.window, Qt::Key_Escape);
    settle();
}
