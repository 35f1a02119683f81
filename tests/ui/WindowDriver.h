#pragma once

#include "ControllerFixture.h"
#include "FakePanels.h"
#include "QmlWarningTrap.h"
#include "support/TestWait.h"
#include "ui/adapters/RootViewModel.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <algorithm>
#include <functional>
#include <memory>

// Drives the program's real window as a user does: loads Main.qml over a RootViewModel, then
// clicks, hovers and types through QTest events on the window.
namespace WindowDriver {

inline void settle(int milliseconds = 80)
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < milliseconds)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

struct LoadedWindow {
    std::unique_ptr<QQmlApplicationEngine> engine;
    QQuickWindow* window = nullptr;
};

inline LoadedWindow loadMainWindow(RootViewModel& root, QSize size = QSize(1100, 720))
{
    LoadedWindow loaded;
    loaded.engine = std::make_unique<QQmlApplicationEngine>();
    loaded.engine->addImportPath(QStringLiteral("qrc:/"));
    loaded.engine->setInitialProperties({ { QStringLiteral("root"), QVariant::fromValue(&root) } });
    loaded.engine->load(QUrl(QStringLiteral("qrc:/Corvane/UI/Main.qml")));
    if (loaded.engine->rootObjects().isEmpty())
        return loaded;
    loaded.window = qobject_cast<QQuickWindow*>(loaded.engine->rootObjects().constFirst());
    if (!loaded.window)
        return loaded;
    loaded.window->resize(size);
    loaded.window->show();
    loaded.window->requestActivate();
    // The offscreen platform exposes at once; a failure shows up in the caller's first wait.
    (void)QTest::qWaitForWindowExposed(loaded.window);
    settle();
    return loaded;
}

// Every item under `item` (popups included, they live in the window's overlay), depth first.
inline void walk(QQuickItem* item, const std::function<void(QQuickItem*)>& visit)
{
    if (!item)
        return;
    visit(item);
    for (QQuickItem* child : item->childItems())
        walk(child, visit);
}

inline QList<QQuickItem*> items(QQuickWindow* window, const std::function<bool(QQuickItem*)>& keep)
{
    QList<QQuickItem*> out;
    walk(window->contentItem(), [&](QQuickItem* item) {
        if (keep(item))
            out << item;
    });
    return out;
}

// Whether the item and all its ancestors are visible and fully opaque enough to be seen.
inline bool shown(const QQuickItem* item)
{
    for (const QQuickItem* at = item; at; at = at->parentItem()) {
        if (!at->isVisible() || at->opacity() <= 0.01)
            return false;
    }
    return true;
}

inline QPoint centre(const QQuickItem* item)
{
    return item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint();
}

// Scrolls every flickable holding the item so that the item sits in its middle, as a user
// scrolls to what they want to reach.
inline void scrollIntoView(QQuickItem* item)
{
    for (QQuickItem* at = item->parentItem(); at; at = at->parentItem()) {
        if (!at->inherits("QQuickFlickable"))
            continue;
        auto* content = at->property("contentItem").value<QQuickItem*>();
        const qreal y = item->mapToItem(content, QPointF(0, item->height() / 2)).y();
        const qreal limit = std::max(0.0, at->property("contentHeight").toReal() - at->height());
        at->setProperty("contentY", std::clamp(y - at->height() / 2, 0.0, limit));
    }
    settle(30);
}

inline void click(QQuickWindow* window, const QQuickItem* item)
{
    QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier, centre(item));
}

inline bool isDescendant(const QQuickItem* item, const QQuickItem* ancestor)
{
    for (const QQuickItem* at = item; at; at = at->parentItem()) {
        if (at == ancestor)
            return true;
    }
    return false;
}

// Whether the item's centre, where a user aims, is within the window and every clipping
// ancestor (not scrolled out of view).
inline bool inView(QQuickWindow* window, const QQuickItem* item)
{
    const QPointF point = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
    if (!QRectF(QPointF(0, 0), window->size()).contains(point))
        return false;
    for (const QQuickItem* at = item->parentItem(); at; at = at->parentItem()) {
        if (at->clip() && !at->mapRectToScene(QRectF(0, 0, at->width(), at->height())).contains(point))
            return false;
    }
    return true;
}

inline QList<QQuickItem*> shownMenuItems(QQuickWindow* window)
{
    return items(window, [](QQuickItem* item) { return item->inherits("QQuickMenuItem") && shown(item); });
}

// The open menu's items whose text is cut off or that reach out of the window.
inline QStringList cutOffMenuItems(QQuickWindow* window)
{
    QStringList out;
    for (QQuickItem* item : shownMenuItems(window)) {
        const auto* label = item->property("contentItem").value<QQuickItem*>();
        const QRectF bounds = item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
        if (!label || item->width() < item->implicitWidth() || label->property("truncated").toBool() || bounds.left() < 0
            || bounds.right() > window->width())
            out << item->property("text").toString();
    }
    return out;
}

// Presses the item at its centre and releases away from it, so that nothing is triggered:
// whether the press reached the item.
inline bool takesPress(QQuickWindow* window, QQuickItem* item)
{
    QTest::mousePress(window, Qt::LeftButton, Qt::NoModifier, centre(item));
    const bool pressed = item->property("pressed").toBool();
    QTest::mouseRelease(window, Qt::LeftButton, Qt::NoModifier, QPoint(window->width() - 1, window->height() - 1));
    settle(10);
    return pressed;
}

} // namespace WindowDriver

// A real controller on a temporary store, its window models, scripted panels, and the window
// once `showWindow` loads it; the test fails on any Qt or QML warning.
class WindowFixture : public ControllerFixture {
protected:
    void SetUp() override
    {
        ControllerFixture::SetUp();
        AppConfig::setHasSeenWelcomeTour(true);
        root = std::make_unique<RootViewModel>(*manager, panels);
    }

    void TearDown() override
    {
        loaded = {};
        root.reset();
        ControllerFixture::TearDown();
        const QStringList warnings = trap.take();
        EXPECT_TRUE(warnings.isEmpty()) << warnings.join(u'\n').toStdString();
    }

    QQuickWindow* showWindow(QSize size = QSize(1100, 720))
    {
        loaded = WindowDriver::loadMainWindow(*root, size);
        return loaded.window;
    }

    QmlWarningTrap trap;
    FakePanels panels;
    std::unique_ptr<RootViewModel> root;
    WindowDriver::LoadedWindow loaded;
};
