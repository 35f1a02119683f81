// The user's settings file, which anything on the machine may have written: every reader of
// it survives any content and falls back to its default.
#include "FuzzSupport.h"

#include "models/AppConfig.h"
#include "platform/SettingsStore.h"

#include <QFile>

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    AppConfig::overrideDemoModeForTesting(false);
    SettingsStore::setFilePathOverride(FuzzSupport::scratchFolder() + QStringLiteral("/settings.json"));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size)
{
    QFile file(SettingsStore::filePath());
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)
        || file.write(reinterpret_cast<const char*>(bytes), static_cast<qint64>(size)) != static_cast<qint64>(size))
        FuzzSupport::fail("writing the settings", file.errorString());
    file.close();

    AppConfig::showNotifications();
    AppConfig::armTimeoutEnabled();
    AppConfig::ejectAfterImport();
    AppConfig::hasSeenWelcomeTour();
    AppConfig::lastDestination();
    AppConfig::pathTokenSubstitutions();
    const QMap<QString, QString> inputs = AppConfig::lastInputValues();
    for (const QString& key : { QStringLiteral("ignoredDevices"), QStringLiteral("lastInputValues"), QStringLiteral("x") })
        SettingsStore::value(key);
    // What reads back from a readable file is written back unchanged.
    if (!inputs.isEmpty()) {
        AppConfig::setLastInputValues(inputs);
        FUZZ_CHECK(AppConfig::lastInputValues() == inputs, QString());
    }
    const QList<DeviceRef> devices = AppConfig::ignoredDevices();
    if (!devices.isEmpty()) {
        AppConfig::setIgnoredDevices(devices);
        FUZZ_CHECK(AppConfig::ignoredDevices() == devices, QString());
    }
    return 0;
}
