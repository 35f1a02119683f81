#pragma once

#include "ui/presenters/MascotState.h"

#include <QPointer>
#include <QQuickPaintedItem>
#include <QtQml/qqmlregistration.h>

// The mascot: a memory card in an open folder whose motion follows an import's mood.
// Properties: state (string: "welcome", "idle", "listening", "awaitingInput", "scanning",
// "workingOnFile", "completed", "failed"; an unknown name warns and draws "idle").
// Size it with width/height (implicit 108); the picture fills the centred square of the
// smaller side. Time comes from MotionClock; it moves at the window's frame beat (FramePace)
// and not at all while the item is hidden or the window hidden or minimised. While the rest of
// the window stands still, MascotRest shows its frames in a small surface of their own (see there).
class MascotView : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    // Replaces the item's state-group name: the mascot's mood is its only state.
    Q_PROPERTY(QString state READ stateName WRITE setStateName NOTIFY moodChanged)

public:
    explicit MascotView(QQuickItem* parent = nullptr);
    ~MascotView() override;

    QString stateName() const;
    void setStateName(const QString& name);
    MascotState mood() const { return mood_; }
    // Whether it moves: shown in a shown, not minimised window while the clock runs.
    bool isAnimating() const { return moving_; }

    void paint(QPainter* painter) override;
    // The picture at the clock's instant, filling the centred square of `size`.
    void paintFrame(QPainter* painter, QSizeF size) const;
    // Leaves its place empty in the window (its frames are shown elsewhere), or draws again.
    void setBlank(bool blank);

signals:
    void moodChanged();

protected:
    void itemChange(ItemChange change, const ItemChangeData& value) override;
    void componentComplete() override;

private:
    void updateRunning();

    MascotState mood_ = MascotState::idle;
    QString name_ = QStringLiteral("idle");
    bool moving_ = false;
    bool blank_ = false;
    QPointer<QQuickWindow> watchedWindow_;
};
