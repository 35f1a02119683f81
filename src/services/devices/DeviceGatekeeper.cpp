/*
 * Decides whether a device may be imported into a project, first from the global ignored list and
 * then from the project's allowed list when the project enforces it, and turns each verdict into
 * text.
 */
#include "DeviceGatekeeper.h"

#include "models/AppConfig.h"

namespace DeviceGatekeeper {

Verdict verdict(const Device& device, const Project& project)
{
    // An ignored device stays ignored even when the project lists it as allowed.
    if (DeviceRefs::contains(AppConfig::ignoredDevices(), device))
        return Verdict::ignored;
    if (!project.enforcesDeviceWhitelist)
        return Verdict::allowed;
    return DeviceRefs::contains(project.allowedDevices, device) ? Verdict::allowed : Verdict::notAllowedByProject;
}

QString name(Verdict verdict)
{
    switch (verdict) {
    case Verdict::allowed: return QStringLiteral("allowed");
    case Verdict::ignored: return QStringLiteral("ignored");
    case Verdict::notAllowedByProject: return QStringLiteral("notAllowedByProject");
    }
    return QStringLiteral("allowed");
}

} // namespace DeviceGatekeeper
