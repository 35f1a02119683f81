#pragma once

#include "MascotState.h"
#include "StatusChip.h"

#include "services/copy/ImportProgress.h"

#include <QColor>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

// Every rule and text of the main engine's status strip: the three texts, the accent, the
// badge, the ejection chip, the buttons and what the card shows.
namespace StatusStripPresenter {

struct Input {
    ImportProgress progress;
    bool isCascadePaused = false;
    // The armed project's name and accent text; none when nothing is armed.
    std::optional<QString> armedProjectName;
    QString armedAccentHex;
    // The labels of the open input request; none without a request.
    std::optional<QStringList> inputLabels;
    std::optional<QString> elsewhereProjectName;
    // Every device the monitor lists, the cards that lanes import included.
    int connectedDevices = 0;
    bool hasResumableDevice = false;
};

enum class Action { resumeCascade, pause, resumeDevice, stopListening };

struct Button {
    QString text;
    QString role; // the glass button's look: "secondary" for every action here
    Action action;
    // Its press ends what the user set going, and the same place offers no way back: the
    // keyboard's focus handed on by another control never lands on it.
    bool weighty = false;

    bool operator==(const Button&) const = default;
};

struct View {
    QString eyebrow; // upper case, as drawn
    QString headline;
    // The headline is a sentence to be read whole (an error, which names the project), so it
    // wraps instead of losing its middle.
    bool headlineWraps = false;
    QString detail;
    QColor accent;
    QString badgeSymbol;
    MascotState mascot = MascotState::idle;
    bool isWorking = false;
    std::optional<QString> percent;
    bool showsProgress = false;
    double fraction = 0;
    double borderOpacity = 0.15;
    std::optional<StatusChip> ejectionChip;
    // The countdown may be shown (it still needs an arm deadline within reach).
    bool allowsCountdown = false;
    QList<Button> buttons;
    bool showsBanner = false;
};

inline const QString kDefaultAccentHex = QStringLiteral("FF4FA3");

bool isWorking(ImportPhase::Kind kind);
QString eyebrow(const Input& input); // as written; drawn upper case
QString headline(const Input& input);
QString detail(const Input& input);
QColor accent(const Input& input);
QString badgeSymbolName(const ImportProgress& progress);
QString phaseSymbolName(ImportPhase::Kind kind);
std::optional<StatusChip> ejectionChip(const ImportProgress& progress);
QList<Button> buttons(const Input& input);
// Pause marks the copy as paused only while it copies to the secondary destinations; it always
// cancels the running task afterwards.
bool pauseMarksCascadePaused(const ImportProgress& progress);
View present(const Input& input);

} // namespace StatusStripPresenter
