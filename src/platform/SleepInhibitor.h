#pragma once

#include <QString>
#include <memory>

// Keeps the machine from idle sleep while a token is held.
class SleepInhibitor {
public:
    class Token {
    public:
        virtual ~Token() = default;
    };

    virtual ~SleepInhibitor() = default;
    virtual std::unique_ptr<Token> begin(const QString& reason) = 0;

    // The process-wide inhibitor: login1 on the system bus, or a no-op where it is absent.
    static SleepInhibitor& shared();
    // Tests put a recording inhibitor in place; null restores the default.
    static void setSharedForTesting(SleepInhibitor* inhibitor);
};

// Asks systemd-logind for an "idle" inhibitor lock over D-Bus and holds its file descriptor.
class LogindSleepInhibitor : public SleepInhibitor {
public:
    std::unique_ptr<Token> begin(const QString& reason) override;
};
