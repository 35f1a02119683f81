#include "WindowDriver.h"

#include "ui/presenters/ThemePalette.h"

#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <gtest/gtest.h>

#include <cmath>

using namespace WindowDriver;

namespace {

double distance(const QColor& a, const QColor& b)
{
    return std::hypot(a.red() - b.red(), a.green() - b.green(), a.blue() - b.blue());
}

// The colour 2 pixels above the middle of the control's drawn shape (its indicator for a
// switch, else its background), where a focus ring runs.
QColor aboveShape(const QImage& image, QQuickItem* control)
{
    auto* shape = control->property("indicator").value<QQuickItem*>();
    if (!shape || !shape->isVisible())
        shape = control->property("background").value<QQuickItem*>();
    const QPointF top = shape->mapToScene(QPointF(shape->width() / 2, 0));
    return image.pixelColor(int(top.x()), int(top.y()) - 2);
}

// WCAG's relative luminance of an sRGB colour, and the contrast ratio of two colours.
double luminance(const QColor& colour)
{
    const auto linear = [](double c) { return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); };
    return 0.2126 * linear(colour.redF()) + 0.7152 * linear(colour.greenF()) + 0.0722 * linear(colour.blueF());
}

double contrast(const QColor& a, const QColor& b)
{
    const double la = luminance(a);
    const double lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

class KeyboardFocus : public RealWindow, public ::testing::WithParamInterface<const char*> {};

} // namespace

// Tab to a button and to a switch: the control with the keyboard's focus shows a ring in the
// accent.
TEST_P(KeyboardFocus, TheFocusedControlShowsARing)
{
    const QString screen = QString::fromLatin1(GetParam());
    if (screen == u"settings")
        root->setShowingSettings(true);
    settle(300);

    const QImage before = grab();
    const char* wanted = screen == u"settings" ? "QQuickSwitch" : "QQuickAbstractButton";
    QQuickItem* focused = nullptr;
    for (int presses = 0; presses < 40 && !focused; ++presses) {
        QTest::keyClick(window, Qt::Key_Tab);
        settle(30);
        QQuickItem* item = window->activeFocusItem();
        if (item && item->inherits(wanted) && shown(item))
            focused = item;
    }
    ASSERT_NE(focused, nullptr) << "Tab reaches no " << wanted;
    const QImage withFocus = grab();
    shoot(withFocus, QStringLiteral("focus-ring-%1.png").arg(screen));
    const QColor ring = aboveShape(withFocus, focused);
    EXPECT_LT(distance(ring, ThemePalette::amber()), 60) << ring.name().toStdString();
    // Without the keyboard's focus the place shows no ring.
    EXPECT_GT(distance(aboveShape(before, focused), ThemePalette::amber()), 60);
}

INSTANTIATE_TEST_SUITE_P(Screens, KeyboardFocus, ::testing::Values("home", "settings"),
                         [](const ::testing::TestParamInfo<const char*>& info) { return std::string(info.param); });

namespace {

class KeyboardOnly : public RealWindow {
protected:
    // Presses Tab until `wanted` takes the keyboard's focus (at most `presses` times); every
    // item that had the focus on the way is kept in `passed`.
    QQuickItem* tabTo(const std::function<bool(QQuickItem*)>& wanted, int presses = 40)
    {
        for (int i = 0; i < presses; ++i) {
            QTest::keyClick(window, Qt::Key_Tab);
            QQuickItem* item = window->activeFocusItem();
            if (item && !passed.contains(item))
                passed << item;
            if (item && wanted(item))
                return item;
        }
        return nullptr;
    }

    // The colour 2 pixels above the middle of the item's top edge, where its ring runs.
    QColor aboveTop(const QQuickItem* item)
    {
        EXPECT_TRUE(restsInPlace(window, item));
        const QImage image = grab();
        const QPointF top = item->mapToScene(QPointF(item->width() / 2, 0));
        return image.pixelColor(int(top.x()), int(top.y()) - 2);
    }

    QList<QQuickItem*> passed;
};

} // namespace

