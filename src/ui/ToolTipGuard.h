#pragma once

#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

class QQuickItem;

// Closes a tooltip, one still waiting out its delay too, once the item it shows for stops taking
// input (its screen starts to leave, a sheet covers it) or leaves the window. The tooltip's
// `visible` binding cannot: a Loader or a view clears an item's bindings before it takes the
// item out of the window, and the delay would then open the tooltip in no window, or leave an
// open one standing.
// QML: ToolTipGuard { toolTip: a ToolTip (the window's shared one is ToolTip.toolTip) }
class ToolTipGuard : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QObject* toolTip READ toolTip WRITE setToolTip NOTIFY toolTipChanged)

public:
    explicit ToolTipGuard(QObject* parent = nullptr);

    QObject* toolTip() const { return tip_; }
    void setToolTip(QObject* tip);

signals:
    void toolTipChanged();

private slots:
    // The shared tooltip moves to each item that asks for it: watch the one it shows for now.
    void follow();

private:
    void close();

    QPointer<QObject> tip_;
    QPointer<QQuickItem> item_;
};
