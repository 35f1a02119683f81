/*
 * Converts the presenters' status chip, metrics row and banner views into QVariantMaps with fixed
 * keys for QML. Every chip goes through one shared helper, so all chip maps have the same shape.
 */
#include "StatusVariants.h"

namespace StatusVariants {

QVariantMap chip(const StatusChip& c)
{
    return { { "symbol", c.symbol }, { "text", c.text }, { "color", c.color }, { "tooltip", c.tooltip } };
}

QVariantMap metrics(const MetricsRowPresenter::Row& row)
{
    QVariantList leading;
    for (const StatusChip& c : row.leading)
        leading.append(chip(c));
    QVariantList trailing;
    for (const StatusChip& c : row.trailing)
        trailing.append(chip(c));
    // An absent byte label becomes an empty string, so QML never sees an undefined value.
    return { { "leading", leading }, { "byteLabel", row.byteLabel.value_or(QString()) }, { "trailing", trailing } };
}

QVariantMap banner(const BannerPresenter::View& view)
{
    const auto& line = view.ejection;
    // With no ejection line, the ejection keys still exist, with empty text, a transparent colour
    // and showsCancel false; cancelTooltip is always set.
    return {
        { "sealSymbol", view.sealSymbol },
        { "sealColor", view.sealColor },
        { "headline", view.headline },
        { "summary", view.summary },
        { "hasEjection", line.has_value() },
        { "ejectionSymbol", line ? line->symbol : QString() },
        { "ejectionText", line ? line->text : QString() },
        { "ejectionColor", line ? line->color : QColor(Qt::transparent) },
        { "ejectionTooltip", line ? line->tooltip : QString() },
        { "showsCancel", line && line->showsCancel },
        { "cancelTooltip", BannerPresenter::kCancelEjectionTooltip },
    };
}

} // namespace StatusVariants
