/*
 * A gtest fixture that opens the program's main window from qrc inside the test process, over a
 * real ProjectManager built on a SQLite file in a temporary folder with a fake disk session, and
 * drives it through mouse clicks and item lookups. SetUp redirects every process-wide setting
 * (motion scale, settings file, demo mode, log handler) before building database, manager, view
 * model and engine in that order. TearDown undoes them in reverse order. The trap member collects
 * Qt and QML warnings from construction on, and TearDown fails the test if any were printed.
 */
#pragma once

#include "FakePanels.h"
#include "QmlWarningTrap.h"
#include "support/TempDir.h"

#include "models/AppConfig.h"
#include "platform/FakeDiskSession.h"
#include "platform/Log.h"
#include "platform/SettingsStore.h"
#include "ui/adapters/MotionClock.h"
#include "ui/adapters/RootViewModel.h"
#include "viewmodels/ProjectManager.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <functional>
#include <gtest/gtest.h>

// The program's own main window (Main.qml), in process, over a demo-mode controller: tests click,
// type and read pixels as a user would. Motion runs at `motionScale` (0: every transition is
// instant). Any QML warning fails the test.
class RealWindow : public ::testing::Test {
protected:
    // Subclasses override this to watch real transitions; SetUp hands the value to the shared
    // MotionClock before any QML exists.
    virtual double motionScale() const { return 0; }
    // Demo mode brings its own projects; outside it the store starts empty.
    virtual bool demoMode() const { return true; }

    void SetUp() override
    {
        // MotionClock is one instance for the whole process, so the old scale is kept here and put
        // back in TearDown for the next test.
        previousScale = MotionClock::instance()->scale();
        MotionClock::instance()->setScale(motionScale());
        // Settings are read from and written to a file inside the temporary folder; TearDown
        // clears the override.
        SettingsStore::setFilePathOverride(dir.filePath("settings.json"));
        AppConfig::overrideDemoModeForTesting(demoMode());
        AppConfig::setHasSeenWelcomeTour(true);
        // Log output is dropped during the test; the handler returned here is reinstalled in
        // TearDown.
        previousHandler = Log::setHandler([](const LogEvent&) {});
        database = std::make_unique<DatabaseService>(dir.filePath("db/corvane.sqlite"));
        // The monitor builds its sessions through this factory, so only the fake disk session is
        // ever used.
        auto monitor = std::make_unique<DeviceMonitor>([] { return std::make_unique<FakeDiskSession>(); });
        manager = std::make_unique<ProjectManager>(*database, std::move(monitor));
        manager->notify = [](const QString&, const QString&) {};
        manager->start();
        root = std::make_unique<RootViewModel>(*manager, panels);
        engine = std::make_unique<QQmlApplicationEngine>();
        engine->addImportPath(QStringLiteral("qrc:/"));
        // Set before load so the root object is created with `root` already pointing at the view
        // model.
        engine->setInitialProperties({ { QStringLiteral("root"), QVariant::fromValue(root.get()) } });
        engine->load(QUrl(QStringLiteral("qrc:/Corvane/UI/Main.qml")));
        // A fatal assertion here ends SetUp, and gtest then skips the test body; TearDown still
        // runs.
        ASSERT_FALSE(engine->rootObjects().isEmpty());
        window = qobject_cast<QQuickWindow*>(engine->rootObjects().first());
        ASSERT_NE(window, nullptr);
        window->show();
        window->requestActivate();
        // Lets the window map, lay out and draw its first frames before the test body acts on it.
        settle(200);
    }

