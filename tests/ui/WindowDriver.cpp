/*
 * Helpers that drive a loaded QML window from tests: loading it through a QML engine, walking its
 * visual item tree, mapping items to scene coordinates, sending mouse and key input, and waiting
 * on frames or settled geometry. Most waits pump the event loop through settle, so timers,
 * animations and bindings move on between steps. WindowFixture joins them to a controller fixture:
 * SetUp writes config and the motion clock scale before it builds the RootViewModel and shows the
 * window, and TearDown disarms the manager, drops the window and engine before the root, restores
 * the scale and fails the test on any trapped warning.
 */
#include "WindowDriver.h"

#include "models/AppConfig.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QPointer>
#include <algorithm>

namespace WindowDriver {

// Spins the event loop for at least `milliseconds` of wall time, in slices of up to 5 ms; zero or
// a negative value returns at once.
void settle(int milliseconds)
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < milliseconds)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

// The window stays null if the QML failed to load or its first root object is not a QQuickWindow,
// and the engine is kept either way; an invalid size keeps the QML's own size.
LoadedWindow loadWindow(RootViewModel& root, const QUrl& qml, QSize size)
{
    LoadedWindow loaded;
    loaded.engine = std::make_unique<QQmlApplicationEngine>();
    loaded.engine->addImportPath(QStringLiteral("qrc:/"));
    // Initial properties must be set before load so that the root object has `root` from its
    // creation.
    loaded.engine->setInitialProperties({ { QStringLiteral("root"), QVariant::fromValue(&root) } });
    loaded.engine->load(qml);
    if (loaded.engine->rootObjects().isEmpty())
        return loaded;
    loaded.window = qobject_cast<QQuickWindow*>(loaded.engine->rootObjects().constFirst());
    if (!loaded.window)
        return loaded;
    if (size.isValid())
        loaded.window->resize(size);
    loaded.window->show();
    loaded.window->requestActivate();
    // The offscreen platform exposes at once; a failure shows up in the caller's first wait.
    (void)QTest::qWaitForWindowExposed(loaded.window);
    // The extra 150 ms lets the first frames and bindings run before the caller inspects items.
    settle(150);
    return loaded;
}

// Pre-order depth-first visit over childItems, the visual children rather than the QObject
// children; a null item visits nothing.
void walk(QQuickItem* item, const std::function<void(QQuickItem*)>& visit)
{
    if (!item)
        return;
    visit(item);
    for (QQuickItem* child : item->childItems())
        walk(child, visit);
}

// Starts at contentItem, so items parented above it go unseen, unlike findItems; hidden items are
// kept.
QList<QQuickItem*> items(QQuickWindow* window, const std::function<bool(QQuickItem*)>& keep)
{
    QList<QQuickItem*> out;
    walk(window->contentItem(), [&](QQuickItem* item) {
        if (keep(item))
            out << item;
    });
    return out;
}

bool isType(const QObject* object, const char* qmlName)
{
    // QML-declared types get class names such as "GlassButton_QMLTYPE_12"; requiring the
    // underscore keeps "Tile" from matching "TileGrid_QMLTYPE_3".
    return QString::fromLatin1(object->metaObject()->className()).startsWith(QLatin1String(qmlName) + u'_');
}

QList<QQuickItem*> itemsOfType(QQuickWindow* window, const char* qmlName)
{
    return items(window, [&](QQuickItem* item) { return isType(item, qmlName); });
}

// The item counts as shown only if it and every ancestor are visible with opacity above 0.01, so a
// faded-out parent hides it.
bool shown(const QQuickItem* item)
{
    for (const QQuickItem* at = item; at; at = at->parentItem()) {
        if (!at->isVisible() || at->opacity() <= 0.01)
            return false;
    }
    return true;
}

bool isDescendant(const QQuickItem* item, const QQuickItem* ancestor)
{
    for (const QQuickItem* at = item; at; at = at->parentItem()) {
        if (at == ancestor)
            return true;
    }
    return false;
}

QRectF sceneRect(const QQuickItem* item)
{
    return item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
}

QPoint centre(const QQuickItem* item)
{
    return pointIn(item, 0.5, 0.5);
}

// fx and fy are fractions of the size: 0.5, 0.5 on a 100 by 40 item whose top left sits at scene
// (10, 20) gives (60, 40), rounded to whole pixels.
QPoint pointIn(const QQuickItem* item, double fx, double fy)
{
    return item->mapToScene(QPointF(item->width() * fx, item->height() * fy)).toPoint();
}

