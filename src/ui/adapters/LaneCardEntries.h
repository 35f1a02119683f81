#pragma once

#include "LaneCardModel.h"

#include <QAbstractListModel>
#include <QList>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

// A list of lane cards for a view that fades them in and out: a card taken off the list stays
// as a leaving row, where it stood, until the view says its exit is over (`forget`), so that
// the cards around it keep their place while it goes. Rows are keyed by card, not by lane id:
// a lane listed again under its old id comes with a new card, beside the old one still leaving.
// Roles: card (LaneCardModel), leaving (bool).
class LaneCardEntries : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the status area")

public:
    explicit LaneCardEntries(QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    // Brings the rows that are not leaving to `cards`, in that order: cards not there any more
    // start leaving, new ones are inserted after the row of the card listed before them.
    void setCards(const QList<LaneCardModel*>& cards);
    // Whether the card has a row, leaving or not.
    bool holds(const LaneCardModel* card) const;

    // The view is done showing the card's exit: its row goes (on the next turn of the loop).
    Q_INVOKABLE void forget(LaneCardModel* card);

signals:
    // A leaving row went; the card may be shown nowhere any more.
    void forgotten(LaneCardModel* card);

private:
    enum Role { CardRole = Qt::UserRole + 1, LeavingRole };
    struct Row {
        QPointer<LaneCardModel> card;
        bool leaving = false;
    };

    int rowOf(const LaneCardModel* card, bool leaving) const;

    QList<Row> rows_;
};
