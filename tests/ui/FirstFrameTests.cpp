#include "WindowDriver.h"

#include <QDir>
#include <gtest/gtest.h>

namespace {

// The window opened as the program opens it: the models and the window are made over a
// controller that is started only once the first frame is on screen.
class FirstFrame : public WindowFixture {
protected:
    std::optional<double> motionScale() const override { return 0; }

    struct Tile {
        QString name;
        QString subtitle;
        bool operator==(const Tile&) const = default;
    };

    // The tiles as the scene holds them when a frame is about to be drawn.
    QList<Tile> tilesNow() const
    {
        QList<Tile> tiles;
        for (QQuickItem* item : WindowDriver::itemsOfType(window, "ProjectTile")) {
            if (WindowDriver::shown(item))
                tiles << Tile { item->property("name").toString(), item->property("subtitle").toString() };
        }
        return tiles;
    }
};

} // namespace

// Every project's tile is in the first frame with its name, and a tile whose folder exists never
// says "Not connected", not even for a frame, while one whose folder is gone says so.
TEST_F(FirstFrame, ShowsEveryStoredProjectByNameAndNoFalseNotConnected)
{
    QStringList existing;
    for (const char* name : { "Weddings", "Portraits", "Travel" }) {
        const QString folder = dir.filePath(QStringLiteral("archive/") + QString::fromUtf8(name));
        ASSERT_TRUE(QDir().mkpath(folder));
        database->save(Project::makeNew(QString::fromUtf8(name), folder, QStringLiteral("{YYYY}")));
        existing << QString::fromUtf8(name);
    }
    database->save(Project::makeNew(QStringLiteral("Unplugged"), dir.filePath("gone/Unplugged"), QStringLiteral("{YYYY}")));

    // A fresh controller over the stored projects, not yet started.
    root.reset();
    manager.reset();
    manager = makeManager();
    root = std::make_unique<RootViewModel>(*manager, panels);

    loaded.engine = std::make_unique<QQmlApplicationEngine>();
    loaded.engine->addImportPath(QStringLiteral("qrc:/"));
    loaded.engine->setInitialProperties({ { QStringLiteral("root"), QVariant::fromValue(root.get()) } });
    loaded.engine->load(WindowDriver::mainQml());
    ASSERT_FALSE(loaded.engine->rootObjects().isEmpty());
    window = qobject_cast<QQuickWindow*>(loaded.engine->rootObjects().constFirst());
    ASSERT_NE(window, nullptr);
    QList<QList<Tile>> frames;
    // Read by a call queued from the render thread, which may still be on its way when the test
    // has ended: it holds its own share.
    const auto started = std::make_shared<bool>(false);
    struct Connections {
        QList<QMetaObject::Connection> list;
        ~Connections()
        {
            for (const QMetaObject::Connection& connection : list)
                QObject::disconnect(connection);
        }
    } connections;
    // On the main thread, just before each frame's scene is handed to the renderer.
    connections.list << QObject::connect(window, &QQuickWindow::afterAnimating, window, [&] { frames << tilesNow(); }, Qt::DirectConnection);
    connections.list << QObject::connect(window, &QQuickWindow::frameSwapped, manager.get(), [this, started] {
        if (!std::exchange(*started, true))
            manager->start();
    }, Qt::QueuedConnection);
    window->resize(1100, 720);
    window->show();

    const auto settled = [&] {
        if (frames.isEmpty() || frames.constLast().size() != 4)
            return false;
        for (const Tile& tile : frames.constLast()) {
            if (tile.subtitle.isEmpty())
                return false;
        }
        return true;
    };
    ASSERT_TRUE(waitUntil([&] { return *started && settled(); }));

    QStringList firstNames;
    for (const Tile& tile : frames.constFirst())
        firstNames << tile.name;
    firstNames.sort();
    EXPECT_EQ(firstNames.join(u','), QStringLiteral("Portraits,Travel,Unplugged,Weddings"));
    for (const QList<Tile>& frame : std::as_const(frames)) {
        for (const Tile& tile : frame) {
            if (existing.contains(tile.name)) {
                EXPECT_NE(tile.subtitle, QStringLiteral("Not connected")) << tile.name.toStdString();
            }
        }
    }
    for (const Tile& tile : frames.constLast())
        EXPECT_EQ(tile.subtitle, tile.name == u"Unplugged" ? QStringLiteral("Not connected") : QStringLiteral("Empty")) << tile.name.toStdString();
}

namespace {

class ArrivingProject : public WindowFixture {
protected:
    std::optional<double> motionScale() const override { return 0; }
    bool showsAtSetUp() const override { return true; }

    QQuickItem* tileNamed(const QString& name) const
    {
        for (QQuickItem* item : WindowDriver::itemsOfType(window, "ProjectTile")) {
            if (item->property("name").toString() == name && WindowDriver::shown(item))
                return item;
        }
        return nullptr;
    }
};

} // namespace

// A project that arrives (here from the store, as another process's creates one) gets a tile of
// its own; the tiles already shown stay the same items instead of all being made anew.
TEST_F(ArrivingProject, KeepsTheTilesAlreadyShown)
{
    database->save(Project::makeNew(QStringLiteral("Weddings"), dir.filePath("archive/Weddings"), QStringLiteral("{YYYY}")));
    ASSERT_TRUE(waitUntil([&] { return tileNamed(QStringLiteral("Weddings")) != nullptr; }));
    QQuickItem* const weddings = tileNamed(QStringLiteral("Weddings"));

    database->save(Project::makeNew(QStringLiteral("Portraits"), dir.filePath("archive/Portraits"), QStringLiteral("{YYYY}")));
    ASSERT_TRUE(waitUntil([&] { return tileNamed(QStringLiteral("Portraits")) != nullptr; }));
    EXPECT_EQ(tileNamed(QStringLiteral("Weddings")), weddings);
}
