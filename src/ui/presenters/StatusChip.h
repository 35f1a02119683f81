#pragma once

#include <QColor>
#include <QString>

// A capsule with a symbol and a short text, as the status views draw them.
struct StatusChip {
    QString symbol;
    QString text;
    QColor color;
    QString tooltip; // empty: none

    bool operator==(const StatusChip&) const = default;
};
