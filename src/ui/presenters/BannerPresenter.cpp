/*
 * Builds the banner shown after an import from its ImportProgress. present() picks the seal icon
 * and colour from the failure count, then combines headline(), summary() and an optional ejection
 * line. ejectionLine() maps the ejection kind, and for refusals the reason, to an icon, text and
 * colour. It then adds the ejectionDetail() explanation as the tooltip.
 */
#include "BannerPresenter.h"

#include "EjectionDetail.h"
#include "ThemePalette.h"

#include "utilities/ByteCount.h"

#include <QStringList>

namespace BannerPresenter {

QString headline(const ImportProgress& p)
{
    // Failures are checked first, so a run with failures reports them even when nothing was
    // copied.
    if (p.failedFiles != 0)
        return QStringLiteral("Import finished, but ") + QString::number(p.failedFiles) + QStringLiteral(" files didn't make it");
    // No failures and no copies: every file was skipped as already present.
    if (p.copiedFiles < 1)
        return QStringLiteral("Everything was already archived");
    return QStringLiteral("All files were copied and verified");
}

QString summary(const ImportProgress& p)
{
    // With nothing copied, only the skipped count is shown.
    if (p.copiedFiles < 1)
        return QString::number(p.skippedFiles) + QStringLiteral(" files were already imported into this project");
    QStringList parts { QString::number(p.copiedFiles) + QStringLiteral(" files") };
    // The byte size is omitted when it is zero. For example, 3 copied, 0 bytes and 1 skipped gives
    // "3 files · SHA-256 checksum … · 1 duplicates skipped".
    if (p.copiedBytes > 0)
        parts.append(formattedByteCount(p.copiedBytes));
    parts.append(QStringLiteral("SHA-256 checksum compared with the original, one by one"));
    if (p.skippedFiles > 0)
        parts.append(QString::number(p.skippedFiles) + QStringLiteral(" duplicates skipped"));
    return parts.join(QStringLiteral(" · "));
}

std::optional<EjectionLine> ejectionLine(const std::optional<EjectionStatus>& ejection, bool canCancel)
{
    if (!ejection)
        return std::nullopt;
    EjectionLine line;
    switch (ejection->kind) {
    case EjectionStatus::Kind::pending:
        // Pending is the only state that can offer the cancel button, and only when the caller
        // provided a cancel action.
        line = { QStringLiteral("eject"), QStringLiteral("Ejecting, wait before pulling it out…"), ThemePalette::textTertiary(), {}, canCancel };
        break;
    case EjectionStatus::Kind::done:
        line = { QStringLiteral("eject.fill"), QStringLiteral("The card has been ejected: you can remove it."), ThemePalette::success(), {}, false };
        break;
    case EjectionStatus::Kind::refused:
        // A refusal caused by the user's cancel reads as neutral, while any other refusal is a
        // warning.
        if (ejection->reason == EjectionFailureReason::cancelledByUser)
            line = { QStringLiteral("xmark.circle"),
                     QStringLiteral("Ejection cancelled: the card is still connected, whenever you're ready to remove it."),
                     ThemePalette::textTertiary(), {}, false };
        else
            line = { QStringLiteral("exclamationmark.triangle.fill"),
                     QStringLiteral("The system wouldn't unmount the volume: eject it from the file manager before pulling it out."),
                     ThemePalette::warning(), {}, false };
        break;
    }
    // The tooltip is filled after the switch for every kind; pending and done get no detail, so
    // their tooltip stays empty.
    line.tooltip = ejectionDetail(*ejection).value_or(QString());
    return line;
}

View present(const ImportProgress& p, bool canCancel)
{
    // A single failed file turns the seal into the warning triangle.
    const bool failed = p.failedFiles != 0;
    return { failed ? QStringLiteral("exclamationmark.triangle.fill") : QStringLiteral("checkmark.seal.fill"),
             failed ? ThemePalette::warning() : ThemePalette::success(), headline(p), summary(p),
             ejectionLine(p.ejection, canCancel) };
}

} // namespace BannerPresenter
