#pragma once

#include <QDateTime>
#include <QString>
#include <optional>

// Store dates: UTC text "yyyy-MM-dd HH:mm:ss.SSS".
QString storeDateText(const QDateTime& date);
// Reads store date text (a bare number counts as seconds since 1970); absent when unreadable.
std::optional<QDateTime> dateFromStoreText(const QString& text);
// True for the dates the store text can hold and read back: years 1 to 9999 in UTC.
bool isStorableDate(const QDateTime& date);
// Seconds since 1970 as a store date; absent when not finite or not storable.
std::optional<QDateTime> dateFromStoreSeconds(double seconds);
std::optional<QDateTime> dateFromStoreSeconds(qint64 seconds);

// ISO 8601 in UTC with whole seconds, "2024-03-05T08:07:00Z".
QString isoDateText(const QDateTime& date);
// Reads ISO 8601 with an optional fraction of 1 to 9 digits and a zone (Z or +hh:mm / +hhmm);
// without a zone the text is read as UTC. Absent when unreadable.
std::optional<QDateTime> dateFromIsoText(const QString& text);

// The current time, with millisecond precision.
QDateTime nowUtc();
