/*
 * Maps import phases to mascot moods and converts each mood to and from its QML name. One table
 * pairs every enumerator with its name, so `name` and `fromName` search the same list and stay
 * inverse to each other.
 */
#include "MascotState.h"

#include <array>

namespace {

struct Named {
    MascotState state;
    const char16_t* name;
};

constexpr std::array<Named, 8> names = { {
    { MascotState::welcome, u"welcome" },
    { MascotState::idle, u"idle" },
    { MascotState::listening, u"listening" },
    { MascotState::awaitingInput, u"awaitingInput" },
    { MascotState::scanning, u"scanning" },
    { MascotState::workingOnFile, u"workingOnFile" },
    { MascotState::completed, u"completed" },
    { MascotState::failed, u"failed" },
} };

} // namespace

namespace MascotStates {

MascotState fromPhase(ImportPhase::Kind phase)
{
    using K = ImportPhase::Kind;
    // Both waiting phases share one mood, as do copying and verifying. `welcome` is never produced
    // here.
    switch (phase) {
    case K::idle: return MascotState::idle;
    case K::listening: return MascotState::listening;
    case K::awaitingInput:
    case K::awaitingDuplicateElsewhere: return MascotState::awaitingInput;
    case K::scanning: return MascotState::scanning;
    case K::copying:
    case K::verifying: return MascotState::workingOnFile;
    case K::completed: return MascotState::completed;
    case K::failed: return MascotState::failed;
    }
    // Reached only for a kind value outside the listed enumerators.
    return MascotState::idle;
}

QString name(MascotState state)
{
    // A linear search over eight entries. A state missing from the table would give an empty
    // string.
    for (const Named& n : names)
        if (n.state == state)
            return QString::fromUtf16(n.name);
    return {};
}

std::optional<MascotState> fromName(const QString& text)
{
    // The comparison is exact and case-sensitive, so "WorkingOnFile" gives nullopt.
    for (const Named& n : names)
        if (text == QStringView(n.name))
            return n.state;
    return std::nullopt;
}

} // namespace MascotStates
