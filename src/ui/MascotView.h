#pragma once

#include "ui/presenters/MascotState.h"

#include <QPointer>
#include <QQuickPaintedItem>
#include <QTimer>
#include <QtQml/qqmlregistration.h>

// The mascot: a memory card in an open folder whose motion follows an import's mood.
// Properties: state (string: "welcome", "idle", "listening", "awaitingInput", "scanning",
// "workingOnFile", "completed", "failed"; an unknown name warns and draws "idle").
// Size it with width/height (implicit 108); the picture fills the centred square of the
// smaller side. Time comes from MotionClock; frames stop while the item or window is hidden.
class MascotView : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    // Replaces the item's state-group name: the mascot's mood is its only state.
    Q_PROPERTY(QString state READ stateName WRITE setStateName NOTIFY moodChanged)

public:
    explicit MascotView(QQuickItem* parent = nullptr);

    QString stateName() const;
    void setStateName(const QString& name);
    MascotState mood() const { return mood_; }
    bool isAnimating() const { return timer_.isActive(); }

    void paint(QPainter* painter) override;

signals:
    void moodChanged();

protected:
    void itemChange(ItemChange change, const ItemChangeData& value) override;
    void componentComplete() override;

private:
    void updateRunning();

    MascotState mood_ = MascotState::idle;
    QString name_ = QStringLiteral("idle");
    QTimer timer_;
    QPointer<QQuickWindow> watchedWindow_;
};
