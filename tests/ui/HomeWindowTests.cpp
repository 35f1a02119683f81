#include "WindowDriver.h"
#include "support/ProjectSaves.h"

#include "ui/SoftShadow.h"
#include "ui/adapters/RootViewModel.h"
#include "ui/presenters/ColorHex.h"
#include "ui/presenters/ProjectTilePresenter.h"
#include "ui/presenters/ThemePalette.h"
#include "viewmodels/ProjectManager.h"

#include <QDir>
#include <QGuiApplication>
#include <QFontMetricsF>
#include <QImage>
#include <QJSValue>
#include <QQuickItem>
#include <QQuickWindow>
#include <QScopeGuard>
#include <QScreen>
#include <QStyleHints>
#include <QTest>
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

using namespace WindowDriver;

namespace {

QColor accentOf(const Project& project)
{
    return ColorHex::color(ProjectTilePresenter::accentHex(project.accentHex));
}

double distance(const QColor& a, const QColor& b)
{
    return std::hypot(a.red() - b.red(), a.green() - b.green(), a.blue() - b.blue());
}

// The real main window over a demo controller (five projects, a temporary store), with the
// clock stopped so that what is drawn is the end state of every animation.
class HomeWindow : public RealWindow {
protected:
    // Qt 6.4 draws nothing for a Rectangle whose colour is transparent, gradient or not.
    void expectEveryGradientDraws(const char* where) const
    {
        walk(window->contentItem(), [&](QQuickItem* item) {
            if (!item->inherits("QQuickRectangle") || !item->isVisible())
                return;
            const QJSValue gradient = item->property("gradient").value<QJSValue>();
            if (gradient.isUndefined() || gradient.isNull())
                return;
            EXPECT_GT(item->property("color").value<QColor>().alpha(), 0)
                << where << ": " << item->metaObject()->className() << " in "
                << (item->parentItem() ? item->parentItem()->metaObject()->className() : "");
        });
    }

    // The software renderer does not clip Shapes: none may reach out of a clipping item.
    void expectNoShapeOutsideItsClip(const char* where) const
    {
        walk(window->contentItem(), [&](QQuickItem* item) {
            if (!item->inherits("QQuickShape") || !item->isVisible())
                return;
            const QRectF shape = item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
            for (QQuickItem* above = item->parentItem(); above; above = above->parentItem()) {
                if (!above->clip())
                    continue;
                const QRectF clip = above->mapRectToScene(QRectF(0, 0, above->width(), above->height()));
                EXPECT_TRUE(clip.adjusted(-0.5, -0.5, 0.5, 0.5).contains(shape))
                    << where << ": a Shape in " << item->parentItem()->metaObject()->className()
                    << " reaches out of the clip of " << above->metaObject()->className();
            }
        });
    }
};

} // namespace

// The armed tile is the program's main state indicator: it is filled with its accent.
TEST_F(HomeWindow, TheArmedTileIsFilledWithItsAccent)
{
    ASSERT_GE(manager->projects().size(), 2);
    const Project project = manager->projects().at(0);
    manager->copyEngine().arm(project);
    ASSERT_TRUE(waitUntil([&] {
        QQuickItem* tile = tileOf(project.id);
        return tile && tile->property("armed").toBool();
    }));
    settle();
    const QImage image = window->grabWindow();
    shoot(image, QStringLiteral("armed-tile.png"));

    const QColor accent = accentOf(project);
    QQuickItem* armed = tileOf(project.id);
    ASSERT_NE(armed, nullptr);
    // The centre and, beside the name, the middle of the left and right edges and the bottom.
    for (const auto& [fx, fy] : { std::pair { 0.5, 0.5 }, { 0.14, 0.5 }, { 0.86, 0.5 }, { 0.5, 0.88 } })
        EXPECT_LT(distance(pixelAt(image, armed, fx, fy), accent), 70)
            << fx << "," << fy << " " << pixelAt(image, armed, fx, fy).name().toStdString() << " vs " << accent.name().toStdString();

    // An unarmed tile stays glass: far from its accent.
    const Project other = manager->projects().at(1);
    QQuickItem* glass = tileOf(other.id);
    ASSERT_NE(glass, nullptr);
    EXPECT_GT(distance(pixelAt(image, glass, 0.14, 0.5), accentOf(other)), 70);
}