// Only a keyboard: Tab reaches every project tile and the add tile, each showing the ring; Space
// arms and disarms the tile's project as a click does, Return opens it, and Space on the add
// tile starts a new project.
TEST_F(KeyboardOnly, TabReachesTheTilesAndSpaceAndReturnDoWhatAClickDoes)
{
    QQuickItem* add = tabTo([&](QQuickItem* item) { return isType(item, "AddProjectTile"); });
    ASSERT_NE(add, nullptr) << "Tab never reaches the add tile";
    int tilesPassed = 0;
    for (QQuickItem* item : std::as_const(passed))
        tilesPassed += isType(item, "ProjectTile") ? 1 : 0;
    EXPECT_EQ(tilesPassed, manager->projects().size());
    EXPECT_LT(distance(aboveTop(add), ThemePalette::amber()), 60) << aboveTop(add).name().toStdString();
    QTest::keyClick(window, Qt::Key_Space);
    EXPECT_TRUE(waitUntil([&] { return root->showingNewProject(); }));
    root->setShowingNewProject(false);
    ASSERT_TRUE(waitUntil([&] { return !root->modal()->active(); }));

    passed.clear();
    QQuickItem* tile = tabTo([&](QQuickItem* item) { return isType(item, "ProjectTile"); });
    ASSERT_NE(tile, nullptr) << "Tab never reaches a project tile";
    const QString id = tile->property("projectId").toString();
    const QColor ring = aboveTop(tile);
    shoot(QStringLiteral("focus-ring-tile.png"));
    EXPECT_LT(distance(ring, ThemePalette::amber()), 60) << ring.name().toStdString();

    QTest::keyClick(window, Qt::Key_Space);
    ASSERT_TRUE(waitUntil([&] { return manager->copyEngine().armedProject() && manager->copyEngine().armedProject()->id == id; }));
    // The armed tile grows and moves; the focus stays on its project.
    ASSERT_TRUE(waitUntil([&] {
        QQuickItem* focused = window->activeFocusItem();
        return focused && isType(focused, "ProjectTile") && focused->property("projectId").toString() == id;
    }));
    QTest::keyClick(window, Qt::Key_Space);
    EXPECT_TRUE(waitUntil([&] { return !manager->copyEngine().armedProject(); }));
    QTest::keyClick(window, Qt::Key_Return);
    EXPECT_TRUE(waitUntil([&] { return root->screen() == u"project" && root->routedProjectId() == id; }));
    EXPECT_FALSE(manager->copyEngine().armedProject().has_value());
}

// The already-imported sheet takes the keyboard as it opens: Tab walks its buttons, each with
// the ring.
TEST_F(KeyboardOnly, TheAlreadyImportedSheetsButtonsShowTheRing)
{
    manager->timing.demoFirstArrival = 0.05;
    manager->copyEngine().timing.demoScale = 0.0005;
    manager->copyEngine().arm(*manager->project(QStringLiteral("demo-wedding")));
    manager->scheduleDemoArrival();
    ASSERT_TRUE(waitUntil([&] { return root->duplicateSheet()->shown(); }));
    QQuickItem* sheet = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        sheet = shownPopups().value(0);
        return sheet && sheet->parent()->property("opened").toBool();
    }));
    QStringList ringed;
    for (int i = 0; i < 3; ++i) {
        QQuickItem* button = tabTo([&](QQuickItem* item) { return isType(item, "GlassButton"); }, 1);
        ASSERT_NE(button, nullptr) << "Tab " << i + 1 << " reaches no button of the sheet";
        EXPECT_TRUE(isDescendant(button, sheet));
        const QColor ring = aboveShape(grab(), button);
        EXPECT_LT(distance(ring, ThemePalette::amber()), 60) << button->property("text").toString().toStdString() << " " << ring.name().toStdString();
        ringed << button->property("text").toString();
    }
    shoot(QStringLiteral("focus-ring-already-imported.png"));
    ringed.removeDuplicates();
    EXPECT_EQ(ringed.size(), 3) << ringed.join(u'|').toStdString();
    manager->disarm();
}