// For each enclosing Flickable, innermost first, sets contentY so the item's vertical centre sits
// mid-view.
void scrollIntoView(QQuickItem* item)
{
    for (QQuickItem* at = item->parentItem(); at; at = at->parentItem()) {
        if (!at->inherits("QQuickFlickable"))
            continue;
        auto* content = at->property("contentItem").value<QQuickItem*>();
        const qreal y = item->mapToItem(content, QPointF(0, item->height() / 2)).y();
        // With contentHeight 300 and height 200 the limit is 100; content shorter than the view
        // gives 0, so nothing scrolls.
        const qreal limit = std::max(0.0, at->property("contentHeight").toReal() - at->height());
        at->setProperty("contentY", std::clamp(y - at->height() / 2, 0.0, limit));
    }
    settle(30);
}

bool nextFrame(QQuickWindow* window)
{
    int frames = 0;
    // The lambda captures the local counter, so the connection is removed before returning.
    const QMetaObject::Connection counting = QObject::connect(window, &QQuickWindow::frameSwapped, [&] { ++frames; });
    window->update();
    const bool drawn = waitUntil([&] { return frames > 0; }, 10000);
    QObject::disconnect(counting);
    return drawn;
}

// A rect matching the previous frame's twice in a row, three equal frames in all, counts as at
// rest; a destroyed item or a frame not drawn within 10 s never counts, so waitUntil runs to its
// timeout.
bool restsInPlace(QQuickWindow* window, const QQuickItem* item)
{
    QPointer<const QQuickItem> watched(item);
    QRectF last;
    int same = 0;
    return waitUntil([&] {
        if (!watched || !nextFrame(window))
            return false;
        const QRectF now = sceneRect(watched);
        same = now == last ? same + 1 : 0;
        last = now;
        return same >= 2;
    });
}

// Only checks that the item's centre lies inside the window and inside each clipping ancestor;
// items painted over it are not considered.
bool inView(QQuickWindow* window, const QQuickItem* item)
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

void click(QQuickWindow* window, const QQuickItem* item, Qt::MouseButton button)
{
    QTest::mouseClick(window, button, Qt::NoModifier, centre(item));
}

// Reads `pressed` while the button is held, then releases at the window's bottom-right corner,
// away from the item.
bool takesPress(QQuickWindow* window, QQuickItem* item)
{
    QTest::mousePress(window, Qt::LeftButton, Qt::NoModifier, centre(item));
    const bool pressed = item->property("pressed").toBool();
    QTest::mouseRelease(window, Qt::LeftButton, Qt::NoModifier, QPoint(window->width() - 1, window->height() - 1));
    settle(10);
    return pressed;
}

void hoverOver(QQuickWindow* window, QQuickItem* item, double fx, double fy)
{
    const QPoint at = pointIn(item, fx, fy);
    // Starting 3 px up and left gives the item a real move onto the point rather than a single
    // jump.
    QTest::mouseMove(window, at - QPoint(3, 3));
    QTest::mouseMove(window, at);
    settle(1200);
}

// Sends each character with key code 0 and the character as text, straight to the window, so only
// handlers that read the text react.
void typeText(QQuickWindow* window, const QString& text)
{
    for (const QChar c : text) {
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
        QKeyEvent release(QEvent::KeyRelease, 0, Qt::NoModifier, QString(c));
        QCoreApplication::sendEvent(window, &press);
        QCoreApplication::sendEvent(window, &release);
    }
}

void pressKey(QQuickWindow* window, Qt::Key key)
{
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier);
    QCoreApplication::sendEvent(window, &press);
    QCoreApplication::sendEvent(window, &release);
}

QList<QQuickItem*> shownMenuItems(QQuickWindow* window)
{
    return items(window, [](QQuickItem* item) { return item->inherits("QQuickMenuItem") && shown(item); });
}

// A shown menu item is listed by its text if it has no label, is narrower than its implicit width,
// has a truncated label, or crosses any window edge.
QStringList cutOffMenuItems(QQuickWindow* window)
{
    QStringList out;
    for (QQuickItem* item : shownMenuItems(window)) {
        const auto* label = item->property("contentItem").value<QQuickItem*>();
        const QRectF bounds = sceneRect(item);
        if (!label || item->width() < item->implicitWidth() || label->property("truncated").toBool() || bounds.left() < 0
            || bounds.right() > window->width() || bounds.top() < 0 || bounds.bottom() > window->height())
            out << item->property("text").toString();
    }
    return out;
}

QList<QQuickItem*> shownPopups(QQuickWindow* window)
{
    return items(window, [](QQuickItem* item) { return item->inherits("QQuickPopupItem") && item->isVisible(); });
}

QStringList shownToolTips(QQuickWindow* window)
{
    QStringList texts;
    for (QQuickItem* item : shownPopups(window)) {
        // A tooltip's visible QQuickPopupItem has the QQuickToolTip as its QObject parent, which
        // holds the text.
        QObject* popup = item->parent();
        if (popup && popup->inherits("QQuickToolTip"))
            texts << popup->property("text").toString();
    }
    return texts;
}

