/*
 * A relaunch is allowed when there is no controller; otherwise only when neither the main engine
 * nor any lane engine is busy.
 */
#include "RelaunchVeto.h"

namespace RelaunchVeto {

bool allowsRelaunch(const Input& input)
{
    if (!input.hasController)
        return true;
    if (input.mainEngineBusy)
        return false;
    return !input.laneEnginesBusy.contains(true);
}

} // namespace RelaunchVeto
