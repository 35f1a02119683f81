#pragma once

#include "MascotState.h"

#include "services/copy/ImportProgress.h"

#include <QString>
#include <optional>

// Every rule and text of a parallel lane's card, from its engine's progress and pause flag.
namespace LaneCardPresenter {

struct Input {
    ImportProgress progress;
    bool isCascadePaused = false;
};

enum class Control { none, resume, pause };

struct View {
    QString eyebrow; // upper case, as drawn (big card only)
    QString headline;
    // The headline is a sentence to be read whole (an error, which names the project), so it
    // wraps instead of losing its middle.
    bool headlineWraps = false;
    QString detail;
    QString badgeSymbol;
    MascotState mascot = MascotState::idle;
    bool isWorking = false;
    Control control = Control::none;
    std::optional<QString> percent; // with the Pause button
    bool showsProgress = false;
    double fraction = 0;
    double borderOpacity = 0.15;
    bool showsBanner = false;
};

inline const QString kResume = QStringLiteral("Resume");
inline const QString kPause = QStringLiteral("Pause");

QString eyebrow(const Input& input); // as written
QString headline(const Input& input);
QString detail(const Input& input);
QString badgeSymbolName(const Input& input);
View present(const Input& input);

} // namespace LaneCardPresenter
