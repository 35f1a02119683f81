/*
 * Makes pure choices for the main window: the screen to show, its tint and which import question
 * is on screen.
 */
#include "RootViewPresenter.h"

#include "ProjectTilePresenter.h"

namespace RootViewPresenter {

Screen screen(bool isShowingSettings, const std::optional<QString>& routedProjectId, const QStringList& listedProjectIds)
{
    if (isShowingSettings)
        return Screen::settings;
    // Settings wins over any route, and a route to an unlisted project gives missingProject.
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

Question presentedQuestion(Question current, bool inputOpen, bool duplicateOpen)
{
    // A question already shown stays while it is still open; only when it is not does input take
    // priority over duplicate.
    if ((current == Question::input && inputOpen) || (current == Question::duplicate && duplicateOpen))
        return current;
    if (inputOpen)
        return Question::input;
    return duplicateOpen ? Question::duplicate : Question::none;
}

} // namespace RootViewPresenter
