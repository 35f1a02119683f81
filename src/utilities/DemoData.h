#pragma once

#include <QSet>
#include <QString>

// Built-in demo content.
namespace DemoData {
// The demo cards whose simulated import has no failed file and whose simulated ejection succeeds.
const QSet<QString>& cleanCopyDeviceIDs();
} // namespace DemoData
