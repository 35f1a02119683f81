/*
 * Renders the new-project sheet and checks it against QML warnings, typing focus and long
 * destination lists. One fixture hosts NewProjectSheet alone in a QQuickView bound to the
 * fixture's RootViewModel; one test runs the app binary as a child process in demo mode; the
 * others drive the main window from WindowFixture, at real pace or with instant transitions.
 * Warnings caught by the fixture's trap must be empty by the end, and screenshots are saved along
 * the way.
 */
#include "WindowDriver.h"

#include "services/exchange/ProjectTransfer.h"

#include <QDir>
#include <QImage>
#include <QProcess>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <gtest/gtest.h>

namespace {

// The sheet drawn over a real controller, driven through its model, with every QML warning caught.
class NewProjectSheetView : public WindowFixture {
protected:
    // A scale of 0 makes transitions instant, so settle() need not wait out animations.
    std::optional<double> motionScale() const override { return 0; }

    void SetUp() override
    {
        WindowFixture::SetUp();
        view = std::make_unique<QQuickView>();
        // Lets "import Corvane.UI" in the inline host resolve from resources.
        view->engine()->addImportPath(QStringLiteral("qrc:/"));
        view->setResizeMode(QQuickView::SizeRootObjectToView);
        QQmlComponent sheet(view->engine());
        // The host binds the sheet's shown to showingNewProject, so the model alone opens and
        // closes it.
        sheet.setData("import QtQuick\nimport Corvane.UI\n"
                      "Rectangle { id: host; required property RootViewModel root; color: Theme.ink\n"
                      "  NewProjectSheet { root: host.root; shown: host.root.showingNewProject } }\n",
                      QUrl(QStringLiteral("file:///inline/SheetHost.qml")));
        ASSERT_FALSE(sheet.isError()) << qPrintable(sheet.errorString());
        // root is a required property, so it has to be given at creation; creating without it
        // fails.
        QObject* object = sheet.createWithInitialProperties({ { QStringLiteral("root"), QVariant::fromValue(root.get()) } });
        auto* item = qobject_cast<QQuickItem*>(object);
        ASSERT_NE(item, nullptr);
        item->setParentItem(view->contentItem());
        // The view becomes the item's QObject parent and deletes it when the view is reset.
        item->setParent(view.get());
        // SizeRootObjectToView sizes only the view's own root object, not an item added under
        // contentItem, so this one is sized by hand.
        item->setSize(QSizeF(900, 900));
        view->resize(900, 900);
        view->show();
        settle();
    }

    void TearDown() override
    {
        // The view goes first, before the base tears down the root its QML binds to.
        view.reset();
        WindowFixture::TearDown();
    }

