#pragma once

#include <QString>
#include <functional>

class QWidget;

// Runs `call`, which returns once the modal dialogs it opens are closed, while `step` looks at the
// shown modal dialog (null when none is up) every 20 ms, as a user does. `step` keeps `awaited`
// saying what it waits for. Should `call` still be running after `limitMs`, every modal dialog is
// closed, and again on each later poll until `call` returns: no test hangs on a dialog it drives.
// Empty when `call` returned in time; otherwise what was awaited, as a failure message.
QString driveModal(const std::function<void()>& call, const std::function<void(QWidget* modal, QString& awaited)>& step,
                   int limitMs = 60000);