// Every gradient the window draws has an opaque colour under it, and no Shape reaches out of a
// clip, in the states that show them.
TEST_F(HomeWindow, DrawingRulesHoldOnEveryScreen)
{
    expectEveryGradientDraws("home");
    expectNoShapeOutsideItsClip("home");
    manager->copyEngine().arm(manager->projects().at(0));
    settle();
    expectEveryGradientDraws("armed");
    expectNoShapeOutsideItsClip("armed");
    root->setShowingNewProject(true);
    settle();
    expectEveryGradientDraws("new project");
    expectNoShapeOutsideItsClip("new project");
    root->setShowingNewProject(false);
    root->setShowingSettings(true);
    settle();
    expectEveryGradientDraws("settings");
    expectNoShapeOutsideItsClip("settings");
    root->setShowingSettings(false);
    manager->disarm();
    manager->setRoute(AppRoute::project(manager->projects().at(1).id));
    settle();
    EXPECT_EQ(root->screen(), QStringLiteral("project"));
    expectEveryGradientDraws("detail");
    expectNoShapeOutsideItsClip("detail");
}

// The tile's shadow is blurred: through the translucent tile and below it, the picture changes
// gradually from row to row; a hard offset shape would show as a second edge.
TEST_F(HomeWindow, TheTileShadowShowsNoSecondEdge)
{
    const Project project = manager->projects().at(1);
    QQuickItem* tile = tileOf(project.id);
    ASSERT_NE(tile, nullptr);
    const QImage image = window->grabWindow();
    shoot(image, QStringLiteral("tile-shadow.png"));
    const double dpr = image.devicePixelRatio();
    const QPointF top = tile->mapToScene(QPointF(tile->width() / 2, 0));
    const auto largestStep = [&](double from, double to) {
        int largest = 0;
        for (double y = from; y < to; y += 1) {
            const QColor a = image.pixelColor(int(top.x() * dpr), int((top.y() + y) * dpr));
            const QColor b = image.pixelColor(int(top.x() * dpr), int((top.y() + y + 1) * dpr));
            largest = std::max({ largest, std::abs(a.red() - b.red()), std::abs(a.green() - b.green()), std::abs(a.blue() - b.blue()) });
        }
        return largest;
    };
    // Inside, below the border and above the name; outside, between the bottom border and the
    // tile below (16 apart).
    EXPECT_LE(largestStep(4, tile->height() * 0.2), 4);
    EXPECT_LE(largestStep(tile->height() + 3, tile->height() + 14), 4);
}

// The nine-patch is the blurred shape: solid inside, nothing at its outer corner, and rising
// without a step from its outer edge to the shape's inside.
TEST(SoftShadowNinePatch, IsTheBlurredShape)
{
    for (const auto& [blur, corner] : { std::pair { 16.0, 16.0 }, { 30.0, 34.0 }, { 0.0, 20.0 } }) {
        const QImage patch = SoftShadow::ninePatch(Qt::red, blur, corner);
        const int border = SoftShadow::ninePatchBorder(blur, corner);
        ASSERT_EQ(patch.width(), 2 * border + 1) << blur;
        ASSERT_EQ(patch.height(), patch.width()) << blur;
        EXPECT_EQ(patch.pixelColor(border, border), QColor(Qt::red)) << blur;
        EXPECT_EQ(patch.pixelColor(0, 0).alpha(), 0) << blur;
        // Without blur the shape reaches the edge.
        EXPECT_EQ(patch.pixelColor(border, 0).alpha(), blur > 0 ? 0 : 255) << blur;
        int previous = patch.pixelColor(border, 0).alpha();
        for (int y = 0; y <= border; ++y) {
            const int alpha = patch.pixelColor(border, y).alpha();
            EXPECT_GE(alpha, previous) << blur << " row " << y;
            if (blur > 0) {
                EXPECT_LE(alpha - previous, 40) << blur << " row " << y;
            }
            previous = alpha;
        }
    }
}

namespace {

// The pixels of `a` and `b` that differ inside `area` (scene coordinates).
int differingPixels(const QImage& a, const QImage& b, const QRectF& area)
{
    const double dpr = a.devicePixelRatio();
    const QRect pixels = QRectF(area.x() * dpr, area.y() * dpr, area.width() * dpr, area.height() * dpr).toAlignedRect() & a.rect();
    int count = 0;
    for (int y = pixels.top(); y <= pixels.bottom(); ++y) {
        for (int x = pixels.left(); x <= pixels.right(); ++x) {
            if (a.pixel(x, y) != b.pixel(x, y))
                ++count;
        }
    }
    return count;
}

} // namespace

