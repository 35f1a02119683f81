/*
 * Tests `DeviceGatekeeper::verdict`, which sorts a removable device into allowed, ignored (by the
 * global ignored list in `AppConfig`) or not allowed by the project's whitelist. The fixture
 * points `SettingsStore` at a file in a temporary folder and forces demo mode off, so every
 * `setIgnoredDevices` call writes there rather than to real settings. `TearDown` undoes both in
 * reverse order. The table test sets the ignored list and a fresh `Project` per case and checks
 * one verdict. The second test shows the ignored list being reread on every call, and bypassed in
 * demo mode.
 */
#include "models/AppConfig.h"
#include "platform/SettingsStore.h"
#include "services/devices/DeviceGatekeeper.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

namespace {

using Verdict = DeviceGatekeeper::Verdict;

// One capacity in bytes shared by devices and list entries, so size matches are exact. One case
// subtracts a single byte.
constexpr qint64 kCapacity = 63'864'569'856;

// A removable device whose id and mount point are both `/media/<name>`. `isInternal` keeps the
// `Device` default.
Device card(std::optional<QString> uuid, QString name, std::optional<qint64> capacity)
{
    Device d;
    d.id = d.mountPoint = QStringLiteral("/media/") + name;
    d.volumeName = name;
    d.volumeUUID = uuid;
    d.totalCapacity = capacity;
    d.isRemovable = true;
    return d;
}

// An ignored- or allowed-list entry stamped with the current UTC time.
DeviceRef ref(std::optional<QString> uuid, QString name, std::optional<qint64> capacity)
{
    return DeviceRef { uuid, name, capacity, QDateTime::currentDateTimeUtc() };
}

class DeviceGatekeeperTest : public ::testing::Test {
protected:
    // Demo mode is forced off because, as the last test shows, it makes `verdict` skip the ignored
    // list.
    void SetUp() override
    {
        SettingsStore::setFilePathOverride(dir.filePath(QStringLiteral("settings.json")));
        AppConfig::overrideDemoModeForTesting(false);
    }
    void TearDown() override
    {
        AppConfig::overrideDemoModeForTesting(std::nullopt);
        SettingsStore::setFilePathOverride(QString());
    }
    TempDir dir;
};

TEST_F(DeviceGatekeeperTest, VerdictTable)
{
    const QString uuidA = QStringLiteral("A1B2C3D4-0000-4000-8000-000000000001");
    const QString uuidB = QStringLiteral("A1B2C3D4-0000-4000-8000-000000000002");
    struct Case {
        const char* name;
        QList<DeviceRef> ignored;
        bool enforces;
        QList<DeviceRef> allowed;
        Device device;
        Verdict expected;
    };
    // The table gives these rules. Ignored beats allowed. An enforced whitelist with no entries
    // refuses. An unenforced whitelist changes nothing. A UUID match ignores renames.
    // Name-and-size matches need equal names (case counts), a known nonzero size on both sides and
    // the same byte count. For example, an entry of 63,864,569,856 does not match a card of
    // 63,864,569,855.
    const std::vector<Case> cases {
        { "nothing configured", {}, false, {}, card(uuidA, "EOS_DIGITAL", kCapacity), Verdict::allowed },
        { "ignored beats allowed", { ref(uuidA, "X", {}) }, true, { ref(uuidA, "X", {}) }, card(uuidA, "EOS_DIGITAL", kCapacity),
          Verdict::ignored },
        { "enforced with an empty list", {}, true, {}, card(uuidA, "EOS_DIGITAL", kCapacity), Verdict::notAllowedByProject },
        { "not enforced, other device listed", {}, false, { ref(uuidB, "OTHER", 1) }, card(uuidA, "EOS_DIGITAL", kCapacity),
          Verdict::allowed },
        { "enforced, allowed by UUID despite rename", {}, true, { ref(uuidA, "OLD", {}) }, card(uuidA, "EOS_DIGITAL", {}),
          Verdict::allowed },
        { "enforced, other card", {}, true, { ref(uuidB, "OTHER", kCapacity) }, card(uuidA, "EOS_DIGITAL", kCapacity),
          Verdict::notAllowedByProject },
        { "ignored by name and size: any card of that model", { ref({}, "EOS_DIGITAL", kCapacity) }, false, {},
          card(uuidB, "EOS_DIGITAL", kCapacity), Verdict::ignored },
        { "different UUID, same name and size", { ref(uuidB, "EOS_DIGITAL", kCapacity) }, false, {},
          card(uuidA, "EOS_DIGITAL", kCapacity), Verdict::ignored },
        { "one byte smaller", { ref({}, "EOS_DIGITAL", kCapacity) }, false, {}, card(uuidA, "EOS_DIGITAL", kCapacity - 1),
          Verdict::allowed },
        { "entry with capacity 0", { ref({}, "EOS_DIGITAL", 0) }, false, {}, card({}, "EOS_DIGITAL", 0), Verdict::allowed },
        { "entry without capacity", { ref(QString(), "EOS_DIGITAL", {}) }, false, {}, card(QString(), "EOS_DIGITAL", kCapacity),
          Verdict::allowed },
        { "device without capacity matches only by UUID", { ref({}, "EOS_DIGITAL", kCapacity) }, false, {},
          card(uuidA, "EOS_DIGITAL", {}), Verdict::allowed },
        { "names differ in case", { ref({}, "eos_digital", kCapacity) }, false, {}, card(uuidA, "EOS_DIGITAL", kCapacity),
          Verdict::allowed },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Replaces the whole ignored list each iteration, so no case sees another's entries.
        AppConfig::setIgnoredDevices(c.ignored);
        Project project;
        project.enforcesDeviceWhitelist = c.enforces;
        project.allowedDevices = c.allowed;
        EXPECT_EQ(DeviceGatekeeper::verdict(c.device, project), c.expected);
    }
}

// The ignored list is not cached: a change shows at the very next call, and demo mode ignores it.
TEST_F(DeviceGatekeeperTest, IgnoredListIsReadAtEveryCallAndNotFromSettingsInDemoMode)
{
    const Device device = card(QStringLiteral("U-1"), QStringLiteral("EOS_DIGITAL"), kCapacity);
    const Project project;
    EXPECT_EQ(DeviceGatekeeper::verdict(device, project), Verdict::allowed);
    AppConfig::setIgnoredDevices({ ref(QStringLiteral("U-1"), "EOS_DIGITAL", {}) });
    EXPECT_EQ(DeviceGatekeeper::verdict(device, project), Verdict::ignored);
    EXPECT_EQ(DeviceGatekeeper::name(Verdict::ignored), u"ignored");
    EXPECT_EQ(DeviceGatekeeper::name(Verdict::notAllowedByProject), u"notAllowedByProject");

    // The list set above is still stored, yet demo mode yields `allowed`.
    AppConfig::overrideDemoModeForTesting(true);
    EXPECT_EQ(DeviceGatekeeper::verdict(device, project), Verdict::allowed);
}

} // namespace
