#include "MascotRest.h"

#include "MascotView.h"
#include "UncoveredPlaces.h"

#include "utilities/FramePace.h"

#include <QGuiApplication>
#include <QHash>
#include <QImage>
#include <QMutexLocker>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QPainter>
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
        const QImage& frame = paintFrame();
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
    // fill would cost more than the drawing. Into the same picture at every frame.
    const QImage& paintFrame()
    {
        if (frame_.size() != backdrop_.size()) {
            frame_ = QImage(backdrop_.size(), QImage::Format_RGB32);
            frame_.setDevicePixelRatio(backdrop_.devicePixelRatio());
        }
        const auto paint = [&] {
            QPainter p(&frame_);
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
        return frame_;
    }

    QBackingStore store_;
    QPointer<MascotView> view_;
    QImage backdrop_;
    QRectF picture_;
    QImage frame_;
};

// Read from the window's frame bottom row first, as RGBA bytes: turned upright, in the surface's
// own format, in place.
void uprightRgb32(QImage& image)
{
    const int height = image.height();
    const qsizetype bytes = image.bytesPerLine();
    for (int y = 0; y < height / 2; ++y)
        std::swap_ranges(image.scanLine(y), image.scanLine(y) + bytes, image.scanLine(height - 1 - y));
    for (int y = 0; y < height; ++y) {
        auto* pixel = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            const auto* rgba = reinterpret_cast<const uchar*>(pixel + x);
            pixel[x] = qRgb(rgba[0], rgba[1], rgba[2]);
        }
    }
}

QString describe(const QRect& rect)
{
    return QStringLiteral("%1x%2+%3+%4").arg(rect.width()).arg(rect.height()).arg(rect.x()).arg(rect.y());
}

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

