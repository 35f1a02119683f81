#pragma once

#include "support/TestWait.h"

#include "viewmodels/ProjectManager.h"

#include <gtest/gtest.h>

// The controller reads the store on a worker and publishes later: these ask for a read and turn
// the main loop until its value is published, as the window would.

inline void loadProjects(ProjectManager& manager)
{
    bool landed = false;
    manager.loadProjects([&] { landed = true; });
    EXPECT_TRUE(waitUntil([&] { return landed; })) << "the project list never landed";
}

inline void reloadFiles(ProjectManager& manager)
{
    bool landed = false;
    manager.reloadFiles([&] { landed = true; });
    EXPECT_TRUE(waitUntil([&] { return landed; })) << "the recent files never landed";
}
