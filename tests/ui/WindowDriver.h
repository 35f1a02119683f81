#pragma once

#include "ControllerFixture.h"
#include "FakePanels.h"
#include "QmlWarningTrap.h"
#include "support/TestWait.h"

#include "ui/adapters/MotionClock.h"
#include "ui/adapters/RootViewModel.h"

#include <QColor>
#include <QImage>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <functional>
#include <memory>
#include <optional>

// Drives the program's real window as a user does: loads Main.qml (or a test page) over a
// RootViewModel, then clicks, hovers, types and samples pixels through the window.
namespace WindowDriver {

// Runs the event loop for a while, so that bindings, layouts and frames catch up.
void settle(int milliseconds = 80);

struct LoadedWindow {
    std::unique_ptr<QQmlApplicationEngine> engine;
    QQuickWindow* window = nullptr;
};

inline const QUrl& mainQml()
{
    static const QUrl url(QStringLiteral("qrc:/Corvane/UI/Main.qml"));
    return url;
}

// Loads `qml` with `root` as its root property and shows it; an invalid `size` keeps the
// window's own.
LoadedWindow loadWindow(RootViewModel& root, const QUrl& qml = mainQml(), QSize size = QSize(1100, 720));
inline LoadedWindow loadMainWindow(RootViewModel& root, QSize size = QSize(1100, 720))
{
    return loadWindow(root, mainQml(), size);
}

// Every item under `item` (popups included, they live in the window's overlay), depth first.
void walk(QQuickItem* item, const std::function<void(QQuickItem*)>& visit);
QList<QQuickItem*> items(QQuickWindow* window, const std::function<bool(QQuickItem*)>& keep);
// Whether the object is an instance of the QML type `qmlName` (a component of our module).
bool isType(const QObject* object, const char* qmlName);
// Items of that QML type, shown or not.
QList<QQuickItem*> itemsOfType(QQuickWindow* window, const char* qmlName);

// Whether the item and all its ancestors are visible and fully opaque enough to be seen.
bool shown(const QQuickItem* item);
bool isDescendant(const QQuickItem* item, const QQuickItem* ancestor);

QRectF sceneRect(const QQuickItem* item);
QPoint centre(const QQuickItem* item);
// The scene point at the fractions `fx`, `fy` of the item's size.
QPoint pointIn(const QQuickItem* item, double fx, double fy);

// Scrolls every flickable holding the item so that the item sits in its middle, as a user
// scrolls to what they want to reach.
void scrollIntoView(QQuickItem* item);
// Waits until the window has drawn a new frame (asking for one).
bool nextFrame(QQuickWindow* window);
// Waits until the item's place in the scene is the same over three frames in a row, as a
// user's eye sees a control come to rest before aiming at it.
bool restsInPlace(QQuickWindow* window, const QQuickItem* item);
// Whether the item's centre, where a user aims, is within the window and every clipping
// ancestor (not scrolled out of view).
bool inView(QQuickWindow* window, const QQuickItem* item);

void click(QQuickWindow* window, const QQuickItem* item, Qt::MouseButton button = Qt::LeftButton);
// Presses the item at its centre and releases away from it, so that nothing is triggered:
// whether the press reached the item.
bool takesPress(QQuickWindow* window, QQuickItem* item);
// Moves the pointer over the item's point and leaves it there past the tooltips' delay.
void hoverOver(QQuickWindow* window, QQuickItem* item, double fx, double fy);
// Types the characters into whatever has the focus; presses one key.
void typeText(QQuickWindow* window, const QString& text);
void pressKey(QQuickWindow* window, Qt::Key key);

QList<QQuickItem*> shownMenuItems(QQuickWindow* window);
// The open menu's items whose text is cut off or that reach out of the window.
QStringList cutOffMenuItems(QQuickWindow* window);
// The popups the window shows (sheets, questions, menus, tooltips), as their popup items.
QList<QQuickItem*> shownPopups(QQuickWindow* window);
// The texts of the tooltips the window shows.
QStringList shownToolTips(QQuickWindow* window);

// The rendered colour at the fractions `fx`, `fy` of the item.
QColor pixelAt(const QImage& image, const QQuickItem* item, double fx, double fy);
// Saves the picture as `name` in the folder CORVANE_WINDOW_SHOTS names, if it names one.
void shoot(const QImage& image, const QString& name);

} // namespace WindowDriver

