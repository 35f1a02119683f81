/*
 * A list model of entries for QML, each giving a kind, a lane id and a card. setEntries turns the
 * current rows into the wanted ones through single-row removals, insertions and moves, never a
 * reset, so views can animate each change.
 */
#include "StatusEntries.h"

#include "LaneCardModel.h"

#include <QHash>

StatusEntries::StatusEntries(QObject* parent)
    : QAbstractListModel(parent)
{
}

int StatusEntries::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : int(entries_.size()); }

QVariant StatusEntries::data(const QModelIndex& index, int role) const
{
    // Rows past the end give an empty value.
    if (!index.isValid() || index.row() >= entries_.size())
        return {};
    const Entry& entry = entries_.at(index.row());
    switch (role) {
    case KindRole: return entry.kind;
    case LaneIdRole: return entry.laneId;
    case CardRole: return QVariant::fromValue(static_cast<LaneCardModel*>(entry.card));
    default: return {};
    }
}

QHash<int, QByteArray> StatusEntries::roleNames() const
{
    return { { KindRole, "kind" }, { LaneIdRole, "laneId" }, { CardRole, "card" } };
}

void StatusEntries::setEntries(const QList<Entry>& wanted)
{
    // A lane listed again under the same id has a new card: its old entry goes.
    QHash<QString, LaneCardModel*> wantedCards;
    for (const Entry& entry : wanted)
        wantedCards.insert(entry.key(), entry.card);
    // Back to front, so a removal never shifts a row still to be visited.
    for (int row = int(entries_.size()) - 1; row >= 0; --row) {
        const Entry& entry = entries_.at(row);
        const auto found = wantedCards.constFind(entry.key());
        if (found == wantedCards.constEnd() || *found != entry.card) {
            beginRemoveRows({}, row, row);
            entries_.removeAt(row);
            endRemoveRows();
        }
    }
    // Every remaining entry is wanted; each wanted key is searched for from its target row on,
    // then inserted there if missing or moved up. Example: current [B, A] and wanted [A, B]: row 0
    // finds A at 1 and moves it to 0, and row 1 finds B already in place.
    for (int row = 0; row < wanted.size(); ++row) {
        const QString key = wanted.at(row).key();
        int at = row;
        while (at < entries_.size() && entries_.at(at).key() != key)
            ++at;
        if (at == entries_.size()) {
            beginInsertRows({}, row, row);
            entries_.insert(row, wanted.at(row));
            endInsertRows();
        } else if (at != row) {
            beginMoveRows({}, at, at, {}, row);
            entries_.move(at, row);
            endMoveRows();
        }
    }
}
