#pragma once

#include <QAbstractListModel>
#include <QList>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

class LaneCardModel;

// The status area's entries for a list laid out from the bottom up: the small lane cards (last
// lane first), the main strip, then the featured lane's big card. Each entry keeps its identity
// (its kind and lane id) across changes, which arrive as row insertions, removals and moves, so
// that a view can animate exactly what came, went or moved.
// Roles: kind ("lane", "strip", "featured"), laneId, card (LaneCardModel, null for the strip).
class StatusEntries : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the status area")

public:
    struct Entry {
        QString kind;
        QString laneId;
        QPointer<LaneCardModel> card;

        QString key() const { return kind + u'/' + laneId; }
    };

    explicit StatusEntries(QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    // Brings the rows to `wanted` by removing, moving and inserting rows.
    void setEntries(const QList<Entry>& wanted);

private:
    enum Role { KindRole = Qt::UserRole + 1, LaneIdRole, CardRole };

    QList<Entry> entries_;
};
