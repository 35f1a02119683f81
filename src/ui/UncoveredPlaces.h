#pragma once

#include <QObject>
#include <QPointer>
#include <QRegion>
#include <QTimer>

class QQuickWindow;

// Places of a window that native surfaces over it have just left. The display tells the window
// they are exposed, and drawing them is only its next frame's work; but handled as an exposure,
// the window's thread would wait until the render thread has drawn that frame and the one before
// it. So an exposure of those places alone asks for a frame instead, for forMs after they are left.
class UncoveredPlaces : public QObject {
    Q_OBJECT

public:
    static constexpr int forMs = 1000;

    explicit UncoveredPlaces(QQuickWindow* window, QObject* parent = nullptr);

    // In the window's coordinates.
    void add(const QRect& place);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QPointer<QQuickWindow> window_;
    QRegion places_;
    QTimer end_;
};
