#include "MascotRest.h"

#include "MascotView.h"
#include "UncoveredPlaces.h"

#include "utilities/FramePace.h"

#include <QGuiApplication>
#include <QHash>
#include <QImage>
#include <QPainter>
#include <QQuickItemGrabResult>
#include <QQuickWindow>
#include <QBackingStore>
#include <QSemaphore>
#include <QThread>
#include <QThreadPool>
#include <QSGRendererInterface>
#include <QLoggingCategory>
#include <algorithm>
#include <cstring>
#include <memory>

Q_LOGGING_CATEGORY(mascotRest, "corvane.mascot.rest", QtWarningMsg)

namespace {

// How long the window must draw nothing else before the mascots leave it, how long after a
// failed try the next one starts, and how long the frames that entering rest itself causes
// are not taken for a change.
constexpr int probeAfterMs = 700;
constexpr int retryAfterMs = 2000;
constexpr int quietMs = 250;
constexpr int settleMs = 300;
constexpr int grabWaitMs = 3000;

QHash<QQuickWindow*, MascotRest*>& coordinators()
{
    static QHash<QQuickWindow*, MascotRest*> all;
    return all;
}

// The mascot's surface: the window's own pixels under it, then the moving picture.
class MascotSurface : public QWindow {
public:
    MascotSurface(MascotView* view, QImage backdrop, QRectF picture, QWindow* parent)
        : QWindow(parent)
        , store_(this)
        , view_(view)
        , backdrop_(std::move(backdrop))
        , picture_(picture)
    {
        setSurfaceType(QSurface::RasterSurface);
        setFlag(Qt::WindowTransparentForInput);
    }

    void render()
    {
        if (!isExposed() || !view_)
            return;
        const QImage frame = paintFrame();
        const QRect rect(QPoint(), size());
        store_.resize(size());
        store_.beginPaint(rect);
        if (auto* target = dynamic_cast<QImage*>(store_.paintDevice())) {
            const QImage source = frame.format() == target->format() ? frame : frame.convertToFormat(target->format());
            const int rows = std::min(source.height(), target->height());
            const qsizetype bytes = std::min(source.bytesPerLine(), target->bytesPerLine());
            for (int y = 0; y < rows; ++y)
                std::memcpy(target->scanLine(y), source.constScanLine(y), size_t(bytes));
        } else {
            QPainter p(store_.paintDevice());
            p.drawImage(QPointF(0, 0), frame);
        }
        store_.endPaint();
        store_.flush(rect);
    }

protected:
    void exposeEvent(QExposeEvent*) override { render(); }

private:
    // Painted on a thread of the global pool: the raster engine splits larger fills over that
    // pool unless it already runs there, and for a picture this small the hand-offs of every
    // fill would cost more than the drawing.
    QImage paintFrame() const
    {
        QImage frame(backdrop_.size(), QImage::Format_RGB32);
        frame.setDevicePixelRatio(backdrop_.devicePixelRatio());
        const auto paint = [&] {
            QPainter p(&frame);
            p.drawImage(QPointF(0, 0), backdrop_);
            if (view_->width() <= 0 || view_->height() <= 0)
                return;
            p.translate(picture_.topLeft());
            p.scale(picture_.width() / view_->width(), picture_.height() / view_->height());
            view_->paintFrame(&p, view_->size());
        };
        QThreadPool* pool = QThreadPool::globalInstance();
        if (pool->contains(QThread::currentThread())) {
            paint();
        } else {
            QSemaphore done;
            pool->start([&] {
                paint();
                done.release();
            });
            done.acquire();
        }
        return frame;
    }

    QBackingStore store_;
    QPointer<MascotView> view_;
    QImage backdrop_;
    QRectF picture_;
};

// Whether the item and its ancestors are shown at full opacity and no clip cuts `rect`.
bool wholeInView(const QQuickItem* item, const QRectF& rect, const QQuickWindow* window)
{
    for (const QQuickItem* i = item; i; i = i->parentItem()) {
        if (!i->isVisible() || i->opacity() < 1)
            return false;
        if (i != item && i->clip() && !i->mapRectToScene(i->boundingRect()).contains(rect))
            return false;
    }
    return QRectF(0, 0, window->width(), window->height()).contains(rect);
}

// Whether anything drawn after `target` (in paint order) reaches into `rect`: a popup, a
// tooltip, a screen over the one that holds it.
bool coveredAfter(QQuickItem* item, const QQuickItem* target, const QRectF& rect, bool& passed)
{
    if (!item->isVisible() || item->opacity() <= 0)
        return false;
    if (item == target) {
        passed = true;
        return false;
    }
    if (passed && item->flags().testFlag(QQuickItem::ItemHasContents)
        && item->mapRectToScene(item->boundingRect()).intersects(rect))
        return true;
    QList<QQuickItem*> children = item->childItems();
    std::stable_sort(children.begin(), children.end(), [](QQuickItem* a, QQuickItem* b) { return a->z() < b->z(); });
    for (QQuickItem* child : std::as_const(children)) {
        if (coveredAfter(child, target, rect, passed))
            return true;
    }
    return false;
}

} // namespace

