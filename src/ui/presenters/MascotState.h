#pragma once

#include "services/copy/ImportPhase.h"

#include <QString>
#include <optional>

// The mascot's mood. `welcome` is only ever chosen by a caller; the others follow an engine phase.
enum class MascotState { welcome, idle, listening, awaitingInput, scanning, workingOnFile, completed, failed };

namespace MascotStates {
MascotState fromPhase(ImportPhase::Kind phase);
// The case's name as QML writes it ("workingOnFile"); fromName reverses it.
QString name(MascotState state);
std::optional<MascotState> fromName(const QString& name);
} // namespace MascotStates
