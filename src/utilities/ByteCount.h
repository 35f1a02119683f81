#pragma once

#include <QString>
#include <QtGlobal>

// Byte counts in en_US file style (decimal multiples), whatever the user's locale:
// "Zero kB", "1 byte", "999 bytes", "12 kB", "1.2 MB", "1.23 GB".
QString formattedByteCount(qint64 bytes);
