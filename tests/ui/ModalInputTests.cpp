#include "WindowDriver.h"
#include "support/ControllerReads.h"

#include "ui/adapters/RootViewModel.h"

#include <QDir>
#include <QPointer>
#include <QTest>
#include <gtest/gtest.h>

using namespace WindowDriver;

namespace {

// The window over a real controller with a grid full of projects, so that a tile lies under
// most of what a sheet, a menu or a question shows. Transitions run at their real pace, so that
// a click can land while something opens or closes.
class ModalInput : public WindowFixture {
protected:
    std::optional<double> motionScale() const override { return 1; }

    void SetUp() override
    {
        WindowFixture::SetUp();
        for (int i = 0; i < 12; ++i) {
            const QString folder = dir.mkdir(QStringLiteral("archive-%1").arg(i));
            database->save(Project::makeNew(QStringLiteral("Project %1").arg(i), folder, QStringLiteral("{YYYY}/{DATE}")));
        }
        loadProjects(*manager);
        ASSERT_NE(showWindow(), nullptr);
        settle(600);
        tiles = items("ProjectTile");
        ASSERT_GE(tiles.size(), 6);
    }

    // The project tile whose area holds the scene point, or null.
    QQuickItem* tileAt(QPointF point) const
    {
        for (QQuickItem* tile : items("ProjectTile")) {
            if (shown(tile) && sceneRect(tile).contains(point))
                return tile;
        }
        return nullptr;
    }

    static QString describe(const QQuickItem* control)
    {
        const QPointF at = control->mapToScene(QPointF(control->width() / 2, control->height() / 2));
        return QStringLiteral("%1 \"%2\" %3 at %4,%5")
            .arg(QString::fromLatin1(control->metaObject()->className()), control->property("text").toString(), control->objectName())
            .arg(at.x())
            .arg(at.y());
    }

    // The armed project's name, or "" when none listens.
    QString armed() const
    {
        const std::optional<Project>& project = manager->copyEngine().armedProject();
        return project ? project->name : QString();
    }

    // What a user can click in the popup: buttons, mouse areas, fields and the popup itself.
    QList<QPointer<QQuickItem>> clickables(QQuickItem* popup) const
    {
        QList<QPointer<QQuickItem>> found;
        for (QQuickItem* item : items(window, [&](QQuickItem* item) {
                 return (item->inherits("QQuickAbstractButton") || item->inherits("QQuickMouseArea") || item->inherits("QQuickTextInput"))
                     && item->isEnabled() && shown(item) && isDescendant(item, popup);
             }))
            found << item;
        found << popup;
        return found;
    }

    // Closes every shown popup but `keep`, as Escape or a click elsewhere would.
    void closeOthers(const QQuickItem* keep)
    {
        for (QQuickItem* popup : shownPopups()) {
            if (popup != keep && popup->parent())
                QMetaObject::invokeMethod(popup->parent(), "close");
        }
        settle(400);
    }

    QList<QQuickItem*> tiles;
};

} // namespace

// Every control of the new-project sheet that lies over a tile, clicked as it is, right after
// a file panel closed, and while a file panel is open: no click reaches the tile.
TEST_F(ModalInput, NoClickOnTheNewProjectSheetReachesATileUnderIt)
{
    root->newProject();
    settle(800);
    QQuickItem* sheet = shownPopups().value(0);
    ASSERT_NE(sheet, nullptr);
    QQuickItem* choose = itemWithText(root->newProjectDraft()->texts().value(QStringLiteral("choose")).toString());
    ASSERT_NE(choose, nullptr);

    int reached = 0;
    for (const QPointer<QQuickItem>& control : clickables(sheet)) {
        if (!control || !tileAt(centre(control)) || control->property("text").toString() == root->newProjectDraft()->texts().value(QStringLiteral("cancel")).toString())
            continue;
        ++reached;
        const QString name = describe(control);
        click(control);
        settle(300);
        EXPECT_EQ(armed().toStdString(), "") << name.toStdString();
        manager->disarm();
        closeOthers(sheet);

        // Right after a panel closed.
        panels.folders = { dir.filePath("archive-0") };
        click(choose);
        if (control)
            QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier, centre(control));
        settle(300);
        EXPECT_EQ(armed().toStdString(), "") << "after a panel: " << name.toStdString();
        manager->disarm();
        closeOthers(sheet);
    }
    EXPECT_GE(reached, 5);

    // A click that reaches the window while the panel is open, where the tile lies.
    const QPoint tilePoint = centre(tiles.first());
    panels.whileOpen = [&] { QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier, tilePoint); };
    panels.folders = { dir.filePath("archive-1") };
    click(choose);
    panels.whileOpen = {};
    settle(300);
    EXPECT_EQ(armed().toStdString(), "") << "while a panel is open";
    shoot(QStringLiteral("modal-sheet.png"));
}

