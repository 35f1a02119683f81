#pragma once

#include <QList>

// Whether an installed update may relaunch the program: never while an import or a resumed copy
// to additional destinations runs on the main engine or on any parallel lane.
namespace RelaunchVeto {

struct Input {
    bool hasController = false; // the window has appeared and the controller lives
    bool mainEngineBusy = false;
    QList<bool> laneEnginesBusy;
};

bool allowsRelaunch(const Input& input);

} // namespace RelaunchVeto
