/*
 * Turns one lane's CopyEngine state into card properties and sends the card's actions back to that
 * engine. Each progressPublished or cascadePausedChanged signal makes refresh() recompute every
 * cached value and emit a single changed(); the getters only read that cache. lane_ is a QPointer:
 * once the lane is destroyed, refresh and the actions return without effect, and the card keeps
 * its last values.
 */
#include "LaneCardModel.h"

#include "StatusVariants.h"

#include "ui/presenters/StatusStripPresenter.h"
#include "ui/presenters/ThemePalette.h"
#include "viewmodels/ParallelImportLane.h"

LaneCardModel::LaneCardModel(ParallelImportLane& lane, QObject* parent)
    : QObject(parent)
    , lane_(&lane)
    , laneId_(lane.id)
    , projectName_(lane.project.name)
    , accent_(ThemePalette::projectAccent(lane.project.accentHex))
{
    CopyEngine& engine = lane.engine();
    connect(&engine, &CopyEngine::progressPublished, this, &LaneCardModel::refresh);
    connect(&engine, &CopyEngine::cascadePausedChanged, this, &LaneCardModel::refresh);
    // Fills the cache before any property is read.
    refresh();
}

void LaneCardModel::refresh()
{
    if (!lane_)
        return;
    const CopyEngine& engine = lane_->engine();
    const ImportProgress& progress = engine.progress();
    view_ = LaneCardPresenter::present({ progress, engine.isCascadePaused() });
    cascading_ = progress.isCascading;
    // Example: kind 2, text "Copying" and file name "a.jpg" give "2/Copying/a.jpg". A change in
    // any of the three parts gives a new key.
    phaseKey_ = QString::number(int(progress.phase.kind)) + QLatin1Char('/') + progress.phase.text + QLatin1Char('/')
        + progress.phase.fileName;
    metrics_ = StatusVariants::metrics(MetricsRowPresenter::present(progress));
    banner_ = StatusVariants::banner(BannerPresenter::present(progress, true));
    emit changed();
}

QString LaneCardModel::mascotState() const { return MascotStates::name(view_.mascot); }

QString LaneCardModel::control() const
{
    switch (view_.control) {
    case LaneCardPresenter::Control::resume: return QStringLiteral("resume");
    case LaneCardPresenter::Control::pause: return QStringLiteral("pause");
    case LaneCardPresenter::Control::none: break;
    }
    // A value outside the listed enumerators also ends here as "none".
    return QStringLiteral("none");
}

QString LaneCardModel::controlText() const
{
    switch (view_.control) {
    case LaneCardPresenter::Control::resume: return LaneCardPresenter::kResume;
    case LaneCardPresenter::Control::pause: return LaneCardPresenter::kPause;
    case LaneCardPresenter::Control::none: break;
    }
    return {};
}

void LaneCardModel::pause()
{
    if (!lane_)
        return;
    CopyEngine& engine = lane_->engine();
    // The cascade is marked paused only when the presenter says this progress calls for it; the
    // cancel below runs in both cases.
    if (StatusStripPresenter::pauseMarksCascadePaused(engine.progress()))
        engine.setCascadePaused(true);
    engine.cancel();
}

void LaneCardModel::resume()
{
    if (lane_)
        lane_->engine().resumeCascade(lane_->project);
}

void LaneCardModel::cancelEjection()
{
    if (lane_)
        lane_->engine().cancelEjection();
}