// A click beside an open menu only closes it: the tile under the click is not tapped. A
// question opened from the home screen still answers while the screen under it is held.
TEST_F(ModalInput, NothingUnderAMenuOrAQuestionTakesTheClick)
{
    const QPoint target = centre(tiles[2]);

    click(tiles[0], Qt::RightButton);
    settle(400);
    ASSERT_FALSE(shownPopups().isEmpty());
    QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier, target);
    settle(400);
    EXPECT_EQ(armed().toStdString(), "") << "a click beside the tile menu";
    EXPECT_TRUE(waitUntil([&] { return shownPopups().isEmpty(); }));
    manager->disarm();

    ASSERT_NE(openTileDeleteQuestion(tiles[1]), nullptr);
    shoot(QStringLiteral("modal-question.png"));
    QQuickItem* cancel = itemWithText(root->tiles()->property("cancelText").toString(), "QQuickAbstractButton");
    ASSERT_NE(cancel, nullptr);
    EXPECT_TRUE(cancel->isEnabled());
    click(cancel);
    EXPECT_TRUE(waitUntil([&] { return shownPopups().isEmpty(); }));
    EXPECT_EQ(manager->projects().size(), 12);
    EXPECT_EQ(armed().toStdString(), "");

    // Once everything is closed the tile takes its click again.
    settle(600);
    QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier, target);
    EXPECT_TRUE(waitUntil([&] { return armed() == tiles[2]->property("name").toString(); }));
}

// The tile's own open button opens the project and leaves listening alone.
TEST_F(ModalInput, TheTilesOpenButtonDoesNotTapTheTile)
{
    QTest::mouseMove(window, centre(tiles[0]));
    settle(400);
    QQuickItem* open = nullptr;
    for (QQuickItem* item : items(window, [&](QQuickItem* item) { return isType(item, "IconButton") && shown(item); })) {
        if (isDescendant(item, tiles[0]))
            open = item;
    }
    ASSERT_NE(open, nullptr);
    click(open);
    settle(300);
    EXPECT_EQ(armed().toStdString(), "");
    EXPECT_EQ(root->screen(), QStringLiteral("project"));
}


// A menu opened from the detail screen holds the screen under it, yet its own items answer: the
// chosen variable lands in the level, and the screen takes clicks and typing again once the menu is closed.
TEST_F(ModalInput, AMenuOfAHeldScreenStillAnswers)
{
    const Project project = manager->projects().constFirst();
    manager->setRoute(AppRoute::project(project.id));
    settle(900);
    QQuickItem* dollar = items(window, [](QQuickItem* item) {
                             return item->objectName() == QStringLiteral("variableMenuButton") && shown(item);
                         }).value(0);
    ASSERT_NE(dollar, nullptr);
    scrollIntoView(dollar);
    settle(300);
    click(dollar);
    ASSERT_TRUE(waitUntil([&] { return shownMenuItems(window).size() > 1; }));
    settle(400);
    QQuickItem* first = shownMenuItems(window).constFirst();
    EXPECT_TRUE(first->isEnabled());
    const QStringList before = root->detail()->tree()->levelTexts();
    click(first);
    EXPECT_TRUE(waitUntil([&] { return shownPopups().isEmpty(); }));
    EXPECT_NE(root->detail()->tree()->levelTexts(), before);
    EXPECT_TRUE(waitUntil([&] { return !root->modal()->active(); }));
    QQuickItem* field = items(window, [](QQuickItem* item) { return item->objectName() == QStringLiteral("levelField") && shown(item); })
                            .value(0);
    ASSERT_NE(field, nullptr);
    click(field);
    QTest::keyClick(window, Qt::Key_End);
    const QString typedBefore = field->property("text").toString();
    typeText(window, QStringLiteral("x"));
    EXPECT_EQ(field->property("text").toString(), typedBefore + u'x');
}

namespace {

// The demo window with its projects: a card arriving for the armed project asks its questions
// in the real sheets, over the tiles.
class SheetOverTiles : public RealWindow {
protected:
    void SetUp() override
    {
        RealWindow::SetUp();
        manager->timing.demoFirstArrival = 0.05;
        manager->timing.demoNextArrival = 3600;
        manager->copyEngine().timing.demoScale = 0.0005;
    }

    QString armed() const
    {
        const std::optional<Project>& project = manager->copyEngine().armedProject();
        return project ? project->name : QString();
    }

