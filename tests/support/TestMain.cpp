#include "platform/Telemetry.h"

#include <QCoreApplication>
#include <gtest/gtest.h>

// Every test binary gets a Qt application so queued deliveries and timers work.
int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    QCoreApplication app(argc, argv);
    Telemetry::setUnderTestFramework(true);
    return RUN_ALL_TESTS();
}
