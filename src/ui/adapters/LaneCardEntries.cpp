/*
 * Keeps the rows for a lane view that fades cards in and out. setCards marks cards that are no
 * longer listed as leaving and inserts new ones beside their listed neighbours, and forget later
 * removes a leaving row. rowOf matches on both the card and the leaving flag, so a card listed
 * again while its old row is still leaving gets a second row that is not leaving.
 */
#include "LaneCardEntries.h"

LaneCardEntries::LaneCardEntries(QObject* parent)
    : QAbstractListModel(parent)
{
}

int LaneCardEntries::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : int(rows_.size()); }

QVariant LaneCardEntries::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= rows_.size())
        return {};
    const Row& row = rows_.at(index.row());
    switch (role) {
    // The row's QPointer is read as a raw pointer, so a card that has been deleted shows as null.
    case CardRole: return QVariant::fromValue(static_cast<LaneCardModel*>(row.card));
    case LeavingRole: return row.leaving;
    default: return {};
    }
}

QHash<int, QByteArray> LaneCardEntries::roleNames() const { return { { CardRole, "card" }, { LeavingRole, "leaving" } }; }

int LaneCardEntries::rowOf(const LaneCardModel* card, bool leaving) const
{
    for (int row = 0; row < rows_.size(); ++row) {
        if (rows_.at(row).card == card && rows_.at(row).leaving == leaving)
            return row;
    }
    return -1;
}

bool LaneCardEntries::holds(const LaneCardModel* card) const
{
    return rowOf(card, false) >= 0 || rowOf(card, true) >= 0;
}

void LaneCardEntries::setCards(const QList<LaneCardModel*>& cards)
{
    for (int row = 0; row < rows_.size(); ++row) {
        Row& entry = rows_[row];
        // Rows that are already leaving are skipped, so they do not signal again.
        if (!entry.leaving && !cards.contains(entry.card.data())) {
            entry.leaving = true;
            emit dataChanged(index(row), index(row), { LeavingRole });
        }
    }
    // Lanes keep their order while they are listed, so a card already here stays where it is.
    int after = -1;
    for (LaneCardModel* card : cards) {
        // Example: rows [A, B, C] with cards [A, D, C] first mark B as leaving. A is found at row
        // 0; D is then inserted at row 1, giving [A, D, B(leaving), C]; C is found at row 3.
        const int at = rowOf(card, false);
        if (at >= 0) {
            after = at;
            continue;
        }
        // A new first card, with after still -1, goes in at row 0.
        const int row = after + 1;
        beginInsertRows({}, row, row);
        rows_.insert(row, Row { card, false });
        endInsertRows();
        after = row;
    }
}

void LaneCardEntries::forget(LaneCardModel* card)
{
    // On the next turn: a view may say so while it still handles this model's change (an exit
    // that takes no time ends as it starts).
    QMetaObject::invokeMethod(
        this,
        [this, card = QPointer<LaneCardModel>(card)] {
            // The card may have been deleted before this turn; its QPointer is then null and
            // nothing is removed. Only the leaving row goes, never a fresh row for the same card.
            const int row = card ? rowOf(card, true) : -1;
            if (row < 0)
                return;
            beginRemoveRows({}, row, row);
            rows_.removeAt(row);
            endRemoveRows();
            emit forgotten(card);
        },
        Qt::QueuedConnection);
}