// The mascots' places to read from the next frame, in the window's pixels from its top left, and
// the buffers read into, one a place; the mascots the places are of and where their pictures
// go in them.
struct MascotRest::BackdropRead {
    quint64 attempt = 0;
    QSize windowPixels;
    std::vector<QRect> pixels;
    std::vector<QImage> images;
    QList<QPointer<MascotView>> views;
    QList<QRect> places;
    QList<QRectF> pictures;
    bool failed = false;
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
    // Emitted by the render thread, the first with the window's thread waiting.
    connect(window, &QQuickWindow::beforeSynchronizing, this, &MascotRest::takeRead, Qt::DirectConnection);
    connect(window, &QQuickWindow::afterRenderPassRecording, this, &MascotRest::readBackdrops, Qt::DirectConnection);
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
    return renderer && renderer->graphicsApi() == QSGRendererInterface::OpenGL;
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
    if (grabbing_) {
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
    if (!window_->isExposed() || grabbing_) {
        backToMoving(retryAfterMs);
        return;
    }
    const double ratio = window_->effectiveDevicePixelRatio();
    auto read = std::make_shared<BackdropRead>();
    read->windowPixels = (QSizeF(window_->size()) * ratio).toSize();
    const QRect frame(QPoint(), read->windowPixels);
    for (const QPointer<MascotView>& view : std::as_const(views_)) {
        if (!view)
            continue;
        const QRectF rect = view->mapRectToScene(QRectF(0, 0, view->width(), view->height()));
        bool passed = false;
        // A covered mascot, or one that is faded or cut, holds still in the window.
        if (rect.isEmpty() || !wholeInView(view, rect, window_) || coveredAfter(window_->contentItem(), view, rect, passed))
            continue;
        const QRect aligned = rect.toAlignedRect();
        const QRect pixels = QRectF(QPointF(aligned.topLeft()) * ratio, QSizeF(aligned.size()) * ratio).toAlignedRect();
        if (!frame.contains(pixels))
            continue;
        read->views.append(view);
        read->places.append(aligned);
        read->pictures.append(rect.translated(-QPointF(aligned.topLeft())));
        read->pixels.push_back(pixels);
    }
    qCDebug(mascotRest) << "resting with" << read->views.size() << "of" << views_.size() << "mascots in surfaces";
    mode_ = Mode::resting;
    ignoreFrames_ = true;
    if (read->views.isEmpty()) {
        ignoreEnd_.start();
        return;
    }

    // The last rest's buffers, where the places kept their sizes; the surfaces that showed them
    // are gone, so they are written without a copy.
    backdrops_.resize(std::max(backdrops_.size(), read->pixels.size()));
    for (std::size_t i = 0; i < read->pixels.size(); ++i) {
        QImage buffer = std::move(backdrops_[i]);
        if (buffer.size() != read->pixels[i].size()) {
            buffer = QImage(read->pixels[i].size(), QImage::Format_RGB32);
            ++backdropsMade_;
        }
        buffer.setDevicePixelRatio(ratio);
        read->images.push_back(std::move(buffer));
    }
    for (const QPointer<MascotView>& view : std::as_const(read->views))
        view->setBlank(true);
    read->attempt = ++grabAttempt_;
    grabbing_ = true;
    grabWait_.start();
    QStringList places;
    for (const QRect& pixels : read->pixels)
        places.append(describe(pixels));
    qCDebug(mascotRest).noquote() << QStringLiteral("asking the window for the mascots' backdrop: places %1 in a window of %2x%3")
                                         .arg(places.join(u' '))
                                         .arg(read->windowPixels.width())
                                         .arg(read->windowPixels.height());
    {
        const QMutexLocker lock(&readLock_);
        asked_ = std::move(read);
    }
    // Read by the render thread from the next frame, the one that draws the mascots blank: a
    // read made here would hold this thread until that thread, busy beside an import, had
    // drawn it.
    window_->update();
}

// Render thread, the window's thread waiting: the read asked for before this frame's sync is
// of this frame, which draws the mascots blank.
void MascotRest::takeRead()
{
    const QMutexLocker lock(&readLock_);
    if (!asked_)
        return;
    reading_ = std::move(asked_);
    asked_.reset();
    QQuickWindow* window = window_.data();
    // Resized meanwhile: the places are no longer where the mascots are.
    if (!window || (QSizeF(window->size()) * window->effectiveDevicePixelRatio()).toSize() != reading_->windowPixels)
        reading_->failed = true;
}

// Render thread: the frame is recorded, the window's buffer not yet shown.
void MascotRest::readBackdrops()
{
    const std::shared_ptr<BackdropRead> read = std::move(reading_);
    reading_.reset();
    if (!read)
        return;
    QOpenGLContext* context = QOpenGLContext::currentContext();
    QQuickWindow* window = window_.data();
    if (!read->failed && context && window) {
        window->beginExternalCommands();
        QOpenGLFunctions* gl = context->functions();
        // Errors left by others are not this read's.
        for (int i = 0; i < 16 && gl->glGetError() != GL_NO_ERROR; ++i) { }
        // Rows packed tight, whatever a read before set: each buffer holds just its place.
        std::vector<std::pair<GLenum, GLint>> packing { { GL_PACK_ALIGNMENT, 4 } };
        if (!context->isOpenGLES() || context->format().majorVersion() >= 3)
            packing.insert(packing.end(), { { GL_PACK_ROW_LENGTH, 0 }, { GL_PACK_SKIP_ROWS, 0 }, { GL_PACK_SKIP_PIXELS, 0 } });
        for (auto& [name, value] : packing) {
            GLint before = value;
            gl->glGetIntegerv(name, &before);
            gl->glPixelStorei(name, value);
            value = before;
        }
        for (std::size_t i = 0; i < read->pixels.size(); ++i) {
            const QRect& pixels = read->pixels[i];
            gl->glReadPixels(pixels.x(), read->windowPixels.height() - pixels.y() - pixels.height(), pixels.width(),
                             pixels.height(), GL_RGBA, GL_UNSIGNED_BYTE, read->images[i].bits());
        }
        read->failed = gl->glGetError() != GL_NO_ERROR;
        for (const auto& [name, before] : packing)
            gl->glPixelStorei(name, before);
        window->endExternalCommands();
    } else {
        read->failed = true;
    }
    QMetaObject::invokeMethod(this, [this, read] { backdropsRead(read); }, Qt::QueuedConnection);
}

void MascotRest::backdropsRead(const std::shared_ptr<BackdropRead>& read)
{
    grabbing_ = false;
    QStringList sizes;
    for (const QImage& image : read->images)
        sizes.append(QStringLiteral("%1x%2").arg(image.width()).arg(image.height()));
    qCDebug(mascotRest).noquote() << QStringLiteral("the backdrop came: %1 read, backdrop buffers made: %2")
                                         .arg(read->failed ? QStringLiteral("nothing") : sizes.join(u' '))
                                         .arg(backdropsMade_);
    const bool wanted = read->attempt == grabAttempt_ && mode_ == Mode::resting && window_;
    if (wanted && read->failed) {
        grabWait_.stop();
        for (const QPointer<MascotView>& view : std::as_const(read->views)) {
            if (view)
                view->setBlank(false);
        }
        ignoreFrames_ = false;
        backToMoving(retryAfterMs);
    } else if (wanted) {
        grabWait_.stop();
        for (qsizetype i = 0; i < read->views.size(); ++i) {
            if (!read->views[i])
                continue;
            QImage& backdrop = read->images[std::size_t(i)];
            uprightRgb32(backdrop);
            auto hosted = std::make_unique<Hosted>();
            hosted->view = read->views[i];
            hosted->surface = std::make_unique<MascotSurface>(read->views[i], backdrop, read->pictures[i], window_);
            hosted->surface->setGeometry(read->places[i]);
            hosted->surface->show();
            hosted_.push_back(std::move(hosted));
        }
        ignoreEnd_.start();
    }
    // Kept for the next rest, whatever became of this one.
    for (std::size_t i = 0; i < read->images.size(); ++i)
        backdrops_[i] = std::move(read->images[i]);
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
