/*
 * Declares the QML object for one parallel import lane's card. The lane id, project name and
 * accent are fixed when the card is made. Every other property reads the cached presenter View or
 * the variant maps, which refresh() replaces as a whole and announces with the single changed()
 * signal, so QML re-reads all of them together. The actions reach the lane's engine through the
 * lane_ pointer and do nothing once it is null.
 */
#pragma once

#include "ui/presenters/LaneCardPresenter.h"

#include <QColor>
#include <QObject>
#include <QPointer>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

class ParallelImportLane;

// One parallel lane's card for QML: the presenter's view of the lane's engine, the project it
// imports into (its name and colour: another project may be armed meanwhile), and its Pause,
// Resume and cancel-ejection actions. Does nothing once the lane is gone.
class LaneCardModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the window")
    Q_PROPERTY(QString laneId READ laneId CONSTANT)
    Q_PROPERTY(QString projectName READ projectName CONSTANT)
    Q_PROPERTY(QColor accent READ accent CONSTANT)
    Q_PROPERTY(QString eyebrow READ eyebrow NOTIFY changed)
    Q_PROPERTY(QString headline READ headline NOTIFY changed)
    Q_PROPERTY(bool headlineWraps READ headlineWraps NOTIFY changed)
    Q_PROPERTY(QString detail READ detail NOTIFY changed)
    Q_PROPERTY(QString badgeSymbol READ badgeSymbol NOTIFY changed)
    Q_PROPERTY(QString mascotState READ mascotState NOTIFY changed)
    Q_PROPERTY(QString phaseKey READ phaseKey NOTIFY changed)
    Q_PROPERTY(bool working READ working NOTIFY changed)
    Q_PROPERTY(QString control READ control NOTIFY changed)
    Q_PROPERTY(QString controlText READ controlText NOTIFY changed)
    Q_PROPERTY(QString percent READ percent NOTIFY changed)
    Q_PROPERTY(bool showsProgress READ showsProgress NOTIFY changed)
    Q_PROPERTY(double fraction READ fraction NOTIFY changed)
    Q_PROPERTY(double borderOpacity READ borderOpacity NOTIFY changed)
    Q_PROPERTY(QVariantMap metrics READ metrics NOTIFY changed)
    Q_PROPERTY(bool showsBanner READ showsBanner NOTIFY changed)
    Q_PROPERTY(QVariantMap banner READ banner NOTIFY changed)

public:
    explicit LaneCardModel(ParallelImportLane& lane, QObject* parent = nullptr);

    // Gives C++ callers the whole presenter view, so they can read several fields at once.
    const LaneCardPresenter::View& view() const { return view_; }
    // True when the last refresh saw the progress cascading, or when the card offers Resume.
    bool isCascadeHeld() const { return cascading_ || view_.control == LaneCardPresenter::Control::resume; }
    QString laneId() const { return laneId_; }
    QString projectName() const { return projectName_; }
    QColor accent() const { return accent_; }
    QString eyebrow() const { return view_.eyebrow; }
    QString headline() const { return view_.headline; }
    bool headlineWraps() const { return view_.headlineWraps; }
    QString detail() const { return view_.detail; }
    QString badgeSymbol() const { return view_.badgeSymbol; }
    QString mascotState() const;
    QString phaseKey() const { return phaseKey_; }
    bool working() const { return view_.isWorking; }
    // "none", "resume" or "pause"
    QString control() const;
    QString controlText() const;
    // An empty string when the presenter gives no percentage.
    QString percent() const { return view_.percent.value_or(QString()); }
    bool showsProgress() const { return view_.showsProgress; }
    double fraction() const { return view_.fraction; }
    double borderOpacity() const { return view_.borderOpacity; }
    QVariantMap metrics() const { return metrics_; }
    bool showsBanner() const { return view_.showsBanner; }
    QVariantMap banner() const { return banner_; }

    // A secondary copy is paused (it keeps its lane); the lane's own import is stopped.
    Q_INVOKABLE void pause();
    // Resumes the lane engine's cascade for the lane's own project.
    Q_INVOKABLE void resume();
    // Passes the request to the lane's engine, and does nothing once the lane is gone.
    Q_INVOKABLE void cancelEjection();

signals:
    void changed();

private:
    void refresh();

    // Becomes null when the lane is destroyed; refresh and every action check it first.
    QPointer<ParallelImportLane> lane_;
    // These three are copied at construction, so they stay readable after the lane is gone.
    QString laneId_;
    QString projectName_;
    QColor accent_;
    // Replaced as a whole on each refresh, together with the fields below.
    LaneCardPresenter::View view_;
    // The progress's isCascading flag as of the last refresh; it is kept beside the view, which
    // does not carry it.
    bool cascading_ = false;
    // The phase kind number, text and file name, joined with slashes.
    QString phaseKey_;
    // Built by StatusVariants from the metrics and banner presenters' output.
    QVariantMap metrics_;
    QVariantMap banner_;
};
