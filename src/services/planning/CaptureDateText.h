#pragma once

#include <QDateTime>
#include <QString>
#include <optional>

// The two date forms cameras write into metadata.
namespace CaptureDateText {

// ISO 8601 internet date and time: "2024-03-07T14:05:09" with an optional fraction of 1 to 9
// digits and a required zone ("Z" or "+09:00"). Absent for any other form.
std::optional<QDateTime> fromInternetText(const QString& text);

// Exif "2024:03:07 14:05:09", read in the local time zone. Absent for any other form.
std::optional<QDateTime> fromExifText(const QString& text);

} // namespace CaptureDateText