// Scrolled out of the grid, the add tile draws nothing over the status area or over a sheet:
// the picture there is the same with the tile hidden.
TEST_F(HomeWindow, TheAddTileStaysInsideTheGrid)
{
    window->resize(900, 560);
    for (int i = 0; i < 40; ++i)
        ASSERT_TRUE(createProject(*manager, Project::makeNew(QStringLiteral("Extra %1").arg(i), dir.filePath(QStringLiteral("extra")),
                                                            QStringLiteral("{YYYY}"))));
    settle();
    const QList<QQuickItem*> adds = items("AddProjectTile");
    ASSERT_EQ(adds.size(), 1);
    QQuickItem* add = adds.first();
    QQuickItem* grid = add->parentItem();
    while (grid && !grid->inherits("QQuickFlickable"))
        grid = grid->parentItem();
    ASSERT_NE(grid, nullptr);
    // What the window shows on the screen (the software renderer repaints only what changed);
    // a grab of the window would draw the whole scene afresh.
    const auto onScreen = [&] {
        settle(80);
        return window->screen()->grabWindow(window->winId()).toImage();
    };
    const double top = -grid->property("topMargin").toDouble();
    // The add tile, last, is scrolled into view and out again: at the top of the grid it lies
    // below the visible part.
    grid->setProperty("contentY", grid->property("contentHeight").toDouble());
    onScreen();
    grid->setProperty("contentY", top);
    onScreen();
    const QRectF visible = sceneRect(grid);
    ASSERT_GT(sceneRect(add).top(), visible.bottom()) << "the grid does not scroll";
    expectNoShapeOutsideItsClip("scrolled");

    const auto compare = [&](const char* where, const QRectF& area, const QRectF& clipped) {
        const QImage shown = onScreen();
        add->setVisible(false);
        const QImage hidden = onScreen();
        add->setVisible(true);
        shoot(shown, QStringLiteral("add-tile-%1.png").arg(QLatin1String(where)));
        const QRectF below(area.left(), std::max(area.top(), clipped.bottom()), area.width(),
                           area.bottom() - std::max(area.top(), clipped.bottom()));
        EXPECT_EQ(differingPixels(shown, hidden, below), 0) << where;
    };
    const QRectF window_(0, 0, window->width(), window->height());
    compare("home", window_, visible);

    // The sheet's name field holds the focus: a blinking cursor would differ between the two
    // pictures, so it stays lit while they are taken.
    QStyleHints* hints = QGuiApplication::styleHints();
    const int flashTime = hints->cursorFlashTime();
    hints->setCursorFlashTime(0);
    const auto restoreFlash = qScopeGuard([&] { hints->setCursorFlashTime(flashTime); });
    root->setShowingNewProject(true);
    settle();
    QQuickItem* sheet = nullptr;
    for (QQuickItem* popup : shownPopups()) {
        if (popup->width() > 300)
            sheet = popup;
    }
    ASSERT_NE(sheet, nullptr);
    // Over the whole sheet, inside the grid's area too.
    compare("sheet", sceneRect(sheet).adjusted(1, 1, -1, -1), QRectF());
    root->setShowingNewProject(false);
}

// A tile's tooltip follows the tile's state while it shows: the pointer rests on the first tile,
// a click arms the project (the tile grows where it is) and the tooltip says so.
TEST_F(HomeWindow, TheTileToolTipFollowsTheClick)
{
    // No demo card arrives while the tooltip is looked at: it would turn it to the import.
    manager->timing.demoFirstArrival = 3600;
    const Project project = manager->projects().at(0);
    QQuickItem* tile = tileOf(project.id);
    ASSERT_NE(tile, nullptr);
    hoverOver(window, tile, 0.5, 0.8);
    EXPECT_EQ(shownToolTips(window).join(u'|').toStdString(), "Click to start listening");

    const QPoint at = tile->mapToScene(QPointF(tile->width() * 0.5, tile->height() * 0.8)).toPoint();
    QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier, at);
    ASSERT_TRUE(waitUntil([&] { return manager->copyEngine().isArmed(project); }));
    EXPECT_TRUE(waitUntil([&] { return shownToolTips(window).join(u'|') == QStringLiteral("Listening — click to stop"); }))
        << shownToolTips(window).join(u'|').toStdString();
}

// And while it shows, without a click: the armed tile's tooltip turns when a card's import starts.
TEST_F(HomeWindow, TheTileToolTipFollowsTheImport)
{
    manager->timing.demoFirstArrival = 0.3;
    const Project project = manager->projects().at(0);
    manager->copyEngine().arm(project);
    settle();
    QQuickItem* tile = tileOf(project.id);
    ASSERT_NE(tile, nullptr);
    hoverOver(window, tile, 0.5, 0.85);
    EXPECT_EQ(shownToolTips(window).join(u'|').toStdString(), "Listening — click to stop");

    manager->scheduleDemoArrival();
    ASSERT_TRUE(waitUntil([&] { return manager->copyEngine().isWorking(); }));
    settle(100);
    EXPECT_EQ(shownToolTips(window).join(u'|').toStdString(), "Copying — click to stop it");
}

class HomeWindowFirstRun : public HomeWindow {
protected:
    bool tourSeen() const override { return false; }
};

