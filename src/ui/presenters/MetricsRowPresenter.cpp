/*
 * Builds the metrics row from import progress. Leading chips hold the processed-of-total counter
 * and the non-zero outcome counts, and trailing chips hold the speed and the remaining time. Chips
 * are appended in display order, so reordering the calls reorders the row.
 */
#include "MetricsRowPresenter.h"

#include "ProjectTilePresenter.h"
#include "ThemePalette.h"

#include "services/copy/RemainingTime.h"

namespace MetricsRowPresenter {

Row present(const ImportProgress& p)
{
    Row row;
    // The processed / total counter is always shown, even at 0 / 0.
    row.leading.append({ QStringLiteral("photo.stack"),
                         QString::number(p.processedFiles) + QStringLiteral(" / ") + QString::number(p.totalFiles),
                         ThemePalette::textSecondary(), {} });
    // Outcome chips appear only from a count of one, so a clean run shows no errors chip.
    if (p.copiedFiles >= 1)
        row.leading.append({ QStringLiteral("checkmark.circle"), QString::number(p.copiedFiles) + QStringLiteral(" copied"),
                             ThemePalette::success(), {} });
    if (p.skippedFiles >= 1)
        row.leading.append({ QStringLiteral("doc.on.doc"), QString::number(p.skippedFiles) + QStringLiteral(" duplicates"),
                             ThemePalette::textSecondary(), {} });
    if (p.failedFiles >= 1)
        row.leading.append({ QStringLiteral("exclamationmark.triangle.fill"),
                             QString::number(p.failedFiles) + QStringLiteral(" errors"), ThemePalette::danger(), {} });
    row.byteLabel = p.byteLabel();
    if (const auto speed = p.speedLabel())
        row.trailing.append({ QStringLiteral("speedometer"), *speed, ThemePalette::textSecondary(), {} });
    // The remaining time needs both an estimate and a phase the tile presenter counts as working,
    // so a stale estimate never shows once the import stops.
    if (p.remainingSeconds && ProjectTilePresenter::isWorkingPhase(p.phase.kind))
        row.trailing.append({ QStringLiteral("hourglass"), RemainingTime::formatted(*p.remainingSeconds),
                              ThemePalette::warning(), kRemainingTooltip });
    return row;
}

} // namespace MetricsRowPresenter
