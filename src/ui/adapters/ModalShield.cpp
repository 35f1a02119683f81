#include "ModalShield.h"

#include <QQuickItem>

namespace {

// Long enough for the events that a closing panel leaves behind to be delivered.
constexpr int kAfterPanelMs = 300;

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
    afterPanel_.setSingleShot(true);
    afterPanel_.setInterval(kAfterPanelMs);
    connect(&afterPanel_, &QTimer::timeout, this, &ModalShield::update);
}

void ModalShield::watch(QQuickItem* overlay)
{
    if (overlay_ == overlay)
        return;
    if (overlay_)
        disconnect(overlay_, nullptr, this, nullptr);
    overlay_ = overlay;
    if (overlay_)
        connect(overlay_, &QQuickItem::childrenChanged, this, &ModalShield::follow);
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
    const bool now = popupShown || panelsOpen_ > 0 || afterPanel_.isActive();
    if (now == active_)
        return;
    active_ = now;
    emit activeChanged();
}

template<typename Call>
auto ModalShield::whilePanelOpen(Call call)
{
    ++panelsOpen_;
    update();
    struct Closing {
        ModalShield* shield;
        ~Closing()
        {
            --shield->panelsOpen_;
            shield->afterPanel_.start();
            shield->update();
        }
    } closing { this };
    return call();
}

std::optional<QString> ModalShield::chooseFolder()
{
    return whilePanelOpen([&] { return panels_.chooseFolder(); });
}

std::optional<QString> ModalShield::openFile(const QString& title, const QStringList& nameFilters)
{
    return whilePanelOpen([&] { return panels_.openFile(title, nameFilters); });
}

std::optional<QString> ModalShield::saveFile(const QString& title, const QString& suggestedName, const QStringList& nameFilters,
                                             const QString& prompt)
{
    return whilePanelOpen([&] { return panels_.saveFile(title, suggestedName, nameFilters, prompt); });
}

bool ModalShield::confirmOverwrite(const QString& path)
{
    return whilePanelOpen([&] { return panels_.confirmOverwrite(path); });
}
