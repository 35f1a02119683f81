/*
 * Keeps one LaneCardModel per parallel lane, keyed by lane id, and splits the cards into the
 * featured one and the others. refresh runs on each manager, lane or engine change: it reuses the
 * cards of lanes still present, makes cards for new lanes and hands both groups to the two
 * LaneCardEntries. Cards of vanished lanes are retired and deleted only once neither entries list
 * holds them any more, which the forgotten signal reports.
 */
#include "StatusAreaModel.h"

#include "viewmodels/ProjectManager.h"

StatusAreaModel::StatusAreaModel(ProjectManager& manager, QObject* parent)
    : QObject(parent)
    , manager_(manager)
    , strip_(manager)
{
    connect(&manager_, &ProjectManager::changed, this, &StatusAreaModel::refresh);
    connect(&manager_, &ProjectManager::parallelLanesChanged, this, &StatusAreaModel::refresh);
    connect(&manager_.copyEngine(), &CopyEngine::progressPublished, this, &StatusAreaModel::refresh);
    connect(&manager_.copyEngine(), &CopyEngine::armedProjectChanged, this, &StatusAreaModel::refresh);
    for (LaneCardEntries* entries : { &featuredEntries_, &otherEntries_ })
        connect(entries, &LaneCardEntries::forgotten, this, &StatusAreaModel::dropIfUnshown);
    refresh();
}

void StatusAreaModel::refresh()
{
    const QList<ParallelImportLane*> lanes = manager_.parallelLanes();
    QHash<QString, LaneCardModel*> kept;
    for (ParallelImportLane* lane : lanes) {
        // take removes the card, so the cards left in cards_ after the loop belong to vanished
        // lanes.
        LaneCardModel* card = cards_.take(lane->id);
        if (!card) {
            card = new LaneCardModel(*lane, this);
            // The compact strip hides while the featured lane holds a secondary copy.
            connect(card, &LaneCardModel::changed, this, [this] {
                // Refreshes only when the featured card's hold disagrees with the strip: held
                // while the strip shows (true == true) means the strip must hide.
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
    const bool showsStrip = !featured || !featured->isCascadeHeld();

    // lanesChanged fires only when the featured card, the order of the others or the strip's
    // visibility changed; the entries are updated regardless.
    const bool differs = featured != featured_ || others != others_ || showsStrip != showsStrip_;
    featured_ = featured;
    others_ = others;
    showsStrip_ = showsStrip;
    featuredEntries_.setCards(featured_ ? QList<LaneCardModel*> { featured_ } : QList<LaneCardModel*> {});
    QList<LaneCardModel*> otherCards;
    for (QObject* card : others_)
        otherCards.append(static_cast<LaneCardModel*>(card));
    otherEntries_.setCards(otherCards);
    if (differs)
        emit lanesChanged();
    // Retired first, because dropIfUnshown ignores cards off that list; a card an entries list
    // still holds waits for its forgotten signal.
    retired_.append(gone);
    for (LaneCardModel* card : gone)
        dropIfUnshown(card);
}

void StatusAreaModel::dropIfUnshown(LaneCardModel* card)
{
    if (!retired_.contains(card) || featuredEntries_.holds(card) || otherEntries_.holds(card))
        return;
    retired_.removeOne(card);
    // Later, once QML has let go of it.
    card->deleteLater();
}
