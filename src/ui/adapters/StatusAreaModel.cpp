#include "StatusAreaModel.h"

#include "ui/presenters/ThemePalette.h"
#include "viewmodels/ProjectManager.h"

StatusAreaModel::StatusAreaModel(ProjectManager& manager, QObject* parent)
    : QObject(parent)
    , manager_(manager)
    , strip_(manager)
{
    connect(&manager_, &ProjectManager::changed, this, &StatusAreaModel::refresh);
    connect(&manager_, &ProjectManager::parallelLanesChanged, this, &StatusAreaModel::refresh);
    connect(&manager_.copyEngine(), &CopyEngine::progressChanged, this, &StatusAreaModel::refresh);
    connect(&manager_.copyEngine(), &CopyEngine::armedProjectChanged, this, &StatusAreaModel::refresh);
    refresh();
}

void StatusAreaModel::refresh()
{
    const QList<ParallelImportLane*> lanes = manager_.parallelLanes();
    QHash<QString, LaneCardModel*> kept;
    for (ParallelImportLane* lane : lanes) {
        LaneCardModel* card = cards_.take(lane->id);
        if (!card) {
            card = new LaneCardModel(*lane, this);
            // The compact strip hides while the featured lane holds a secondary copy.
            connect(card, &LaneCardModel::changed, this, [this] {
                if (featured_ && featured_->isCascadeHeld() == showsStrip_)
                    refresh();
            });
        }
        kept.insert(lane->id, card);
    }
    QList<LaneCardModel*> gone = cards_.values();
    cards_ = kept;

    const ParallelImportLane* featuredLane = manager_.featuredLane();
    LaneCardModel* featured = featuredLane ? cards_.value(featuredLane->id) : nullptr;
    QList<QObject*> others;
    for (ParallelImportLane* lane : lanes) {
        if (!featuredLane || lane->id != featuredLane->id)
            others.append(cards_.value(lane->id));
    }
    const auto& armed = manager_.copyEngine().armedProject();
    const QColor accent = armed ? ThemePalette::projectAccent(armed->accentHex) : ThemePalette::amber();
    const bool showsStrip = !featured || !featured->isCascadeHeld();

    const bool differs = featured != featured_ || others != others_ || accent != laneAccent_ || showsStrip != showsStrip_;
    featured_ = featured;
    others_ = others;
    laneAccent_ = accent;
    showsStrip_ = showsStrip;
    if (differs)
        emit lanesChanged();

    QList<StatusEntries::Entry> entries;
    for (auto it = others_.crbegin(); it != others_.crend(); ++it) {
        auto* card = static_cast<LaneCardModel*>(*it);
        entries.append({ QStringLiteral("lane"), card->laneId(), card });
    }
    entries.append({ QStringLiteral("strip"), QString(), nullptr });
    if (featured_)
        entries.append({ QStringLiteral("featured"), featured_->laneId(), featured_ });
    entries_.setEntries(entries);

    // Cards of retired lanes go once no view shows them any more (a leaving card fades out).
    for (LaneCardModel* card : gone) {
        if (card->isHeld())
            connect(card, &LaneCardModel::unheld, card, &QObject::deleteLater);
        else
            card->deleteLater();
    }
}