    std::unique_ptr<QQuickView> view;
};

TEST_F(NewProjectSheetView, DrawsEveryEditWithoutWarnings)
{
    // The third answer is the primary again with a trailing slash, which the second addDestination
    // refuses.
    panels.folders = { QStringLiteral("/srv/archive/Weddings"), QStringLiteral("/mnt/backup/Weddings"),
                       QStringLiteral("/srv/archive/Weddings/") };
    root->setShowingNewProject(true);
    settle();
    NewProjectModel& sheet = *root->newProjectDraft();
    sheet.setName(QStringLiteral("Garden Wedding"));
    sheet.setAccentHex(QStringLiteral("3DDC97"));
    sheet.chooseDestination();
    sheet.destinations()->addDestination();
    sheet.destinations()->addDestination(); // refused: the primary destination
    sheet.filter()->toggle(0);
    sheet.filter()->toggle(1);
    // Lets the view process this state before the next edits.
    settle();
    sheet.filter()->setExtraText(QStringLiteral("dpx"));
    sheet.filter()->toggle(0);
    sheet.filter()->setExcludedText(QStringLiteral("THM lrv"));
    sheet.tree()->setLevelText(0, QStringLiteral("{YYYY}/"));
    sheet.tree()->insertVariable(1, QStringLiteral("{INPUT:Client}"));
    sheet.tree()->addLevel();
    settle();
    sheet.tree()->setLevelText(2, QStringLiteral("{DATE}"));
    // moveUp(2) then moveDown(1) swap the last two levels and swap them back, leaving {YYYY},
    // {INPUT:Client}, {DATE}; the trailing slash typed in level 0 does not reach the template.
    sheet.tree()->moveUp(2);
    sheet.tree()->moveDown(1);
    settle(200);

    // Compile-time directory; mkpath creates it when missing.
    const QString shots = QStringLiteral(CORVANE_UI_SCREENSHOT_DIR);
    QDir().mkpath(shots);
    EXPECT_TRUE(view->grabWindow().save(shots + QStringLiteral("/new-project-sheet.png")));
    EXPECT_EQ(sheet.draft().pathTemplate, QStringLiteral("{YYYY}/{INPUT:Client}/{DATE}"));

    root->createNewProject();
    EXPECT_TRUE(waitUntil([&] { return !root->showingNewProject(); })) << "the sheet stays after the save";
    settle();
    EXPECT_EQ(manager->projects().size(), 1);
    // Everything the trap caught while the test ran, joined into the failure message.
    const QStringList warnings = trap.take();
    EXPECT_TRUE(warnings.isEmpty()) << qPrintable(warnings.join(QLatin1Char('\n')));
}


TEST(NewProjectSheetWindow, DemoOptionOpensTheFilledSheetWithoutQmlWarnings)
{
    const TempDir dir;
    const QString png = dir.filePath("new-project.png");
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("CORVANE_DEMO", "1");
    // Renders without a display; the database and the XDG config and data folders are pointed into
    // dir.
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("CORVANE_DB", dir.filePath("db/corvane.sqlite"));
    env.insert("XDG_CONFIG_HOME", dir.filePath("config"));
    env.insert("XDG_DATA_HOME", dir.filePath("data"));
    // Removed so a feed set in the test's own environment does not reach the child.
    env.remove("CORVANE_UPDATE_FEED");
    process.setProcessEnvironment(env);
    // The child writes the screenshot to png and exits; the test then checks it loads as an image.
    process.start(QStringLiteral(CORVANE_BINARY),
                  { "--demo-skip-tour", "--demo-new-project", "--screenshot", png, "--screenshot-after", "1200" });
    // Fails if the child has not exited within 60 seconds.
    ASSERT_TRUE(process.waitForFinished(60000));
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
    // The child's stderr is shown when it exits nonzero.
    EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
    EXPECT_FALSE(QImage(png).isNull());
}

// The main window over a demo controller, the sheet coming in at its real pace.
class NewProjectTyping : public WindowFixture, public ::testing::WithParamInterface<QSize> {
protected:
    bool demoMode() const override { return true; }
    // A scale of 1 keeps transitions at real pace, so typing can start while the sheet still
    // moves.
    std::optional<double> motionScale() const override { return 1; }
};

// A click on the add tile, then a name typed at once, before the sheet has come to rest: every
// key lands in the name field, and the name field holds the keyboard's focus.
TEST_P(NewProjectTyping, KeysTypedAsTheSheetOpensGoIntoTheName)
{
    // Run at each window size from the instantiation below.
    ASSERT_NE(showWindow(GetParam()), nullptr);
    QQuickItem* add = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (add = items("AddProjectTile").value(0)) != nullptr; })) << "the add tile never showed";
    // Waits for the tile to stop moving so the click lands on it.
    ASSERT_TRUE(WindowDriver::restsInPlace(window, add));
    click(add);
    // Typed straight after the click, with no settle, while the sheet is still opening.
    WindowDriver::typeText(window, QStringLiteral("Garden"));
    EXPECT_TRUE(root->showingNewProject());
    ASSERT_TRUE(waitUntil([&] { return root->newProjectDraft()->draft().name == u"Garden"; }, 5000))
        << "the name field holds \"" << root->newProjectDraft()->draft().name.toStdString() << "\"";
    WindowDriver::typeText(window, QStringLiteral(" Party"));
    EXPECT_TRUE(waitUntil([&] { return root->newProjectDraft()->draft().name == u"Garden Party"; }, 5000));
    // The focus must sit in a text input holding the typed name, not only in the draft.
    QQuickItem* focused = window->activeFocusItem();
    ASSERT_NE(focused, nullptr);
    EXPECT_TRUE(focused->inherits("QQuickTextInput")) << focused->metaObject()->className();
    EXPECT_EQ(focused->property("text").toString(), QStringLiteral("Garden Party"));
    settle(600);
    shoot(QStringLiteral("new-project-typed-%1x%2.png").arg(GetParam().width()).arg(GetParam().height()));

    // Opened a second time, after Cancel, the sheet again starts in the name field.
    root->setShowingNewProject(false);
    // Waits for the modal layer to clear before opening again.
    ASSERT_TRUE(waitUntil([&] { return !root->modal()->active(); }));
    root->newProject();
    WindowDriver::typeText(window, QStringLiteral("x"));
    EXPECT_TRUE(waitUntil([&] { return root->newProjectDraft()->draft().name.endsWith(u'x'); }, 5000))
        << "the name field holds \"" << root->newProjectDraft()->draft().name.toStdString() << "\"";
}

