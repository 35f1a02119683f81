#pragma once

#include <QDateTime>
#include <QString>

// Zero-padded local date and time parts that path templates use.
struct DateParts {
    QString year;      // at least four digits
    QString yearShort; // two digits
    QString month;
    QString day;
    QString hour;      // 00..23
    QString minute;
};

DateParts pathComponentsCalendar(const QDateTime& date);
