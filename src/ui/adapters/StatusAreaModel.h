#pragma once

#include "LaneCardEntries.h"
#include "LaneCardModel.h"
#include "StatusStripModel.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QtQml/qqmlregistration.h>

class ProjectManager;

// The home screen's status area: the main strip (full, or compact under the featured lane's big
// card, or absent while that lane copies to its secondary destinations) and one card per lane.
class StatusAreaModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the window")
    Q_PROPERTY(StatusStripModel* strip READ strip CONSTANT)
    Q_PROPERTY(LaneCardModel* featuredLane READ featuredLane NOTIFY lanesChanged)
    Q_PROPERTY(bool showsStrip READ showsStrip NOTIFY lanesChanged)
    Q_PROPERTY(bool compactStrip READ compactStrip NOTIFY lanesChanged)
    Q_PROPERTY(QList<QObject*> otherLanes READ otherLanes NOTIFY lanesChanged)
    // The same cards for a view that fades them in and out (leaving ones stay a while).
    Q_PROPERTY(LaneCardEntries* featuredEntries READ featuredEntries CONSTANT)
    Q_PROPERTY(LaneCardEntries* otherEntries READ otherEntries CONSTANT)

public:
    explicit StatusAreaModel(ProjectManager& manager, QObject* parent = nullptr);

    StatusStripModel* strip() { return &strip_; }
    LaneCardModel* featuredLane() const { return featured_; }
    bool showsStrip() const { return showsStrip_; }
    bool compactStrip() const { return featured_ != nullptr; }
    QList<QObject*> otherLanes() const { return others_; }
    LaneCardEntries* featuredEntries() { return &featuredEntries_; }
    LaneCardEntries* otherEntries() { return &otherEntries_; }

signals:
    void lanesChanged();

private:
    void refresh();
    // A retired lane's card goes once no view shows it any more.
    void dropIfUnshown(LaneCardModel* card);

    ProjectManager& manager_;
    StatusStripModel strip_;
    QHash<QString, LaneCardModel*> cards_;
    LaneCardModel* featured_ = nullptr;
    QList<QObject*> others_;
    bool showsStrip_ = true;
    QList<LaneCardModel*> retired_;
    LaneCardEntries featuredEntries_;
    LaneCardEntries otherEntries_;
};