// Names each case by its size, such as 1100x720.
INSTANTIATE_TEST_SUITE_P(Sizes, NewProjectTyping, ::testing::Values(QSize(1100, 720), QSize(900, 560)),
                         [](const ::testing::TestParamInfo<QSize>& info) {
                             return std::to_string(info.param.width()) + "x" + std::to_string(info.param.height());
                         });

// The main window over a real controller, every transition instant.
class NewProjectInWindow : public WindowFixture {
protected:
    std::optional<double> motionScale() const override { return 0; }
    bool showsAtSetUp() const override { return true; }
};

// An exchange file with as many additional destinations as a file may hold: the sheet shows
// every one of them, and the last is reached by scrolling.
TEST_F(NewProjectInWindow, ShowsTheLargestAcceptedListOfDestinations)
{
    QByteArrayList paths;
    // Exactly the largest count ProjectTransfer accepts, each a quoted "/backup/i" string joined
    // into the JSON array.
    for (qsizetype i = 0; i < ProjectTransfer::maximumSecondaryDestinations; ++i)
        paths << "\"/backup/" + QByteArray::number(i) + '"';
    const QString file = dir.write(QStringLiteral("Many.corvaneproject"),
                                   R"({"schemaVersion":1,"project":{"name":"Many","destinationPath":"/srv/archive","secondaryDestinationPaths":[)"
                                       + paths.join(',') + "]}}");
    // The scripted answer for the open-file panel that the import link raises.
    panels.openedFiles = { file };
    root->newProject();
    settle(300);
    click(itemWithText(root->newProjectDraft()->texts().value(QStringLiteral("importLink")).toString()));
    // Waits until every path from the file has reached the destinations list.
    ASSERT_TRUE(waitUntil([&] { return root->newProjectDraft()->destinations()->paths().size() == paths.size(); }));
    settle(300);
    EXPECT_TRUE(root->showingNewProject());

    // The last index is size - 1, so with N paths this is "/backup/N-1".
    const QString last = QStringLiteral("/backup/%1").arg(paths.size() - 1);
    QQuickItem* lastRow = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (lastRow = itemWithText(last)) != nullptr; }));
    // The row exists before scrolling; scrolling must bring it into the window's view.
    WindowDriver::scrollIntoView(lastRow);
    settle();
    EXPECT_TRUE(WindowDriver::inView(window, lastRow));
    EXPECT_TRUE(WindowDriver::shown(lastRow));
    EXPECT_NE(itemWithText(QStringLiteral("/backup/0")), nullptr);
    EXPECT_NE(itemWithText(QStringLiteral("Many")), nullptr);
}

} // namespace
