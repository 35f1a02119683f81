#pragma once

#include "models/Device.h"
#include "models/Project.h"

#include <QString>

// The one rule that decides whether a mounted volume may be imported into a project:
// the global ignored devices first, then the project's allowed devices when it enforces them.
namespace DeviceGatekeeper {

enum class Verdict { allowed, ignored, notAllowedByProject };

// Reads the ignored list afresh at every call (the in-memory one in demo mode).
Verdict verdict(const Device& device, const Project& project);

// The case name, which callers log as the reason.
QString name(Verdict verdict);

} // namespace DeviceGatekeeper
