#pragma once

#include <QString>
#include <QStringList>
#include <optional>

// The main window's rules: which screen fills it, its tint and the texts of its error alert.
// The liquid of the running import is LiquidLevel::fromProgress of the main engine alone.
namespace RootViewPresenter {

enum class Screen {
    settings,
    projectDetail,
    // The routed project is not listed: nothing is shown and the route goes back home.
    missingProject,
    home,
};
Screen screen(bool isShowingSettings, const std::optional<QString>& routedProjectId, const QStringList& listedProjectIds);

// Colours are six-digit hexadecimal texts read by the theme's colour reader.
inline const QString kAmberShadowHex = QStringLiteral("F0A300");
inline const QString kInkHex = QStringLiteral("140A02");

// The routed project's accent (or the default accent when it has none); else amber shadow.
// routedAccentHex is absent when no listed project is routed.
QString backgroundTintHex(const std::optional<QString>& routedAccentHex);
// The settings screen darkens the window to ink.
QString windowTintHex(bool isShowingSettings, const std::optional<QString>& routedAccentHex);

// The two questions of an import (per-card input, already imported) show one at a time: the one
// on screen stays until it is answered, the other waits; with none on screen the input question
// goes first.
enum class Question {
    none,
    input,
    duplicate,
};
Question presentedQuestion(Question current, bool inputOpen, bool duplicateOpen);

inline const QString kAlertTitle = QStringLiteral("Something went wrong");
inline const QString kAlertButton = QStringLiteral("OK");

// The welcome tour lies over the window while its flag is not set.
inline bool showsWelcome(bool hasSeenWelcomeTour) { return !hasSeenWelcomeTour; }

// The identifier the tile and the detail screen share for the transition between them.
inline QString tileTransitionId(const QString& projectId) { return QStringLiteral("project-tile-") + projectId; }

} // namespace RootViewPresenter
