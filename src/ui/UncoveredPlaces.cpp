/*
 * Filters the window's expose events. While places added in the last forMs milliseconds remain, an
 * exposure lying wholly inside them is swallowed and answered with update(). The timer empties the
 * places when it runs out.
 */
#include "UncoveredPlaces.h"

#include <QExposeEvent>
#include <QQuickWindow>

namespace {

// In the window's coordinates. Its accessor is deprecated for widgets, which get paint events.
QRegion exposedRegion(const QEvent* event)
{
    QT_WARNING_PUSH
    QT_WARNING_DISABLE_DEPRECATED
    return static_cast<const QExposeEvent*>(event)->region();
    QT_WARNING_POP
}

} // namespace

UncoveredPlaces::UncoveredPlaces(QQuickWindow* window, QObject* parent)
    : QObject(parent)
    , window_(window)
{
    end_.setSingleShot(true);
    end_.setInterval(forMs);
    connect(&end_, &QTimer::timeout, this, [this] { places_ = QRegion(); });
    window->installEventFilter(this);
}

void UncoveredPlaces::add(const QRect& place)
{
    places_ += place;
    // Each add restarts the timer, so the places last forMs after the latest one.
    end_.start();
}

bool UncoveredPlaces::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() != QEvent::Expose || watched != window_ || places_.isEmpty() || !window_->isExposed())
        return false;
    // Any exposed part outside the places lets the event through unchanged.
    if (!(exposedRegion(event) - places_).isEmpty())
        return false;
    window_->update();
    // true stops the event from reaching the window.
    return true;
}