// In the smallest window the settings page scrolls to every control Tab reaches, down to the
// share button at its end, whose menu opens upward inside the window at every size.
TEST_F(KeyboardOnly, TheSettingsPageScrollsToTheFocusedControlAndItsShareMenuFits)
{
    window->resize(900, 560);
    root->setShowingSettings(true);
    ASSERT_TRUE(waitUntil([&] { return !items("SettingsScreen").isEmpty() && shown(items("SettingsScreen").constFirst()); }));
    const QString shareText = root->settings()->texts().value(QStringLiteral("shareButton")).toString();
    QQuickItem* share = tabTo([&](QQuickItem* item) { return item->property("text").toString() == shareText; });
    ASSERT_NE(share, nullptr) << "Tab never reaches the share button";
    QStringList hidden;
    passed.clear();
    // Round the page again, checking each control as it takes the focus.
    for (int i = 0; i < 40; ++i) {
        QTest::keyClick(window, Qt::Key_Tab);
        QQuickItem* item = window->activeFocusItem();
        if (!item || !isDescendant(item, items("SettingsScreen").constFirst()))
            continue;
        if (!inView(window, item))
            hidden << (item->property("text").toString().isEmpty() ? QString::fromLatin1(item->metaObject()->className())
                                                                    : item->property("text").toString());
        if (item == share)
            break;
    }
    EXPECT_EQ(hidden.join(u'|').toStdString(), "");
    ASSERT_TRUE(inView(window, share));

    // Scrolled to the page's end, as the wheel leaves it, the share button is near the bottom;
    // its menu opens inside the window at every size.
    for (const QSize size : { QSize(900, 560), QSize(1100, 720), QSize(1500, 700) }) {
        SCOPED_TRACE(size.width());
        window->resize(size);
        ASSERT_TRUE(waitUntil([&] { return window->size() == size; }));
        ASSERT_TRUE(restsInPlace(window, share));
        for (QQuickItem* at = share->parentItem(); at; at = at->parentItem()) {
            if (at->inherits("QQuickFlickable"))
                at->setProperty("contentY", std::max(0.0, at->property("contentHeight").toReal() - at->height()));
        }
        ASSERT_TRUE(restsInPlace(window, share));
        click(share);
        ASSERT_TRUE(waitUntil([&] { return shownMenuItems(window).size() == 2; }));
        ASSERT_TRUE(waitUntil([&] {
            QQuickItem* popup = shownMenuItems(window).constFirst();
            while (popup && !popup->inherits("QQuickPopupItem"))
                popup = popup->parentItem();
            return popup && popup->parent()->property("opened").toBool();
        }));
        shoot(QStringLiteral("share-menu-%1x%2.png").arg(size.width()).arg(size.height()));
        EXPECT_EQ(cutOffMenuItems(window).join(u'|').toStdString(), "");
        // Upward, leaving the button in sight.
        EXPECT_LE(sceneRect(shownMenuItems(window).constLast()).bottom(), sceneRect(share).top());
        QTest::keyClick(window, Qt::Key_Escape);
        ASSERT_TRUE(waitUntil([&] { return shownMenuItems(window).isEmpty() && !root->modal()->active(); }));
    }
}

namespace {

class SettingsButtonRing : public WindowFixture, public ::testing::WithParamInterface<QSize> {
protected:
    bool demoMode() const override { return true; }
    std::optional<double> motionScale() const override { return 0; }
};

} // namespace

// The settings button stands on the window's amber glow: reached by Tab, its ring stands out
// from what is drawn there without it, above, below and at both sides: somewhere across the
// ring's band the focused picture differs from the plain one by a contrast of 3:1 at least.
TEST_P(SettingsButtonRing, StandsOutFromTheGlowBehindIt)
{
    ASSERT_NE(showWindow(GetParam()), nullptr);
    QQuickItem* button = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        for (QQuickItem* item : items("IconButton")) {
            if (item->property("symbol").toString() == u"gearshape" && shown(item))
                button = item;
        }
        return button != nullptr;
    })) << "the settings button never showed";
    ASSERT_TRUE(restsInPlace(window, button));
    const QImage before = grab();
    for (int presses = 0; presses < 40 && window->activeFocusItem() != button; ++presses)
        QTest::keyClick(window, Qt::Key_Tab);
    ASSERT_EQ(window->activeFocusItem(), button) << "Tab never reaches the settings button";
    settle(100);
    const QImage withFocus = grab();
    shoot(withFocus, QStringLiteral("focus-ring-settings-%1x%2.png").arg(GetParam().width()).arg(GetParam().height()));

    const QRectF shape = sceneRect(button);
    const QPointF middle = shape.center();
    const double radius = shape.width() / 2;
    const QList<QPair<QString, QPointF>> sides {
        { QStringLiteral("above"), QPointF(0, -1) },
        { QStringLiteral("below"), QPointF(0, 1) },
        { QStringLiteral("left"), QPointF(-1, 0) },
        { QStringLiteral("right"), QPointF(1, 0) },
    };
    for (const auto& [side, direction] : sides) {
        double best = 1;
        QString seen;
        for (int out = 1; out <= 6; ++out) {
            const QPoint at = (middle + direction * (radius + out)).toPoint();
            const double ratio = contrast(withFocus.pixelColor(at), before.pixelColor(at));
            if (ratio > best) {
                best = ratio;
                seen = withFocus.pixelColor(at).name() + QStringLiteral(" on ") + before.pixelColor(at).name();
            }
        }
        EXPECT_GE(best, 3.0) << side.toStdString() << ": at best " << best << " (" << seen.toStdString() << ")";
    }
}

