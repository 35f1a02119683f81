#pragma once

#include <QQuickWindow>

// A window that counts the events of one type that reach it past its event filters.
class EventCountingWindow : public QQuickWindow {
public:
    explicit EventCountingWindow(QEvent::Type type)
        : type_(type)
    {
    }

    int count = 0;

protected:
    bool event(QEvent* event) override
    {
        if (event->type() == type_)
            ++count;
        return QQuickWindow::event(event);
    }

private:
    QEvent::Type type_;
};
