/*
 * Keeps the fixed set of demo card identifiers whose simulation runs cleanly, built once on first
 * call.
 */
#include "DemoData.h"

namespace DemoData {

const QSet<QString>& cleanCopyDeviceIDs()
{
    static const QSet<QString> ids = { QStringLiteral("demo-sd"), QStringLiteral("demo-sd-2"), QStringLiteral("demo-sd-3") };
    return ids;
}

} // namespace DemoData
