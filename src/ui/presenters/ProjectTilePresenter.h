#pragma once

#include "services/copy/ImportPhase.h"

#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

// Every rule and text of the home screen's tiles: sizes scaled by the tile's side, the look by
// state, the subtitle and badge, the tooltip and what a click does.
namespace ProjectTilePresenter {

// The accent of a project without a colour of its own.
inline const QString kDefaultAccentHex = QStringLiteral("FF4FA3");
QString accentHex(const QString& projectAccentHex);

// A working phase: scanning, copying or verifying.
bool isWorkingPhase(ImportPhase::Kind kind);

struct Metrics {
    double radius = 0;
    double padding = 0;
    double spacing = 0;
    double nameFont = 0;
    double subtitleFont = 0;
    double badgeFont = 0;
    double badgeDot = 0;
    double settingsPadding = 0;
    double progressWidth = 0;
    double progressTopPadding = 0;
    bool operator==(const Metrics&) const = default;
};
Metrics metrics(double side);
// The name: at most three lines, broken between words; it shrinks to half its size before a
// word would be broken. The largest whole pixel size from `full` down to half of it at which
// `fits` (the name laid out at that size breaks only between words, within the lines) holds;
// half size when none does.
inline constexpr int kNameMaxLines = 3;
int nameFontSize(double full, const std::function<bool(int pixelSize)>& fits);
// The badge is drawn only on an armed tile wider than 150.
bool showsBadge(bool armed, double side);

struct AddTileMetrics {
    double radius = 0;
    double plusSize = 0;
    bool showsLabel = false;
};
AddTileMetrics addTileMetrics(double side);
inline const QString kAddTileLabel = QStringLiteral("New project");

// The look of a tile; colours are the accent or white at the given opacities.
struct Style {
    bool gradientFill = false; // accent to accent at 0.72; else the translucent card fill
    double washOpacity = 0;
    double highlightOpacity = 0;
    bool whiteBorder = false; // else the accent
    double borderOpacity = 0;
    double borderWidth = 0;
    double shadowOpacity = 0;
    double shadowRadius = 0;
    double scale = 1;
    bool operator==(const Style&) const = default;
};
Style style(bool armed, bool hovering);

// What the tile needs to know of the controller and the engines.
struct Input {
    QString destinationPath;
    bool armed = false;
    ImportPhase::Kind mainPhase = ImportPhase::Kind::idle;
    bool mainCascading = false;
    double mainFraction = 0;
    int mainProcessedFiles = 0;
    int mainTotalFiles = 0;
    // The first lane importing into the tile's project whose engine works, if any.
    std::optional<ImportPhase::Kind> activeLanePhase;
    bool activeLaneCascading = false;
    double activeLaneFraction = 0;
    bool lanesPresent = false;
    // The last folder measurement; none before the first.
    std::optional<qint64> measuredBytes;
    std::optional<qint64> measuredFiles;
    // Refreshed in the background with the measurement; never looked up while drawing. None
    // until the first answer: the tile then says nothing about the connection.
    std::optional<bool> destinationExists;
};

struct View {
    bool isWorking = false;
    QString subtitle;
    QString badge; // upper case; empty without a badge
    QString tooltip;
    double fraction = 0;
    bool operator==(const View&) const = default;
};
View present(const Input& input);

QString subtitle(const Input& input, bool isWorking);
QString phaseBadgeLabel(ImportPhase::Kind kind, bool isCascading);

enum class Click { cancelImport, disarm, arm };
Click click(bool isWorking, bool armed, bool lanesPresent);

// Context menu and the hover button.
inline const QString kOpenProject = QStringLiteral("Open project");
inline const QString kShowInFileManager = QStringLiteral("Show in File Manager");
inline const QString kDelete = QStringLiteral("Delete");
inline const QString kOpenTheProjectTooltip = QStringLiteral("Open the project");

// The confirmation before a project and its history are deleted (the same as the detail screen's).
QString deleteConfirmationTitle(const QString& projectName);
QString deleteConfirmationMessage(const QString& destinationPath);
inline const QString kDeleteCancel = QStringLiteral("Cancel");

// The position of the armed project among the listed ones; none when it is not listed.
std::optional<int> largeIndex(const QStringList& projectIds, const std::optional<QString>& armedProjectId);

} // namespace ProjectTilePresenter