    // The shown button with `text` in the open sheet, once the sheet stands still.
    QQuickItem* sheetButton(const QString& text)
    {
        QQuickItem* button = nullptr;
        waitUntil([&] {
            button = nullptr;
            for (QQuickItem* popup : shownPopups()) {
                for (QQuickItem* item : items(window, [&](QQuickItem* item) {
                         return item->inherits("QQuickAbstractButton") && shown(item) && isDescendant(item, popup)
                             && item->property("text").toString() == text;
                     }))
                    button = item;
            }
            return button && popup(button)->property("opened").toBool();
        });
        return button;
    }

    static QObject* popup(QQuickItem* item)
    {
        for (QQuickItem* at = item; at; at = at->parentItem()) {
            if (at->inherits("QQuickPopupItem"))
                return at->parent();
        }
        return nullptr;
    }

    // Whether a project tile or the add tile lies under the scene point.
    bool tileUnder(QPoint point) const
    {
        for (QQuickItem* tile : items("ProjectTile") + items("AddProjectTile")) {
            if (shown(tile) && sceneRect(tile).contains(point))
                return true;
        }
        return false;
    }

    // Arms `project` and lets the demo card arrive, with a tile lying under where the sheet's
    // buttons will be.
    void armAndInsert(const Project& project)
    {
        manager->copyEngine().arm(project);
        manager->scheduleDemoArrival();
    }
};

} // namespace

// A double-click on a sheet's button answers the sheet once; its second click lands on nothing,
// though the sheet is gone and a tile lies under it: the project keeps listening and no other
// project is armed.
TEST_F(SheetOverTiles, ADoubleClickOnASheetButtonTapsNothingBeneath)
{
    struct Case {
        const char* name;
        const char* projectId;
        std::function<bool()> asked;
        std::function<QString()> button;
    };
    const Case cases[] = {
        { "input sheet, Cancel", "demo-studio", [&] { return root->inputSheet()->shown(); },
          [&] { return root->inputSheet()->property("cancelText").toString(); } },
        { "already-imported sheet, Cancel import", "demo-wedding", [&] { return root->duplicateSheet()->shown(); },
          [&] { return root->duplicateSheet()->cancelText(); } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Project project = *manager->project(QString::fromLatin1(c.projectId));
        armAndInsert(project);
        ASSERT_TRUE(waitUntil(c.asked));
        QQuickItem* button = sheetButton(c.button());
        ASSERT_NE(button, nullptr);
        ASSERT_TRUE(restsInPlace(window, button));
        const QPoint at = centre(button);
        ASSERT_TRUE(tileUnder(at));

        // The first click answers; the second follows as soon as the sheet is gone, stamped
        // within a double-click interval of the first as a user's quick double-click is.
        QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier, at);
        ASSERT_TRUE(waitUntil([&] { return !c.asked() && !popup(button)->property("visible").toBool(); }));
        QTest::lastMouseTimestamp -= QTest::mouseDoubleClickInterval;
        QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier, at);
        ASSERT_TRUE(waitUntil([&] { return !root->modal()->active() || root->showingNewProject(); }));
        ASSERT_TRUE(waitUntil([&] { return !manager->copyEngine().isWorking(); }));
        EXPECT_EQ(armed().toStdString(), project.name.toStdString());
        EXPECT_EQ(manager->copyEngine().progress().phase.kind, ImportPhase::Kind::listening);
        EXPECT_FALSE(root->showingNewProject());
        root->setShowingNewProject(false);
        manager->disarm();
        ASSERT_TRUE(waitUntil([&] { return armed().isEmpty() && !manager->copyEngine().isWorking(); }));
    }
}

namespace {

class TourOverTheHome : public RealWindow {
protected:
    bool tourSeen() const override { return false; }
};

} // namespace

// The welcome tour covers the window as a sheet does: a double-click on its "Skip", which lies
// over the settings button, closes the tour and opens nothing beneath.
TEST_F(TourOverTheHome, ADoubleClickOnSkipOpensNothingBeneath)
{
    ASSERT_TRUE(root->showingWelcome());
    QQuickItem* skip = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        skip = itemWithText(root->tour()->skipTitle(), "QQuickText");
        return skip && shown(skip);
    }));
    ASSERT_TRUE(restsInPlace(window, skip));
    const QPoint at = centre(skip);
    QQuickItem* beneath = nullptr;
    for (QQuickItem* button : items("IconButton")) {
        if (sceneRect(button).contains(at))
            beneath = button;
    }
    ASSERT_NE(beneath, nullptr) << "nothing lies under Skip";

    QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier, at);
    ASSERT_TRUE(waitUntil([&] { return !root->showingWelcome(); }));
    QTest::lastMouseTimestamp -= QTest::mouseDoubleClickInterval;
    QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier, at);
    ASSERT_TRUE(waitUntil([&] { return !root->modal()->active() || root->showingSettings(); }));
    EXPECT_FALSE(root->showingSettings());
}