    void TearDown() override
    {
        if (manager)
            manager->disarm();
        // Events queued by disarm are handled while engine, view model and manager still exist.
        settle(50);
        // Reverse order of building: QML binds to the view model, the view model refers to the
        // manager, and the manager to the database.
        engine.reset();
        root.reset();
        manager.reset();
        database.reset();
        Log::setHandler(previousHandler);
        AppConfig::setLastInputValues({});
        AppConfig::overrideDemoModeForTesting(std::nullopt);
        SettingsStore::setFilePathOverride({});
        MotionClock::instance()->setScale(previousScale);
        // Read last, so warnings printed while the engine and its objects were destroyed also fail
        // the test.
        const QStringList warnings = trap.take();
        EXPECT_TRUE(warnings.isEmpty()) << warnings.join(u'\n').toStdString();
    }

    // Spins the event loop for a fixed time, at most 10 ms per round, so timers, bindings and
    // animations advance.
    static void settle(int ms = 150)
    {
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < ms)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }

    template<typename Predicate>
    static bool waitUntil(Predicate predicate, int limitMs = 10000)
    {
        QElapsedTimer timer;
        timer.start();
        while (!predicate() && timer.elapsed() < limitMs)
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 10);
        // Evaluated once more after the loop, so a condition met in the last round still counts as
        // success.
        return predicate();
    }

    // Every visible item of the window (popups included; hidden ones too when asked) that `match`
    // accepts, in tree order.
    QList<QQuickItem*> findItems(const std::function<bool(QQuickItem*)>& match, bool includeHidden = false) const
    {
        QList<QQuickItem*> found;
        std::function<void(QQuickItem*)> walk = [&](QQuickItem* item) {
            // A hidden item is skipped together with its whole subtree.
            if (!includeHidden && !item->isVisible())
                return;
            if (match(item))
                found << item;
            for (QQuickItem* child : item->childItems())
                walk(child);
        };
        // Climbs above contentItem to the topmost ancestor, so overlays such as popups, which are
        // not under contentItem, are walked too.
        QQuickItem* top = window->contentItem();
        while (top->parentItem())
            top = top->parentItem();
        walk(top);
        return found;
    }

    QQuickItem* itemWithText(const QString& text, const char* type = nullptr) const
    {
        const QList<QQuickItem*> items = findItems([&](QQuickItem* item) {
            // `type` goes through QObject::inherits; the first match in tree order wins, and
            // nullptr means none.
            return item->property("text").toString() == text && (!type || item->inherits(type));
        });
        return items.isEmpty() ? nullptr : items.first();
    }

    static bool isType(const QObject* object, const char* qmlName)
    {
        // QML-defined types get meta class names like "Button_QMLTYPE_3", so "Button" matches that
        // but not "ButtonGroup_QMLTYPE_4".
        return QString::fromLatin1(object->metaObject()->className()).startsWith(QLatin1String(qmlName) + u'_');
    }

    QRectF sceneRect(const QQuickItem* item) const
    {
        return item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
    }

    QPoint centre(const QQuickItem* item) const { return sceneRect(item).center().toPoint(); }

    void click(const QQuickItem* item, Qt::MouseButton button = Qt::LeftButton)
    {
        // The click lands at the item's centre in window coordinates, then 80 ms of events let the
        // press take effect.
        QTest::mouseClick(window, button, Qt::NoModifier, centre(item));
        settle(80);
    }

    QImage grab() const { return window->grabWindow(); }

    // Saves what the window shows when CORVANE_WINDOW_SHOTS names a folder.
    void shoot(const QString& name) const
    {
        const QString folder = qEnvironmentVariable("CORVANE_WINDOW_SHOTS");
        if (!folder.isEmpty())
            grab().save(folder + u'/' + name);
    }

    // Declared first so it is built before the engine and destroyed after every other member.
    QmlWarningTrap trap;
    TempDir dir;
    FakePanels panels;
    std::unique_ptr<DatabaseService> database;
    std::unique_ptr<ProjectManager> manager;
    std::unique_ptr<RootViewModel> root;
    std::unique_ptr<QQmlApplicationEngine> engine;
    // Owned by the engine; never deleted here.
    QQuickWindow* window = nullptr;
    Log::Handler previousHandler;
    double previousScale = 1;
};
