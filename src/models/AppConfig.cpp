/*
 * Reads each setting through SettingsStore at every call and writes changes straight back, falling
 * back to a default whenever a stored value is missing or has the wrong type. Demo mode is fixed
 * once per process from CORVANE_DEMO and the kernel's copy of the command line, unless a test
 * override holds a value. In demo mode the ignored devices, token substitutions, remembered inputs
 * and tour flag go to one process-wide in-memory store instead. The three toggles and the last
 * destination use the settings store in either mode. The database path and website address come
 * from environment variables with built-in fallbacks.
 */
#include "AppConfig.h"

#include "platform/SettingsStore.h"

#include <QDir>
#include <QFile>
#include <QJsonObject>
#include <QStandardPaths>
#include <mutex>

namespace {

const QString kShowNotifications = QStringLiteral("showNotifications");
const QString kArmTimeoutEnabled = QStringLiteral("armTimeoutEnabled");
const QString kEjectAfterImport = QStringLiteral("ejectAfterImport");
const QString kIgnoredDevices = QStringLiteral("ignoredDevices");
const QString kPathTokenSubstitutions = QStringLiteral("pathTokenSubstitutions");
const QString kLastInputValues = QStringLiteral("lastInputValues");
const QString kHasSeenWelcomeTour = QStringLiteral("hasSeenWelcomeTour");
const QString kLastDestination = QStringLiteral("lastDestination");

// In-memory settings of demo mode. Only the main thread touches them.
struct DemoStores {
    QList<DeviceRef> ignoredDevices;
    QList<TokenSubstitution> pathTokenSubstitutions;
    QMap<QString, QString> lastInputValues;
    bool hasSeenWelcomeTour = false;
};

DemoStores& demoStores()
{
    static DemoStores stores;
    return stores;
}

// Set only through overrideDemoModeForTesting; while it holds a value, isDemoMode answers with it
// instead of the cached decision.
std::optional<bool>& demoOverride()
{
    static std::optional<bool> value;
    return value;
}

// A stored Boolean, or a number that is exactly 0 or 1.
std::optional<bool> storedBoolean(const QString& key)
{
    const std::optional<QJsonValue> value = SettingsStore::value(key);
    if (!value)
        return std::nullopt;
    // A stored 1 reads as true and 0 as false; 0.5, 2 or text read as absent, so the caller's
    // default applies.
    if (value->isBool())
        return value->toBool();
    if (value->isDouble()) {
        const double number = value->toDouble();
        if (number == 0.0 || number == 1.0)
            return number == 1.0;
    }
    return std::nullopt;
}

QString storedText(const QString& key)
{
    const std::optional<QJsonValue> value = SettingsStore::value(key);
    // A missing or non-text value reads as empty text, which DeviceRefCoder::decode turns into an
    // empty list.
    return value && value->isString() ? value->toString() : QString();
}

QStringList processArguments()
{
    // Read from the kernel so that the answer does not depend on an application object.
    QFile file(QStringLiteral("/proc/self/cmdline"));
    // Without a readable /proc only CORVANE_DEMO can turn demo mode on.
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QStringList arguments;
    // The file ends in a NUL byte, so the last part is empty; that does not affect the search for
    // "--demo".
    for (const QByteArray& part : file.readAll().split('\0'))
        arguments << QString::fromLocal8Bit(part);
    return arguments;
}

} // namespace