struct MascotRest::Hosted {
    QPointer<MascotView> view;
    std::unique_ptr<MascotSurface> surface;
};

MascotRest* MascotRest::of(QQuickWindow* window)
{
    MascotRest*& rest = coordinators()[window];
    if (!rest)
        rest = new MascotRest(window);
    return rest;
}

void MascotRest::leaveAll(MascotView* view)
{
    for (MascotRest* rest : std::as_const(coordinators()))
        rest->leave(view);
}

void MascotRest::wake(QQuickWindow* window)
{
    if (MascotRest* rest = coordinators().value(window)) {
        if (rest->mode_ == Mode::resting)
            rest->leaveRest();
    }
}

MascotRest::MascotRest(QQuickWindow* window)
    : QObject(window)
    , window_(window)
    , uncovered_(new UncoveredPlaces(window, this))
{
    probeDelay_.setSingleShot(true);
    connect(&probeDelay_, &QTimer::timeout, this, &MascotRest::startProbe);
    quiet_.setSingleShot(true);
    quiet_.setInterval(quietMs);
    connect(&quiet_, &QTimer::timeout, this, &MascotRest::enterRest);
    ignoreEnd_.setSingleShot(true);
    ignoreEnd_.setInterval(settleMs);
    connect(&ignoreEnd_, &QTimer::timeout, this, [this] { ignoreFrames_ = false; });
    grabWait_.setSingleShot(true);
    grabWait_.setInterval(grabWaitMs);
    connect(&grabWait_, &QTimer::timeout, this, &MascotRest::grabMissed);
    // Emitted by the render thread.
    connect(window, &QQuickWindow::frameSwapped, this, &MascotRest::onWindowFrame, Qt::QueuedConnection);
    window->installEventFilter(this);
}

// A window that is not drawn (unmapped, on another desktop) never draws a grab either: it is not
// probed until it is drawn again.
bool MascotRest::eventFilter(QObject* watched, QEvent* event)
{
    // Also sent from the window's destructor, where it is a plain QWindow already: read as one.
    if (event->type() == QEvent::Expose && watched->isWindowType()) {
        if (!static_cast<QWindow*>(watched)->isExposed()) {
            qCDebug(mascotRest) << "the window is not drawn: no probe until it is";
            probeDelay_.stop();
            if (mode_ == Mode::probing) {
                quiet_.stop();
                mode_ = Mode::moving;
            }
        } else if (mode_ == Mode::moving && !probeDelay_.isActive()) {
            backToMoving(probeAfterMs);
        }
    }
    return QObject::eventFilter(watched, event);
}

MascotRest::~MascotRest()
{
    coordinators().remove(coordinators().key(this));
}

bool MascotRest::canRest() const
{
    if (!window_ || QGuiApplication::platformName() != QStringLiteral("xcb"))
        return false;
    const QSGRendererInterface* renderer = window_->rendererInterface();
    return renderer && renderer->graphicsApi() != QSGRendererInterface::Software;
}

void MascotRest::join(MascotView* view)
{
    if (!views_.contains(view))
        views_.append(view);
    if (!beating_) {
        // The mascots move at the window's frame beat, in the frames its other parts make.
        beating_ = true;
        connect(&FramePace::instance(), &FramePace::beat, this, &MascotRest::tick);
        FramePace::instance().hold(this);
    }
    // A new mascot draws in the window until the window is still again.
    if (mode_ == Mode::resting)
        leaveRest();
    else
        backToMoving(probeAfterMs);
}

void MascotRest::leave(MascotView* view)
{
    if (!views_.removeAll(view))
        return;
    if (mode_ == Mode::resting)
        leaveRest();
    views_.removeAll(nullptr);
    if (views_.isEmpty()) {
        stopBeat();
        probeDelay_.stop();
        quiet_.stop();
        mode_ = Mode::moving;
    }
}

void MascotRest::stopBeat()
{
    if (!beating_)
        return;
    beating_ = false;
    disconnect(&FramePace::instance(), &FramePace::beat, this, &MascotRest::tick);
    FramePace::instance().release(this);
}

void MascotRest::tick()
{
    if (mode_ == Mode::moving) {
        for (const QPointer<MascotView>& view : std::as_const(views_)) {
            if (view)
                view->update();
        }
    } else if (mode_ == Mode::resting) {
        for (const auto& hosted : hosted_)
            hosted->surface->render();
    }
}

void MascotRest::backToMoving(int probeAfter)
{
    mode_ = Mode::moving;
    quiet_.stop();
    if (canRest() && !views_.isEmpty() && window_->isExposed())
        probeDelay_.start(probeAfter);
}

// The mascots hold still for a moment: if the window draws nothing meanwhile, it is at rest.
void MascotRest::startProbe()
{
    if (mode_ != Mode::moving || views_.isEmpty() || !canRest() || !window_->isExposed())
        return;
    // The last grab is still on its way: a second one would be drawn beside it.
    if (grab_) {
        probeDelay_.start(retryAfterMs);
        return;
    }
    mode_ = Mode::probing;
    framesWhileProbing_ = 0;
    quiet_.start();
}