INSTANTIATE_TEST_SUITE_P(Sizes, SettingsButtonRing, ::testing::Values(QSize(1100, 720), QSize(900, 560)),
                         [](const ::testing::TestParamInfo<QSize>& info) {
                             return std::to_string(info.param.width()) + "x" + std::to_string(info.param.height());
                         });

namespace {

class StopListeningByKeyboard : public KeyboardOnly, public ::testing::WithParamInterface<const char*> {};

} // namespace

// Only a keyboard: Stop listening, pressed with Space on the home's status strip or the project
// screen's lock banner, takes its own button away. The focus goes on to a control in sight that
// shows its ring: on the home screen the tile of the project that stopped, where Space arms it
// again.
TEST_P(StopListeningByKeyboard, LeavesTheFocusOnAControlInSightWithItsRing)
{
    const bool projectScreen = QString::fromLatin1(GetParam()) == u"project";
    const Project project = manager->projects().constFirst();
    manager->copyEngine().arm(project);
    if (projectScreen) {
        ASSERT_TRUE(waitUntil([&] { return tileOf(project.id) != nullptr; }));
        root->tiles()->openProject(tileOf(project.id)->property("row").toInt());
        ASSERT_TRUE(waitUntil([&] { return root->screen() == u"project" && root->detail()->locked(); }));
    }
    const QString stopText = QStringLiteral("Stop listening");
    const auto isStop = [&](QQuickItem* item) { return item->property("text").toString() == stopText && shown(item); };
    ASSERT_TRUE(waitUntil([&] { return !findItems(isStop).isEmpty(); }));
    QQuickItem* stop = tabTo(isStop, 60);
    ASSERT_NE(stop, nullptr) << "Tab never reaches Stop listening";
    ASSERT_TRUE(restsInPlace(window, stop));

    QTest::keyClick(window, Qt::Key_Space);
    ASSERT_TRUE(waitUntil([&] { return !manager->copyEngine().armedProject(); }));
    QQuickItem* focused = nullptr;
    const bool rests = waitUntil([&] {
        focused = window->activeFocusItem();
        return focused && focused->property("text").toString() != stopText && shown(focused) && inView(window, focused)
            && restsInPlace(window, focused);
    });
    shoot(QStringLiteral("focus-after-stop-listening-%1.png").arg(QString::fromLatin1(GetParam())));
    ASSERT_TRUE(rests) << "the focus is on "
                       << (focused ? focused->metaObject()->className() + (u' ' + focused->property("text").toString()).toStdString()
                                   : std::string("nothing"));
    QStringList ringed;
    for (QQuickItem* ring : items("FocusRing")) {
        if (shown(ring) && inView(window, ring))
            ringed << QString::fromLatin1(ring->parentItem()->metaObject()->className());
    }
    EXPECT_EQ(ringed.size(), 1) << ringed.join(u'|').toStdString();
    if (!projectScreen) {
        ASSERT_TRUE(isType(focused, "ProjectTile"));
        EXPECT_EQ(focused->property("projectId").toString(), project.id);
        QTest::keyClick(window, Qt::Key_Space);
        EXPECT_TRUE(waitUntil([&] { return manager->copyEngine().armedProject() && manager->copyEngine().armedProject()->id == project.id; }));
        manager->disarm();
    }
}

