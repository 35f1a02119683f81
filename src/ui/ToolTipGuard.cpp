/*
 * Hides a tooltip when the item it currently belongs to loses its window or is disabled.
 * setToolTip reconnects to the tooltip's parentChanged, and follow moves the two watches to each
 * new parent.
 */
#include "ToolTipGuard.h"

#include <QQuickItem>
#include <QQuickWindow>

ToolTipGuard::ToolTipGuard(QObject* parent)
    : QObject(parent)
{
}

void ToolTipGuard::setToolTip(QObject* tip)
{
    if (tip_ == tip)
        return;
    if (tip_)
        disconnect(tip_, nullptr, this, nullptr);
    tip_ = tip;
    if (tip_)
        connect(tip_, SIGNAL(parentChanged()), this, SLOT(follow()));
    follow();
    emit toolTipChanged();
}

void ToolTipGuard::follow()
{
    if (item_)
        disconnect(item_, nullptr, this, nullptr);
    // A parent that is not a QQuickItem gives null, and nothing is watched.
    item_ = tip_ ? tip_->property("parent").value<QQuickItem*>() : nullptr;
    if (!item_)
        return;
    connect(item_, &QQuickItem::windowChanged, this, [this](QQuickWindow* window) {
        if (!window)
            close();
    });
    connect(item_, &QQuickItem::enabledChanged, this, [this] {
        if (item_ && !item_->isEnabled())
            close();
    });
}

void ToolTipGuard::close()
{
    // Through the property, so that the tooltip's own setter also stops a pending delay.
    if (tip_)
        tip_->setProperty("visible", false);
}
