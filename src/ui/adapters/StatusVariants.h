#pragma once

#include "ui/presenters/BannerPresenter.h"
#include "ui/presenters/MetricsRowPresenter.h"
#include "ui/presenters/StatusChip.h"

#include <QVariantList>
#include <QVariantMap>

// The status presenters' views as the maps QML reads.
namespace StatusVariants {

// { symbol, text, color, tooltip }
QVariantMap chip(const StatusChip& chip);
// { leading: [chip], byteLabel: text ("" for none), trailing: [chip] }
QVariantMap metrics(const MetricsRowPresenter::Row& row);
// { sealSymbol, sealColor, headline, summary, hasEjection, ejectionSymbol, ejectionText,
//   ejectionColor, ejectionTooltip, showsCancel, cancelTooltip }
QVariantMap banner(const BannerPresenter::View& view);

} // namespace StatusVariants
