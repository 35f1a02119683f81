/*
 * Turns a tile's state into sizes, a look and texts for drawing it. present() folds the main
 * engine and the active lane into one view, and click() maps that view's isWorking, with the armed
 * and lane flags, to an action. No function keeps state.
 */
#include "ProjectTilePresenter.h"
#include "utilities/UserText.h"

#include "utilities/ByteCount.h"

#include <algorithm>
#include <cmath>

namespace ProjectTilePresenter {

QString accentHex(const QString& projectAccentHex)
{
    // An empty text means the project has no colour of its own and gets the default accent.
    return projectAccentHex.isEmpty() ? kDefaultAccentHex : projectAccentHex;
}

bool isWorkingPhase(ImportPhase::Kind kind)
{
    return kind == ImportPhase::Kind::scanning || kind == ImportPhase::Kind::copying || kind == ImportPhase::Kind::verifying;
}

Metrics metrics(double side)
{
    Metrics m;
    // Each size is a share of the side held within bounds: side 200 gives radius 26, padding 20
    // and name font 29, while side 400 stops at 34, 30 and 50.
    m.radius = std::clamp(side * 0.13, 16.0, 34.0);
    m.padding = std::clamp(side * 0.1, 12.0, 30.0);
    m.spacing = side * 0.04;
    m.nameFont = std::clamp(side * 0.145, 15.0, 50.0);
    m.subtitleFont = std::clamp(side * 0.058, 10.0, 17.0);
    m.badgeFont = std::clamp(side * 0.046, 9.0, 13.0);
    m.badgeDot = m.badgeFont * 0.5;
    // This is 60% of the padding, capped at 14: padding 20 gives 12, and padding 30 would give 18
    // but is cut to 14.
    m.settingsPadding = std::min(0.6 * m.padding, 14.0);
    m.progressWidth = side * 0.62;
    m.progressTopPadding = side * 0.02;
    return m;
}

bool showsBadge(bool armed, double side) { return armed && side > 150; }

AddTileMetrics addTileMetrics(double side)
{
    return { std::clamp(side * 0.13, 16.0, 34.0), std::clamp(side * 0.16, 20.0, 40.0), side > 130 };
}

int nameFontSize(double full, const std::function<bool(int pixelSize)>& fits)
{
    // With full 29.6, the sizes 29 down to 16 are tried and 15 is the fallback, which fits never
    // tests; when full is below 2, both ends are 1 and the loop is skipped.
    const int largest = int(std::floor(full));
    const int smallest = std::max(1, int(std::ceil(full / 2)));
    for (int size = largest; size > smallest; --size) {
        if (fits(size))
            return size;
    }
    return smallest;
}

Style style(bool armed, bool hovering)
{
    // On an armed tile, hovering changes only the highlight; an unarmed tile grows to 1.02 on
    // hover and its border brightens from 0.6 to 0.95.
    if (armed)
        return { true, 0, hovering ? 0.3 : 0.2, true, 0.95, 3, 0.65, 30, 1 };
    if (hovering)
        return { false, 0.16, 0.12, false, 0.95, 1.5, 0.38, 16, 1.02 };
    return { false, 0.07, 0.05, false, 0.6, 1.5, 0.22, 16, 1 };
}

QString subtitle(const Input& input, bool isWorking)
{
    // While working, the subtitle shows the main engine's processed and total counts, for example
    // 12 / 40.
    if (isWorking)
        return QString::number(input.mainProcessedFiles) + QStringLiteral(" / ") + QString::number(input.mainTotalFiles);
    // With no measurement or zero files, the subtitle says nothing until the destination's
    // existence is known, then Empty or Not connected.
    if (!input.measuredFiles || *input.measuredFiles < 1) {
        if (!input.destinationExists)
            return {};
        return *input.destinationExists ? QStringLiteral("Empty") : QStringLiteral("Not connected");
    }
    return formattedByteCount(input.measuredBytes.value_or(0)) + QStringLiteral(" · ") + QString::number(*input.measuredFiles)
        + QStringLiteral(" files");
}

QString phaseBadgeLabel(ImportPhase::Kind kind, bool isCascading)
{
    switch (kind) {
    case ImportPhase::Kind::copying:
    case ImportPhase::Kind::verifying:
        return isCascading ? QStringLiteral("Secondary copy") : QStringLiteral("Copying");
    case ImportPhase::Kind::awaitingInput:
    case ImportPhase::Kind::awaitingDuplicateElsewhere:
        return QStringLiteral("Waiting");
    case ImportPhase::Kind::scanning:
        return QStringLiteral("Scanning");
    case ImportPhase::Kind::completed:
        return QStringLiteral("Done");
    case ImportPhase::Kind::failed:
        return QStringLiteral("Error");
    case ImportPhase::Kind::listening:
        return QStringLiteral("Listening");
    case ImportPhase::Kind::idle:
        break;
    }
    return {};
}

View present(const Input& input)
{
    View view;
    const bool mainWorking = isWorkingPhase(input.mainPhase);
    view.isWorking = input.armed && (mainWorking || input.activeLanePhase.has_value());

    // The work shown: the main engine's while it works, else the busy lane's.
    ImportPhase::Kind phase = input.mainPhase;
    bool cascading = input.mainCascading;
    double fraction = input.mainFraction;
    // A lane's phase, cascade flag and fraction replace the main engine's only when the main
    // engine is not working; a fraction of 1.2 shows as 1.
    if (!mainWorking && input.activeLanePhase) {
        phase = *input.activeLanePhase;
        cascading = input.activeLaneCascading;
        fraction = input.activeLaneFraction;
    }
    view.fraction = std::clamp(fraction, 0.0, 1.0);
    view.subtitle = subtitle(input, view.isWorking);
    // An idle phase yields an empty label, so an armed idle tile shows no badge.
    if (input.armed)
        view.badge = phaseBadgeLabel(phase, cascading).toUpper();
    if (view.isWorking)
        view.tooltip = QStringLiteral("Copying — click to stop it");
    else if (input.armed)
        view.tooltip = QStringLiteral("Listening — click to stop");
    else
        view.tooltip = QStringLiteral("Click to start listening");
    return view;
}

Click click(bool isWorking, bool armed, bool lanesPresent)
{
    // When lanes are present, clicking a working tile disarms it instead of cancelling the import.
    if (isWorking)
        return lanesPresent ? Click::disarm : Click::cancelImport;
    return armed ? Click::disarm : Click::arm;
}

QString deleteConfirmationTitle(const QString& projectName)
{
    return QStringLiteral("Delete the project ") + UserText::isolated(projectName) + QStringLiteral("?");
}

QString deleteConfirmationMessage(const QString& destinationPath)
{
    return QStringLiteral("The settings and the import history disappear. ") + QStringLiteral("The files already copied to ")
        + UserText::isolated(destinationPath) + QStringLiteral(" stay on the disk, ")
        + QStringLiteral("but Corvane will no longer know it imported them.");
}

std::optional<int> largeIndex(const QStringList& projectIds, const std::optional<QString>& armedProjectId)
{
    if (!armedProjectId)
        return std::nullopt;
    // When an id is listed twice, the first match counts; -1 means the id is not listed.
    const qsizetype index = projectIds.indexOf(*armedProjectId);
    if (index < 0)
        return std::nullopt;
    return static_cast<int>(index);
}

} // namespace ProjectTilePresenter
