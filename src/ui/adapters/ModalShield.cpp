#include "ModalShield.h"

#include <QGuiApplication>
#include <QMouseEvent>
#include <QQuickItem>
#include <QQuickWindow>
#include <QStyleHints>
#include <algorithm>

namespace {

// Long enough for the second click of a double-click, and for the events that a closing panel
// leaves behind to be delivered.
int afterCloseMs()
{
    return std::max(300, QGuiApplication::styleHints()->mouseDoubleClickInterval());
}

// A popup that is shown and is not a tooltip (a tooltip takes no input and shows on hover).
bool blocks(const QQuickItem* item)
{
    if (!item || !item->isVisible() || !item->inherits("QQuickPopupItem"))
        return false;
    const QObject* popup = item->parent();
    return !popup || !popup->inherits("QQuickToolTip");
}

} // namespace

ModalShield::ModalShield(Panels& panels, QObject* parent)
    : QObject(parent)
    , panels_(panels)
{
    afterClose_.setSingleShot(true);
    connect(&afterClose_, &QTimer::timeout, this, &ModalShield::update);
}

void ModalShield::setCovered(bool covered)
{
    if (covered_ == covered)
        return;
    covered_ = covered;
    emit coveredChanged();
    update();
}

void ModalShield::watch(QQuickItem* overlay)
{
    if (overlay_ == overlay)
        return;
    if (overlay_)
        disconnect(overlay_, nullptr, this, nullptr);
    if (window_)
        window_->removeEventFilter(this);
    overlay_ = overlay;
    window_ = overlay ? overlay->window() : nullptr;
    if (overlay_)
        connect(overlay_, &QQuickItem::childrenChanged, this, &ModalShield::follow);
    if (window_)
        window_->installEventFilter(this);
    follow();
}

void ModalShield::follow()
{
    for (const QPointer<QQuickItem>& item : std::as_const(followed_)) {
        if (item)
            disconnect(item, nullptr, this, nullptr);
    }
    followed_.clear();
    if (overlay_) {
        for (QQuickItem* child : overlay_->childItems()) {
            if (!child->inherits("QQuickPopupItem"))
                continue;
            followed_.append(child);
            connect(child, &QQuickItem::visibleChanged, this, &ModalShield::update);
            connect(child, &QObject::destroyed, this, &ModalShield::update, Qt::QueuedConnection);
        }
    }
    update();
}

void ModalShield::update()
{
    bool popupShown = false;
    for (const QPointer<QQuickItem>& item : std::as_const(followed_))
        popupShown = popupShown || blocks(item);
    const bool open = popupShown || covered_ || panelsOpen_ > 0;
    if (open_ && !open) {
        afterClose_.setInterval(afterCloseMs());
        afterClose_.start();
    }
    open_ = open;
    const bool now = open || afterClose_.isActive();
    if (now == active_)
        return;
    active_ = now;
    emit activeChanged();
}

// The screens are disabled while the shield is active. A machine too busy to run the timer in
// time still holds back a press that follows what something modal took within a double-click
// interval, by the events' own time stamps, and the release that ends it.
bool ModalShield::eventFilter(QObject* watched, QEvent* event)
{
    const QEvent::Type type = event->type();
    if (watched != window_
        || (type != QEvent::MouseButtonPress && type != QEvent::MouseButtonDblClick && type != QEvent::MouseButtonRelease))
        return false;
    const quint64 stamp = static_cast<QMouseEvent*>(event)->timestamp();
    if (active_) {
        lastModalInput_ = stamp;
        heldBack_ = false;
        return false;
    }
    if (type == QEvent::MouseButtonRelease) {
        const bool held = heldBack_;
        heldBack_ = false;
        return held;
    }
    heldBack_ = heldBack_ || (lastModalInput_ && stamp >= *lastModalInput_ && stamp - *lastModalInput_ < quint64(afterCloseMs()));
    return heldBack_;
}

template<typename Call>
auto ModalShield::whilePanelOpen(Call call, bool filePanel)
{
    const int files = filePanel ? 1 : 0;
    ++panelsOpen_;
    filePanelsOpen_ += files;
    update();
    if (files && filePanelsOpen_ == 1)
        emit panelAwaitedChanged();
    struct Closing {
        ModalShield* shield;
        int files;
        ~Closing()
        {
            --shield->panelsOpen_;
            shield->filePanelsOpen_ -= files;
            shield->update();
            if (files && shield->filePanelsOpen_ == 0)
                emit shield->panelAwaitedChanged();
        }
    } closing { this, files };
    return call();
}

std::optional<QString> ModalShield::chooseFolder(const QString& startFolder)
{
    return whilePanelOpen([&] { return panels_.chooseFolder(startFolder); });
}

std::optional<QString> ModalShield::openFile(const QString& title, const QStringList& nameFilters, const QString& startFolder)
{
    return whilePanelOpen([&] { return panels_.openFile(title, nameFilters, startFolder); });
}

std::optional<QString> ModalShield::saveFile(const QString& title, const QString& suggestedName, const QStringList& nameFilters,
                                             const QString& prompt, const QString& startFolder)
{
    return whilePanelOpen([&] { return panels_.saveFile(title, suggestedName, nameFilters, prompt, startFolder); });
}

bool ModalShield::confirmOverwrite(const QString& path)
{
    // A question of this process, which reads no file.
    return whilePanelOpen([&] { return panels_.confirmOverwrite(path); }, false);
}
