#pragma once

#include <QString>
#include <optional>

// What the main window shows: home, or one project.
struct AppRoute {
    std::optional<QString> projectId;

    static AppRoute home() { return {}; }
    static AppRoute project(const QString& id) { return { id }; }
    bool isHome() const { return !projectId.has_value(); }
    bool operator==(const AppRoute&) const = default;
};