// A real controller on a temporary SQLite store (or in demo mode), its window models, scripted
// panels, the motion clock at `motionScale`, and the window once `showWindow` loads it (at set
// up, for a fixture that asks); the test fails on any Qt or QML warning.
class WindowFixture : public ControllerFixture {
protected:
    // The motion clock's scale while the test runs; none leaves it as it is.
    virtual std::optional<double> motionScale() const { return std::nullopt; }
    virtual bool tourSeen() const { return true; }
    // Whether SetUp loads the window (at `windowSize`, or its own size when invalid).
    virtual bool showsAtSetUp() const { return false; }
    virtual QSize windowSize() const { return {}; }
    virtual QUrl windowQml() const { return WindowDriver::mainQml(); }

    void SetUp() override;
    void TearDown() override;

    QQuickWindow* showWindow(QSize size = QSize(1100, 720));

    static void settle(int milliseconds = 150) { WindowDriver::settle(milliseconds); }
    template<typename Predicate>
    static bool waitUntil(Predicate predicate, int limitMs = 20000)
    {
        return ::waitUntil(predicate, limitMs);
    }
    static bool isType(const QObject* object, const char* qmlName) { return WindowDriver::isType(object, qmlName); }
    static QRectF sceneRect(const QQuickItem* item) { return WindowDriver::sceneRect(item); }
    static QPoint centre(const QQuickItem* item) { return WindowDriver::centre(item); }

    // Every visible item of the window (popups included; hidden ones too when asked) that
    // `match` accepts, in tree order.
    QList<QQuickItem*> findItems(const std::function<bool(QQuickItem*)>& match, bool includeHidden = false) const;
    QQuickItem* itemWithText(const QString& text, const char* type = nullptr) const;
    QList<QQuickItem*> itemsNamed(const QString& objectName, bool includeHidden = false) const
    {
        return findItems([&](QQuickItem* item) { return item->objectName() == objectName; }, includeHidden);
    }
    // The shown popups (sheets, questions, menus, tooltips), as their popup items.
    QList<QQuickItem*> shownPopups() const { return WindowDriver::shownPopups(window); }
    QList<QQuickItem*> items(const char* qmlName) const { return WindowDriver::itemsOfType(window, qmlName); }
    // The driver's own forms, which the members above would hide.
    static QList<QQuickItem*> items(QQuickWindow* in, const std::function<bool(QQuickItem*)>& keep)
    {
        return WindowDriver::items(in, keep);
    }
    QQuickItem* tileOf(const QString& projectId) const;
    // Opens a project tile's delete question from its menu, as a user does; the question's
    // message once fully shown, or null when it did not open.
    QQuickItem* openTileDeleteQuestion(const QQuickItem* tile);

    void click(const QQuickItem* item, Qt::MouseButton button = Qt::LeftButton);
    static void click(QQuickWindow* in, const QQuickItem* item, Qt::MouseButton button = Qt::LeftButton)
    {
        WindowDriver::click(in, item, button);
    }
    QImage grab() const { return window->grabWindow(); }
    void shoot(const QString& name) const { WindowDriver::shoot(grab(), name); }
    static void shoot(const QImage& image, const QString& name) { WindowDriver::shoot(image, name); }

    QmlWarningTrap trap;
    FakePanels panels;
    std::unique_ptr<RootViewModel> root;
    WindowDriver::LoadedWindow loaded;
    QQuickWindow* window = nullptr;
    double previousScale = 1;
};

// The main window over a demo-mode controller, loaded at set up with every transition instant.
class RealWindow : public WindowFixture {
protected:
    bool demoMode() const override { return true; }
    std::optional<double> motionScale() const override { return 0; }
    bool showsAtSetUp() const override { return true; }
};