void MascotRest::onWindowFrame()
{
    if (mode_ == Mode::probing) {
        // The frame of the mascots' last step may still come; more is something else moving.
        if (++framesWhileProbing_ > 2) {
            qCDebug(mascotRest) << "the window still moves";
            backToMoving(retryAfterMs);
        }
        else
            quiet_.start();
    } else if (mode_ == Mode::resting && !ignoreFrames_) {
        leaveRest();
    }
}

void MascotRest::enterRest()
{
    if (mode_ != Mode::probing || !window_)
        return;
    if (!window_->isExposed() || grab_) {
        backToMoving(retryAfterMs);
        return;
    }
    struct Place {
        QPointer<MascotView> view;
        QRectF rect;
    };
    QList<Place> places;
    for (const QPointer<MascotView>& view : std::as_const(views_)) {
        if (!view)
            continue;
        const QRectF rect = view->mapRectToScene(QRectF(0, 0, view->width(), view->height()));
        bool passed = false;
        // A covered mascot, or one that is faded or cut, holds still in the window.
        if (rect.isEmpty() || !wholeInView(view, rect, window_) || coveredAfter(window_->contentItem(), view, rect, passed))
            continue;
        places.append({ view, rect });
    }
    qCDebug(mascotRest) << "resting with" << places.size() << "of" << views_.size() << "mascots in surfaces";
    mode_ = Mode::resting;
    ignoreFrames_ = true;
    if (places.isEmpty()) {
        ignoreEnd_.start();
        return;
    }

    for (const Place& place : std::as_const(places))
        place.view->setBlank(true);
    // Taken by the render thread in the window's next frame: a whole-window grab made here would
    // hold this thread until that thread, busy beside an import, had drawn and read back a frame.
    const QSharedPointer<QQuickItemGrabResult> grab = window_->contentItem() ? window_->contentItem()->grabToImage() : nullptr;
    if (!grab) {
        for (const Place& place : std::as_const(places))
            place.view->setBlank(false);
        backToMoving(retryAfterMs);
        return;
    }
    const quint64 attempt = ++grabAttempt_;
    grabWait_.start();
    // Held until it is ready, even once it is no longer wanted: the render thread may be drawing
    // it, so letting go of it earlier would free it under that thread. It is let go of out of
    // the signal's delivery.
    grab_ = grab;
    qCDebug(mascotRest) << "asking the window for the mascots' backdrop";
    connect(grab.data(), &QQuickItemGrabResult::ready, this, [this, places, attempt] {
        qCDebug(mascotRest) << "the backdrop came";
        QTimer::singleShot(0, this, [this, done = grab_] {
            if (grab_ == done)
                grab_.reset();
        });
        if (attempt != grabAttempt_ || mode_ != Mode::resting || !window_)
            return;
        const QSharedPointer<QQuickItemGrabResult> grab = grab_;
        grabWait_.stop();
        const QImage shot = grab->image();
        const double ratio = shot.devicePixelRatio();
        for (const Place& place : places) {
            if (!place.view)
                continue;
            const QRect aligned = place.rect.toAlignedRect();
            QImage backdrop = shot.copy(QRectF(QPointF(aligned.topLeft()) * ratio, QSizeF(aligned.size()) * ratio).toAlignedRect());
            // In the surface's own format, so each frame copies it without a conversion.
            backdrop.convertTo(QImage::Format_RGB32);
            backdrop.setDevicePixelRatio(ratio);
            auto hosted = std::make_unique<Hosted>();
            hosted->view = place.view;
            hosted->surface = std::make_unique<MascotSurface>(place.view, std::move(backdrop),
                                                              place.rect.translated(-QPointF(aligned.topLeft())), window_);
            hosted->surface->setGeometry(aligned);
            hosted->surface->show();
            hosted_.push_back(std::move(hosted));
        }
        ignoreEnd_.start();
    });
}

// A grab the window never drew (hidden meanwhile) leaves no mascot blank.
void MascotRest::grabMissed()
{
    if (mode_ != Mode::resting || !hosted_.empty())
        return;
    ++grabAttempt_;
    for (const QPointer<MascotView>& view : std::as_const(views_)) {
        if (view)
            view->setBlank(false);
    }
    ignoreFrames_ = false;
    backToMoving(retryAfterMs);
}

void MascotRest::leaveRest()
{
    qCDebug(mascotRest) << "the window changed: mascots move in it again";
    for (const auto& hosted : hosted_)
        uncovered_->add(hosted->surface->geometry());
    hosted_.clear();
    for (const QPointer<MascotView>& view : std::as_const(views_)) {
        if (view)
            view->setBlank(false);
    }
    ignoreFrames_ = false;
    ignoreEnd_.stop();
    // A grab on its way finds the window changed.
    ++grabAttempt_;
    grabWait_.stop();
    backToMoving(probeAfterMs);
}