INSTANTIATE_TEST_SUITE_P(Places, StopListeningByKeyboard, ::testing::Values("home", "project"),
                         [](const ::testing::TestParamInfo<const char*>& info) { return std::string(info.param); });

namespace {

// Only a keyboard, as the user who reported where the focus goes: each press checks where the
// focus is, that the control is wholly in sight and that its ring shows.
class KeyboardWhereIsTheFocus : public KeyboardOnly {
protected:
    // The item's whole rectangle is inside the window and every clipping ancestor.
    bool wholeInView(const QQuickItem* item) const
    {
        const QRectF rect = sceneRect(item).adjusted(0.5, 0.5, -0.5, -0.5);
        if (!QRectF(QPointF(0, 0), window->size()).contains(rect))
            return false;
        for (const QQuickItem* at = item->parentItem(); at; at = at->parentItem()) {
            if (at->clip() && !sceneRect(at).contains(rect))
                return false;
        }
        return true;
    }

    // Whether the control's own focus ring shows (a control drawn without one, a text field,
    // shows its caret instead).
    bool ringShows(QQuickItem* control) const
    {
        bool hasRing = false;
        for (QQuickItem* ring : items("FocusRing")) {
            if (ring->property("control").value<QQuickItem*>() != control)
                continue;
            hasRing = true;
            if (shown(ring))
                return true;
        }
        return !hasRing;
    }

    static QString describe(const QQuickItem* item)
    {
        if (!item)
            return QStringLiteral("nothing");
        QString text = item->property("text").toString();
        if (text.isEmpty())
            text = item->property("symbol").toString();
        if (text.isEmpty())
            text = item->property("name").toString();
        return QString::fromLatin1(item->metaObject()->className()) + u' ' + text;
    }

    // Waits until the focus rests on `wanted` (any control of the screen when null) in sight
    // with its ring: what it rests on otherwise, empty when it does.
    QString focusRestsOn(const std::function<bool(QQuickItem*)>& wanted)
    {
        QQuickItem* focused = nullptr;
        const bool rests = waitUntil([&] {
            focused = window->activeFocusItem();
            return focused && focused->activeFocusOnTab() && wanted(focused) && shown(focused) && restsInPlace(window, focused)
                && wholeInView(focused) && ringShows(focused);
        }, 5000);
        if (rests)
            return {};
        return describe(focused) + (focused && !ringShows(focused) ? QStringLiteral(" without its ring") : QString())
            + (focused && !wholeInView(focused) ? QStringLiteral(" out of sight") : QString());
    }

    QQuickItem* detailScreen() const { return items("ProjectDetailScreen").value(0); }
};

} // namespace

// In the smallest window the project screen scrolls to every control Tab reaches, down to
// Delete at its end, each with its ring; the page and arrow keys scroll it too.
TEST_F(KeyboardWhereIsTheFocus, TheProjectScreenScrollsToEveryControlTabReaches)
{
    window->resize(900, 560);
    ASSERT_TRUE(waitUntil([&] { return window->size() == QSize(900, 560); }));
    const Project project = manager->projects().constFirst();
    manager->setRoute(AppRoute::project(project.id));
    ASSERT_TRUE(waitUntil([&] { return detailScreen() && shown(detailScreen()); }));
    const QString deleteText = root->detail()->texts().value(QStringLiteral("deleteButton")).toString();
    QStringList hidden;
    QQuickItem* last = nullptr;
    for (int presses = 0; presses < 80 && !last; ++presses) {
        QTest::keyClick(window, Qt::Key_Tab);
        QQuickItem* item = window->activeFocusItem();
        if (!item || !isDescendant(item, detailScreen()))
            continue;
        if (!waitUntil([&] { return wholeInView(item) && ringShows(item); }, 2000))
            hidden << describe(item);
        if (item->property("text").toString() == deleteText)
            last = item;
    }
    ASSERT_NE(last, nullptr) << "Tab never reaches Delete";
    EXPECT_EQ(hidden.join(u'|').toStdString(), "");

    QQuickItem* scroller = nullptr;
    for (QQuickItem* item : items(window, [](QQuickItem* i) { return i->inherits("QQuickFlickable"); })) {
        if (isDescendant(item, detailScreen()) && item->property("contentHeight").toReal() > item->height())
            scroller = item;
    }
    ASSERT_NE(scroller, nullptr) << "the project screen does not scroll at 900x560";
    const auto movesWith = [&](Qt::Key key, int direction) {
        const double before = scroller->property("contentY").toReal();
        QTest::keyClick(window, key);
        return waitUntil([&] { return (scroller->property("contentY").toReal() - before) * direction > 1; }, 2000);
    };
    EXPECT_TRUE(movesWith(Qt::Key_PageUp, -1)) << "PageUp";
    EXPECT_TRUE(movesWith(Qt::Key_Up, -1)) << "Up";
    EXPECT_TRUE(movesWith(Qt::Key_PageDown, 1)) << "PageDown";
    EXPECT_TRUE(movesWith(Qt::Key_Down, 1)) << "Down";
}

