/*
 * Turns a refused ejection's reason into a sentence for the banner's tooltip. Pending and done
 * statuses get none.
 */
#include "EjectionDetail.h"

std::optional<QString> ejectionDetail(const EjectionStatus& status)
{
    // Only refusals carry a meaningful reason, so other kinds return before the reason is read.
    if (status.kind != EjectionStatus::Kind::refused)
        return std::nullopt;
    switch (status.reason) {
    case EjectionFailureReason::stillInUse:
        return QStringLiteral("Another app — the file manager or search indexing, most often — still has it open. "
                              "Corvane will keep retrying on its own for a bit.");
    case EjectionFailureReason::volumeNotFound:
        return QStringLiteral("The volume was already gone by the time the eject ran.");
    case EjectionFailureReason::volumeInternal:
        return QStringLiteral("This is an internal disk: Corvane never ejects those.");
    case EjectionFailureReason::monitoringInactive:
        return QStringLiteral("Device monitoring wasn't active when the eject was requested.");
    case EjectionFailureReason::cancelledByUser:
        return QStringLiteral("You stopped waiting for the eject.");
    }
    // Reached only when the reason holds a value outside the listed enumerators.
    return std::nullopt;
}
