/*
 * Declares the QML-facing strip object. Nearly every property reads the cached presenter view or
 * maps and shares the changed signal, so one refresh rebinds them all. countdownText alone has its
 * own countdownChanged, which lets the per-second tick update it without touching the rest. The
 * countdown symbol and tooltip are constant. The model owns its ticker and holds the project
 * manager by reference.
 */
#pragma once

#include "ui/presenters/StatusStripPresenter.h"

#include <QColor>
#include <QDateTime>
#include <QObject>
#include <QTimer>
#include <QVariantList>
#include <QVariantMap>
#include <functional>
#include <QtQml/qqmlregistration.h>

class ProjectManager;

// The main engine's status strip for QML: the presenter's view of the controller and its main
// engine, the listening countdown (ticking each second from the window's clock while it may
// show) and the strip's actions.
class StatusStripModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the window")
    Q_PROPERTY(QString eyebrow READ eyebrow NOTIFY changed)
    Q_PROPERTY(QString headline READ headline NOTIFY changed)
    Q_PROPERTY(bool headlineWraps READ headlineWraps NOTIFY changed)
    Q_PROPERTY(QString detail READ detail NOTIFY changed)
    Q_PROPERTY(QColor accent READ accent NOTIFY changed)
    Q_PROPERTY(QString badgeSymbol READ badgeSymbol NOTIFY changed)
    Q_PROPERTY(QString mascotState READ mascotState NOTIFY changed)
    Q_PROPERTY(QString phaseKey READ phaseKey NOTIFY changed)
    Q_PROPERTY(bool working READ working NOTIFY changed)
    Q_PROPERTY(QString percent READ percent NOTIFY changed)
    Q_PROPERTY(bool showsProgress READ showsProgress NOTIFY changed)
    Q_PROPERTY(double fraction READ fraction NOTIFY changed)
    Q_PROPERTY(double borderOpacity READ borderOpacity NOTIFY changed)
    Q_PROPERTY(bool hasEjectionChip READ hasEjectionChip NOTIFY changed)
    Q_PROPERTY(QVariantMap ejectionChip READ ejectionChip NOTIFY changed)
    Q_PROPERTY(QString countdownText READ countdownText NOTIFY countdownChanged)
    Q_PROPERTY(QString countdownSymbol READ countdownSymbol CONSTANT)
    Q_PROPERTY(QString countdownTooltip READ countdownTooltip CONSTANT)
    Q_PROPERTY(QVariantList buttons READ buttons NOTIFY changed)
    Q_PROPERTY(QVariantMap metrics READ metrics NOTIFY changed)
    Q_PROPERTY(bool showsBanner READ showsBanner NOTIFY changed)
    Q_PROPERTY(QVariantMap banner READ banner NOTIFY changed)

public:
    // The manager is held by reference, so it must outlive this model; construction already reads
    // it and fills the view.
    explicit StatusStripModel(ProjectManager& manager, QObject* parent = nullptr);

    // The view from the last refresh; each refresh replaces the contents behind this reference.
    const StatusStripPresenter::View& view() const { return view_; }
    QString eyebrow() const { return view_.eyebrow; }
    QString headline() const { return view_.headline; }
    bool headlineWraps() const { return view_.headlineWraps; }
    QString detail() const { return view_.detail; }
    QColor accent() const { return view_.accent; }
    QString badgeSymbol() const { return view_.badgeSymbol; }
    QString mascotState() const;
    QString phaseKey() const { return phaseKey_; }
    bool working() const { return view_.isWorking; }
    // Empty text when the view has no percent.
    QString percent() const { return view_.percent.value_or(QString()); }
    bool showsProgress() const { return view_.showsProgress; }
    double fraction() const { return view_.fraction; }
    double borderOpacity() const { return view_.borderOpacity; }
    // When this is false, ejectionChip returns an empty map.
    bool hasEjectionChip() const { return view_.ejectionChip.has_value(); }
    QVariantMap ejectionChip() const;
    QString countdownText() const { return countdownText_; }
    QString countdownSymbol() const;
    QString countdownTooltip() const;
    QVariantList buttons() const;
    QVariantMap metrics() const { return metrics_; }
    bool showsBanner() const { return view_.showsBanner; }
    QVariantMap banner() const { return banner_; }

    // One of the strip's buttons, by its index in `buttons`.
    Q_INVOKABLE void trigger(int index);
    // Forwards to the copy engine; the strip's state then updates through the engine's signals.
    Q_INVOKABLE void cancelEjection();
    // Re-reads the clock; the timer calls it each second.
    Q_INVOKABLE void tick();

    // The clock the countdown reads; the window's Motion clock unless a test sets another.
    std::function<QDateTime()> now;

signals:
    // Emitted by every refresh, whether or not any value differs.
    void changed();
    // Emitted only when the countdown text actually differs.
    void countdownChanged();

private:
    // Rebuilds the view, the phase key and the maps from the engine and manager, emits changed,
    // then re-evaluates the ticker.
    void refresh();
    // Carries out one button action against the engine or the manager.
    void perform(StatusStripPresenter::Action action);

    ProjectManager& manager_;
    StatusStripPresenter::View view_;
    QString phaseKey_;
    // metrics_ and banner_ are built in refresh, so QML reads of them do not rebuild the maps.
    QVariantMap metrics_;
    QVariantMap banner_;
    // Empty while no countdown is shown.
    QString countdownText_;
    // Runs only while the view allows a countdown and the engine has an arm deadline.
    QTimer ticker_;
};
