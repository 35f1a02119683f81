#pragma once

#include <QSet>
#include <QString>

// Destination paths claimed by copies in flight. One book is shared by every engine of a
// window, so two cards never choose the same name. Main thread only.
class DestinationReservationBook {
public:
    QSet<QString> reserved;
};
