#pragma once

#include "support/TempDir.h"

#include "models/AppConfig.h"
#include "services/engine/AsyncSupport.h"
#include "platform/FakeDiskSession.h"
#include "platform/Log.h"
#include "platform/SettingsStore.h"
#include "services/devices/DeviceMonitor.h"
#include "services/store/DatabaseService.h"
#include "viewmodels/ProjectManager.h"

#include <gtest/gtest.h>
#include <memory>

// A real controller on a temporary SQLite file and settings file, with a device monitor whose
// disk session watches nothing (or the mount table, for a fixture that asks), started outside
// demo mode (or in it, for a fixture that asks).
class ControllerFixture : public ::testing::Test {
protected:
    virtual bool demoMode() const { return false; }

    void SetUp() override
    {
        SettingsStore::setFilePathOverride(dir.filePath("settings.json"));
        AppConfig::overrideDemoModeForTesting(demoMode());
        previousHandler = Log::setHandler([](const LogEvent&) {});
        database = std::make_unique<DatabaseService>(dir.filePath("db/corvane.sqlite"));
        manager = makeManager();
        manager->start();
    }

    // The controller's device monitor: its disk session watches nothing, unless a fixture
    // watches the machine's own mount table.
    virtual std::unique_ptr<DeviceMonitor> makeMonitor()
    {
        return std::make_unique<DeviceMonitor>([this] {
            auto made = std::make_unique<FakeDiskSession>();
            session = made.get();
            return made;
        });
    }

    // A controller over the fixture's store, not yet started.
    std::unique_ptr<ProjectManager> makeManager()
    {
        auto made = std::make_unique<ProjectManager>(*database, makeMonitor());
        made->notify = [](const QString&, const QString&) {};
        return made;
    }

    void TearDown() override
    {
        if (manager) {
            manager->cancelIntegrityCheck();
            manager->disarm();
        }
        manager.reset();
        // A record an ended import built ahead may still be looked up in the store on a line
        // thread; the store goes next.
        waitForBackgroundWork();
        database.reset();
        Log::setHandler(previousHandler);
        SettingsStore::setFilePathOverride({});
        AppConfig::overrideDemoModeForTesting(std::nullopt);
    }

    TempDir dir;
    Log::Handler previousHandler;
    std::unique_ptr<DatabaseService> database;
    std::unique_ptr<ProjectManager> manager;
    FakeDiskSession* session = nullptr; // owned by the device monitor
};