// The welcome tour covers the window: the tiles under it show no tooltip.
TEST_F(HomeWindowFirstRun, NoTileToolTipOverTheTour)
{
    ASSERT_TRUE(root->showingWelcome());
    QQuickItem* tile = tileOf(manager->projects().at(1).id);
    ASSERT_NE(tile, nullptr);
    hoverOver(window, tile, 0.5, 0.75);
    EXPECT_EQ(shownToolTips(window).join(u'|').toStdString(), "");
}

// Nor under a modal sheet, beside it.
TEST_F(HomeWindow, NoTileToolTipUnderASheet)
{
    root->setShowingNewProject(true);
    settle();
    QQuickItem* tile = tileOf(manager->projects().at(3).id);
    ASSERT_NE(tile, nullptr);
    // The fourth tile, at the grid's right end, lies beside the centred sheet.
    hoverOver(window, tile, 0.9, 0.5);
    EXPECT_EQ(shownToolTips(window).join(u'|').toStdString(), "");
    root->setShowingNewProject(false);
}

// While an import runs the status strip offers "Pause" as the plain glass capsule: its inside
// is what lies around it under a thin white veil, not a coloured fill.
TEST_F(HomeWindow, PauseIsThePlainGlassButton)
{
    manager->timing.demoFirstArrival = 0.05;
    manager->copyEngine().arm(manager->projects().at(0));
    manager->scheduleDemoArrival();
    QQuickItem* pause = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        pause = nullptr;
        for (QQuickItem* button : items("GlassButton")) {
            if (button->isVisible() && button->property("text").toString() == u"Pause")
                pause = button;
        }
        return pause != nullptr;
    }));
    settle();
    const QImage image = window->grabWindow();
    shoot(image, QStringLiteral("pause.png"));
    const QColor outside = pixelAt(image, pause, 0.5, -0.25);
    const QColor inside = pixelAt(image, pause, 0.12, 0.5);
    const QColor veil = ThemePalette::cardFillHover();
    const double a = veil.alphaF();
    const QColor expected = QColor::fromRgbF(outside.redF() * (1 - a) + veil.redF() * a, outside.greenF() * (1 - a) + veil.greenF() * a,
                                             outside.blueF() * (1 - a) + veil.blueF() * a);
    EXPECT_LT(distance(inside, expected), 30) << inside.name().toStdString() << " over " << outside.name().toStdString();
    EXPECT_GT(distance(inside, ThemePalette::danger()), 80);
}

// A long project name wraps between words and shrinks (down to half size) rather than breaking
// a word, on the small tiles of a full grid in the smallest window.
TEST_F(HomeWindow, ALongNameWrapsAtWordsAndShrinks)
{
    window->resize(900, 560);
    const QStringList names { QStringLiteral("Countdown Test"), QStringLiteral("Wedding of Anna and Bartholomew at the Old Harbour"),
                              QStringLiteral("Documentary") };
    for (const QString& name : names)
        ASSERT_TRUE(createProject(*manager, Project::makeNew(name, dir.filePath(QStringLiteral("names")), QStringLiteral("{YYYY}"))));
    for (int i = 0; i < 6; ++i)
        ASSERT_TRUE(createProject(*manager, Project::makeNew(QStringLiteral("Extra %1").arg(i), dir.filePath(QStringLiteral("names")), QStringLiteral("{YYYY}"))));
    settle();
    const QImage image = window->grabWindow();
    shoot(image, QStringLiteral("long-names.png"));

    int checked = 0;
    for (QQuickItem* tile : items("ProjectTile")) {
        const QString name = tile->property("name").toString();
        if (!names.contains(name))
            continue;
        QQuickItem* text = nullptr;
        walk(tile, [&](QQuickItem* item) {
            if (item->inherits("QQuickText") && item->property("text").toString() == name)
                text = item;
        });
        ASSERT_NE(text, nullptr) << name.toStdString();
        const double full = tile->property("metrics").toMap().value("nameFont").toDouble();
        const double shown = text->property("fontInfo").toMap().value("pixelSize").toDouble();
        QFont font = text->property("font").value<QFont>();
        font.setPixelSize(int(shown));
        const QFontMetricsF metrics(font);
        double widestWord = 0;
        for (const QString& word : name.split(u' '))
            widestWord = std::max(widestWord, metrics.horizontalAdvance(word));
        EXPECT_LE(widestWord, text->width() + 0.5) << name.toStdString() << " at " << shown << " px";
        EXPECT_GE(shown, std::floor(full / 2)) << name.toStdString();
        EXPECT_LE(text->property("lineCount").toInt(), 3) << name.toStdString();
        EXPECT_LE(text->property("contentHeight").toDouble(), tile->height()) << name.toStdString();
        ++checked;
    }
    EXPECT_EQ(checked, names.size());
}