QColor pixelAt(const QImage& image, const QQuickItem* item, double fx, double fy)
{
    const QPointF p = item->mapToScene(QPointF(item->width() * fx, item->height() * fy));
    // Scene points are scaled by the image's device pixel ratio: scene (10, 20) at ratio 2 reads
    // pixel (20, 40).
    return image.pixelColor(int(p.x() * image.devicePixelRatio()), int(p.y() * image.devicePixelRatio()));
}

void shoot(const QImage& image, const QString& name)
{
    // Saves only when the variable names a folder; otherwise shoot does nothing.
    const QString folder = qEnvironmentVariable("CORVANE_WINDOW_SHOTS");
    if (!folder.isEmpty())
        image.save(folder + u'/' + name);
}

} // namespace WindowDriver

void WindowFixture::SetUp()
{
    ControllerFixture::SetUp();
    AppConfig::setHasSeenWelcomeTour(tourSeen());
    AppConfig::setLastInputValues({});
    // Kept so TearDown can restore it; a fixture without motionScale leaves the running scale as
    // is.
    previousScale = MotionClock::instance()->scale();
    if (const auto scale = motionScale())
        MotionClock::instance()->setScale(*scale);
    root = std::make_unique<RootViewModel>(*manager, panels);
    if (showsAtSetUp()) {
        // A failed assertion here ends SetUp early and the test body is skipped.
        ASSERT_NE(showWindow(windowSize()), nullptr);
    }
}

void WindowFixture::TearDown()
{
    if (manager)
        manager->disarm();
    WindowDriver::settle(50);
    // The window pointer is cleared before the engine that owns it is destroyed, and the engine
    // before the root it was handed.
    window = nullptr;
    loaded = {};
    root.reset();
    ControllerFixture::TearDown();
    AppConfig::setLastInputValues({});
    AppConfig::setPathTokenSubstitutions({});
    MotionClock::instance()->setScale(previousScale);
    // Any warning the trap caught during the test fails it, with every warning in the message.
    const QStringList warnings = trap.take();
    EXPECT_TRUE(warnings.isEmpty()) << warnings.join(u'\n').toStdString();
}

QQuickWindow* WindowFixture::showWindow(QSize size)
{
    loaded = WindowDriver::loadWindow(*root, windowQml(), size);
    window = loaded.window;
    return window;
}

// Climbs from contentItem to the topmost item first; unless includeHidden is set, a hidden item
// prunes its whole subtree.
QList<QQuickItem*> WindowFixture::findItems(const std::function<bool(QQuickItem*)>& match, bool includeHidden) const
{
    QList<QQuickItem*> found;
    std::function<void(QQuickItem*)> visit = [&](QQuickItem* item) {
        if (!includeHidden && !item->isVisible())
            return;
        if (match(item))
            found << item;
        for (QQuickItem* child : item->childItems())
            visit(child);
    };
    QQuickItem* top = window->contentItem();
    while (top->parentItem())
        top = top->parentItem();
    visit(top);
    return found;
}

QQuickItem* WindowFixture::itemWithText(const QString& text, const char* type) const
{
    const QList<QQuickItem*> found = findItems([&](QQuickItem* item) {
        return item->property("text").toString() == text && (!type || item->inherits(type));
    });
    return found.isEmpty() ? nullptr : found.first();
}

QQuickItem* WindowFixture::openTileDeleteQuestion(const QQuickItem* tile)
{
    QTest::mouseMove(window, centre(tile));
    click(tile, Qt::RightButton);
    QQuickItem* deleteItem = nullptr;
    // Waits for the delete entry to finish fading in; null if it never does.
    if (!waitUntil([&] {
            deleteItem = itemWithText(root->tiles()->deleteText(), "QQuickMenuItem");
            return deleteItem && deleteItem->opacity() > 0.99;
        }))
        return nullptr;
    // The pause lets the menu finish opening before its item is clicked.
    settle(150);
    click(deleteItem);
    QQuickItem* message = nullptr;
    if (!waitUntil([&] {
            message = itemsNamed(QStringLiteral("questionMessage")).value(0);
            return message && message->opacity() > 0.99;
        }))
        return nullptr;
    settle(200);
    return message;
}

QQuickItem* WindowFixture::tileOf(const QString& projectId) const
{
    for (QQuickItem* tile : items("ProjectTile")) {
        if (tile->property("projectId").toString() == projectId)
            return tile;
    }
    return nullptr;
}

void WindowFixture::click(const QQuickItem* item, Qt::MouseButton button)
{
    // A user aims at a screen once what was open over it has gone: the screens take no click
    // for a double-click interval after a sheet, a question or a menu closed.
    bool inPopup = false;
    // A target inside a popup skips the wait, since the open popup is what it belongs to.
    for (const QQuickItem* at = item; at && !inPopup; at = at->parentItem())
        inPopup = at->inherits("QQuickPopupItem");
    if (!inPopup && root)
        waitUntil([&] { return !root->modal()->active(); }, 5000);
    WindowDriver::click(window, item, button);
    settle(80);
}
