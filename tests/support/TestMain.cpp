#include "platform/Telemetry.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <gtest/gtest.h>

#include <memory>

// A test binary that draws (the window's tests) defines this to make a GUI application; the
// others get a plain QCoreApplication.
__attribute__((weak)) std::unique_ptr<QCoreApplication> makeTestApplication(int& argc, char** argv);
// Linked only into the binaries that run background jobs.
__attribute__((weak)) bool waitForBackgroundWork(QDeadlineTimer deadline);

// Every test binary gets a Qt application so queued deliveries and timers work.
int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    std::unique_ptr<QCoreApplication> app = makeTestApplication ? makeTestApplication(argc, argv)
                                                                 : std::make_unique<QCoreApplication>(argc, argv);
    Telemetry::setUnderTestFramework(true);
    const int status = RUN_ALL_TESTS();
    // A job a test left running must not meet the statics that exit destroys.
    if (waitForBackgroundWork)
        waitForBackgroundWork(QDeadlineTimer(QDeadlineTimer::Forever));
    return status;
}
