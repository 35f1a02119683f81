#pragma once

#include "support/TestWait.h"

#include "models/Project.h"
#include "viewmodels/ProjectManager.h"

#include <gtest/gtest.h>
#include <optional>

// The controller's saves land later, from its write line: these hand a project over and turn
// the main loop until the answer is there, as the window would.

// The project as saved, or none when the store refused it.
inline std::optional<Project> createProject(ProjectManager& manager, const Project& project)
{
    std::optional<std::optional<Project>> answer;
    manager.create(project, [&](std::optional<Project> saved) { answer = std::move(saved); });
    EXPECT_TRUE(waitUntil([&] { return answer.has_value(); })) << "the save never landed";
    return answer.value_or(std::nullopt);
}

// Whether the edited project was stored.
inline bool updateProject(ProjectManager& manager, const Project& project)
{
    std::optional<bool> answer;
    manager.update(project, [&](bool stored) { answer = stored; });
    EXPECT_TRUE(waitUntil([&] { return answer.has_value(); })) << "the save never landed";
    return answer.value_or(false);
}
