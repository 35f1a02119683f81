#pragma once

#include "StatusChip.h"

#include "services/copy/ImportProgress.h"

#include <QList>
#include <optional>

// The chips that count an import: files, copies, duplicates and errors on the leading side; the
// byte count, the speed and the remaining time after a flexible gap.
namespace MetricsRowPresenter {

struct Row {
    QList<StatusChip> leading;
    std::optional<QString> byteLabel;
    QList<StatusChip> trailing;

    bool operator==(const Row&) const = default;
};

inline const QString kRemainingTooltip = QStringLiteral("Estimated from the speed so far");

Row present(const ImportProgress& progress);

} // namespace MetricsRowPresenter