namespace AppConfig {

QString databaseURL()
{
    const QString fromEnvironment = qEnvironmentVariable("CORVANE_DB");
    if (!fromEnvironment.isEmpty())
        return fromEnvironment;
    QString base = qEnvironmentVariable("XDG_DATA_HOME");
    // A relative XDG_DATA_HOME is ignored like an unset one: with XDG_DATA_HOME=data the path is
    // ~/.local/share/Corvane/corvane.sqlite.
    if (base.isEmpty() || !QDir::isAbsolutePath(base))
        base = QDir::homePath() + QStringLiteral("/.local/share");
    return base + QStringLiteral("/Corvane/corvane.sqlite");
}

bool demoModeFrom(const QString& demoVariable, bool demoVariableSet, const QStringList& arguments)
{
    // Only the exact text "1" counts; CORVANE_DEMO=true falls through to the arguments.
    if (demoVariableSet && demoVariable == u"1")
        return true;
    return arguments.contains(QStringLiteral("--demo"));
}

void overrideDemoModeForTesting(std::optional<bool> demo)
{
    demoOverride() = demo;
}

bool isDemoMode()
{
    if (demoOverride())
        return *demoOverride();
    // Decided on the first call without an override and then kept; later changes to the
    // environment have no effect.
    static const bool demo = demoModeFrom(qEnvironmentVariable("CORVANE_DEMO"), qEnvironmentVariableIsSet("CORVANE_DEMO"),
                                          processArguments());
    return demo;
}

QString displayLocale() { return QStringLiteral("en_US"); }

QString websiteURL()
{
    static const QString url = [] {
        const QString configured = qEnvironmentVariable("CORVANE_WEBSITE_URL");
        // An empty CORVANE_WEBSITE_URL counts as unset.
        return configured.isEmpty() ? QStringLiteral("https://corvane.app") : configured;
    }();
    return url;
}

// Derived from the website address, so configuring the site moves the feed too.
QString updateFeedURL() { return websiteURL() + QStringLiteral("/appcast.xml"); }

// Missing or unreadable toggles default to on; the welcome tour below defaults to not seen.
bool showNotifications() { return storedBoolean(kShowNotifications).value_or(true); }
bool armTimeoutEnabled() { return storedBoolean(kArmTimeoutEnabled).value_or(true); }
bool ejectAfterImport() { return storedBoolean(kEjectAfterImport).value_or(true); }
void setShowNotifications(bool on) { SettingsStore::setValue(kShowNotifications, on); }
void setArmTimeoutEnabled(bool on) { SettingsStore::setValue(kArmTimeoutEnabled, on); }
void setEjectAfterImport(bool on) { SettingsStore::setValue(kEjectAfterImport, on); }

QList<DeviceRef> ignoredDevices()
{
    if (isDemoMode())
        return demoStores().ignoredDevices;
    return DeviceRefCoder::decode(storedText(kIgnoredDevices));
}

void setIgnoredDevices(const QList<DeviceRef>& list)
{
    // Demo writes replace the in-memory copy and never reach the settings store.
    if (isDemoMode()) {
        demoStores().ignoredDevices = list;
        return;
    }
    SettingsStore::setValue(kIgnoredDevices, DeviceRefCoder::encode(list));
}

QList<TokenSubstitution> pathTokenSubstitutions()
{
    if (isDemoMode())
        return demoStores().pathTokenSubstitutions;
    return TokenSubstitutionCoder::decode(storedText(kPathTokenSubstitutions));
}

void setPathTokenSubstitutions(const QList<TokenSubstitution>& list)
{
    if (isDemoMode()) {
        demoStores().pathTokenSubstitutions = list;
        return;
    }
    SettingsStore::setValue(kPathTokenSubstitutions, TokenSubstitutionCoder::encode(list));
}

QMap<QString, QString> lastInputValues()
{
    if (isDemoMode())
        return demoStores().lastInputValues;
    const std::optional<QJsonValue> value = SettingsStore::value(kLastInputValues);
    if (!value || !value->isObject())
        return {};
    QMap<QString, QString> result;
    const QJsonObject object = value->toObject();
    // One non-text value discards the whole map rather than returning part of it.
    for (auto it = object.begin(); it != object.end(); ++it) {
        if (!it.value().isString())
            return {};
        result.insert(it.key(), it.value().toString());
    }
    return result;
}

void setLastInputValues(const QMap<QString, QString>& values)
{
    if (isDemoMode()) {
        demoStores().lastInputValues = values;
        return;
    }
    QJsonObject object;
    for (auto it = values.begin(); it != values.end(); ++it)
        object.insert(it.key(), it.value());
    SettingsStore::setValue(kLastInputValues, object);
}

bool hasSeenWelcomeTour()
{
    if (isDemoMode())
        return demoStores().hasSeenWelcomeTour;
    return storedBoolean(kHasSeenWelcomeTour).value_or(false);
}

void setHasSeenWelcomeTour(bool seen)
{
    if (isDemoMode()) {
        demoStores().hasSeenWelcomeTour = seen;
        return;
    }
    SettingsStore::setValue(kHasSeenWelcomeTour, seen);
}

// Read and written through the store even in demo mode, unlike the lists above.
QString lastDestination() { return storedText(kLastDestination); }
void setLastDestination(const QString& path) { SettingsStore::setValue(kLastDestination, path); }

} // namespace AppConfig
