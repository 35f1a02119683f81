#pragma once

#include "services/copy/ImportProgress.h"

#include <QColor>
#include <QString>
#include <optional>

// The banner that closes a finished import: the seal, the verdict, the verification summary and
// the card's ejection.
namespace BannerPresenter {

struct EjectionLine {
    QString symbol;
    QString text;
    QColor color;
    QString tooltip; // empty when the status has no explanation
    bool showsCancel = false;

    bool operator==(const EjectionLine&) const = default;
};

struct View {
    QString sealSymbol;
    QColor sealColor;
    QString headline;
    QString summary;
    std::optional<EjectionLine> ejection;

    bool operator==(const View&) const = default;
};

inline const QString kCancelEjectionTooltip = QStringLiteral("Stop waiting for the eject — the card stays connected");

QString headline(const ImportProgress& progress);
QString summary(const ImportProgress& progress);
// `canCancel`: the banner was given a cancel-ejection action.
std::optional<EjectionLine> ejectionLine(const std::optional<EjectionStatus>& ejection, bool canCancel);
View present(const ImportProgress& progress, bool canCancel);

} // namespace BannerPresenter
