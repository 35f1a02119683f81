#include "RootViewPresenter.h"

#include "ProjectTilePresenter.h"

namespace RootViewPresenter {

Screen screen(bool isShowingSettings, const std::optional<QString>& routedProjectId, const QStringList& listedProjectIds)
{
    if (isShowingSettings)
        return Screen::settings;
    if (routedProjectId)
        return listedProjectIds.contains(*routedProjectId) ? Screen::projectDetail : Screen::missingProject;
    return Screen::home;
}

QString backgroundTintHex(const std::optional<QString>& routedAccentHex)
{
    return routedAccentHex ? ProjectTilePresenter::accentHex(*routedAccentHex) : kAmberShadowHex;
}

QString windowTintHex(bool isShowingSettings, const std::optional<QString>& routedAccentHex)
{
    return isShowingSettings ? kInkHex : backgroundTintHex(routedAccentHex);
}

} // namespace RootViewPresenter
