#pragma once

#include <QtGlobal>

// Qt aborts the process when its platform plugin reaches no display. While a guard lives (around
// the construction of the application object), that end becomes one line on standard error and
// exit status 1; any other fatal start-up message (no such platform plugin, one that cannot be
// loaded) is printed as Qt words it, with the messages that led to it, and also ends with status
// 1. Qt's own messages of the attempt are held back and passed on once it succeeded.
class DisplayGuard {
public:
    DisplayGuard();
    ~DisplayGuard();
    DisplayGuard(const DisplayGuard&) = delete;
    DisplayGuard& operator=(const DisplayGuard&) = delete;

private:
    QtMessageHandler previous_ = nullptr;
};