// The focus is never lost: the first Tab lands on the first control; after a sheet, a file
// panel, the settings screen and Back it returns, with its ring, to the control that opened
// them.
TEST_F(KeyboardWhereIsTheFocus, ComesBackToTheControlThatOpenedASheetAPanelOrAScreen)
{
    QTest::keyClick(window, Qt::Key_Tab);
    EXPECT_EQ(focusRestsOn([](QQuickItem* item) { return item->property("symbol").toString() == u"gearshape"; }).toStdString(), "")
        << "the first Tab";

    // The settings screen, opened and left from the keyboard.
    QTest::keyClick(window, Qt::Key_Space);
    ASSERT_TRUE(waitUntil([&] { return root->showingSettings(); }));
    QTest::keyClick(window, Qt::Key_Escape);
    ASSERT_TRUE(waitUntil([&] { return !root->showingSettings(); }));
    EXPECT_EQ(focusRestsOn([](QQuickItem* item) { return item->property("symbol").toString() == u"gearshape"; }).toStdString(), "")
        << "after the settings";

    // The new project sheet.
    QQuickItem* add = tabTo([&](QQuickItem* item) { return isType(item, "AddProjectTile"); });
    ASSERT_NE(add, nullptr);
    QTest::keyClick(window, Qt::Key_Space);
    ASSERT_TRUE(waitUntil([&] { return root->showingNewProject() && root->modal()->active(); }));
    QTest::keyClick(window, Qt::Key_Escape);
    ASSERT_TRUE(waitUntil([&] { return !root->showingNewProject(); }));
    EXPECT_EQ(focusRestsOn([&](QQuickItem* item) { return item == add; }).toStdString(), "") << "after the sheet";

    // A project's screen, opened with Return and left with Escape: back on its tile.
    QQuickItem* tile = tabTo([&](QQuickItem* item) { return isType(item, "ProjectTile"); });
    ASSERT_NE(tile, nullptr);
    const QString id = tile->property("projectId").toString();
    QTest::keyClick(window, Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return root->screen() == u"project" && detailScreen() && shown(detailScreen()); }));
    EXPECT_EQ(focusRestsOn([&](QQuickItem* item) { return isDescendant(item, detailScreen()); }).toStdString(), "")
        << "on the project's screen";

    // Its folder panel, answered.
    const QString chooseText = root->detail()->texts().value(QStringLiteral("choose")).toString();
    QQuickItem* choose = tabTo([&](QQuickItem* item) { return item->property("text").toString() == chooseText; });
    ASSERT_NE(choose, nullptr) << "Tab never reaches Choose";
    const int asked = panels.folderCalls;
    QTest::keyClick(window, Qt::Key_Space);
    ASSERT_TRUE(waitUntil([&] { return panels.folderCalls == asked + 1 && !root->modal()->active(); }));
    EXPECT_EQ(focusRestsOn([&](QQuickItem* item) { return item == choose; }).toStdString(), "") << "after the panel";

    QTest::keyClick(window, Qt::Key_Escape);
    ASSERT_TRUE(waitUntil([&] { return root->screen() == u"home"; }));
    EXPECT_EQ(focusRestsOn([&](QQuickItem* item) { return isType(item, "ProjectTile") && item->property("projectId").toString() == id; })
                  .toStdString(),
              "")
        << "after Back";
}
