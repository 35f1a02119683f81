/*
 * Checks how AppConfig reads and writes its settings. A switch reads as off only for a stored
 * false or 0. Each list reads back empty when its stored form is damaged, and reading never
 * creates the settings file. Demo mode keeps the lists and the tour flag in memory, while the
 * switches still go to the file. The fixture points SettingsStore at a file in a fresh temporary
 * folder, forces demo mode off and mutes logging, and TearDown undoes all three. Further tables
 * check how demo mode is decided from a variable and the arguments, and where the database lies
 * under CORVANE_DB and XDG_DATA_HOME.
 */
#include "models/AppConfig.h"

#include "platform/Log.h"
#include "platform/SettingsStore.h"
#include "support/TempDir.h"

#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimeZone>
#include <gtest/gtest.h>

namespace {

// Every test reads and writes a settings file of its own, outside demo mode unless it says so.
class AppConfigTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The override is set before any AppConfig call, so every read and write in the test hits
        // this temporary file and never the user's settings.
        path_ = dir_.filePath("settings.json");
        SettingsStore::setFilePathOverride(path_);
        // Forced off so that a demo variable or argument in the test runner's environment cannot
        // change the results.
        AppConfig::overrideDemoModeForTesting(false);
        // A silent handler keeps the logging from damaged settings out of the test output; the old
        // handler is kept so TearDown can put it back.
        previousHandler_ = Log::setHandler([](const LogEvent&) {});
    }
    void TearDown() override
    {
        // nullopt hands demo mode back to its normal detection, and the empty path drops the file
        // override for later suites.
        AppConfig::overrideDemoModeForTesting(std::nullopt);
        SettingsStore::setFilePathOverride(QString());
        Log::setHandler(previousHandler_);
    }
    void writeSettings(const QByteArray& json) { dir_.write("settings.json", json); }
    // Parses the file as it is on disk; text that is not a JSON object gives an empty QJsonObject.
    QJsonObject settings() const { return QJsonDocument::fromJson(readAll(path_)).object(); }

    TempDir dir_;
    QString path_;
    Log::Handler previousHandler_;
};

// ---- Boolean switches ----

struct SwitchCase {
    const char* stored; // the JSON value under every switch key, or nullptr for absent
    // The value all three getters are expected to return for that stored text.
    bool on;
};

// Names each parameter by its stored JSON text, so a failing case reads as, for example, "0.5"
// instead of raw bytes.
void PrintTo(const SwitchCase& c, std::ostream* os) { *os << (c.stored ? c.stored : "absent"); }

class BooleanSwitches : public AppConfigTest, public ::testing::WithParamInterface<SwitchCase> {};

TEST_P(BooleanSwitches, StoredBooleanElseOn)
{
    // The absent case writes no file at all, so the defaults are what gets checked.
    if (GetParam().stored) {
        const QByteArray value = GetParam().stored;
        // The same raw text goes under all three keys; for "0" the file is
        // {"showNotifications":0,"armTimeoutEnabled":0,"ejectAfterImport":0}.
        writeSettings("{\"showNotifications\":" + value + ",\"armTimeoutEnabled\":" + value + ",\"ejectAfterImport\":" + value + "}");
    }
    EXPECT_EQ(AppConfig::showNotifications(), GetParam().on);
    EXPECT_EQ(AppConfig::armTimeoutEnabled(), GetParam().on);
    EXPECT_EQ(AppConfig::ejectAfterImport(), GetParam().on);
}

// Only JSON false and the number 0 read as off. Other numbers (1, 2, 0.5), strings, null and
// arrays all read as the default on.
INSTANTIATE_TEST_SUITE_P(Table, BooleanSwitches, ::testing::Values(
    SwitchCase { nullptr, true },
    SwitchCase { "true", true },
    SwitchCase { "false", false },
    SwitchCase { "0", false },
    SwitchCase { "1", true },
    SwitchCase { "2", true },
    SwitchCase { "0.5", true },
    SwitchCase { "\"NO\"", true },
    SwitchCase { "\"false\"", true },
    SwitchCase { "null", true },
    SwitchCase { "[false]", true }));

// The setters write real JSON booleans, and only the three keys that were set end up in the file.
TEST_F(AppConfigTest, SwitchesAreWrittenAsBooleans)
{
    AppConfig::setShowNotifications(false);
    AppConfig::setArmTimeoutEnabled(false);
    AppConfig::setEjectAfterImport(true);
    EXPECT_FALSE(AppConfig::showNotifications());
    EXPECT_FALSE(AppConfig::armTimeoutEnabled());
    EXPECT_TRUE(AppConfig::ejectAfterImport());
    EXPECT_EQ(settings(), (QJsonObject { { "showNotifications", false }, { "armTimeoutEnabled", false }, { "ejectAfterImport", true } }));
}

// Every getter falls back to its default without a file and none of them writes one, so the file
// still does not exist afterwards.
TEST_F(AppConfigTest, NothingIsWrittenByReading)
{
    EXPECT_TRUE(AppConfig::showNotifications());
    EXPECT_TRUE(AppConfig::ignoredDevices().isEmpty());
    EXPECT_TRUE(AppConfig::lastInputValues().isEmpty());
    EXPECT_FALSE(AppConfig::hasSeenWelcomeTour());
    EXPECT_TRUE(AppConfig::lastDestination().isEmpty());
    EXPECT_FALSE(QFileInfo::exists(path_));
}

// ---- lists ----

DeviceRef card(const char* name, qint64 capacity)
{
    // The fixed addedAt makes two calls with the same arguments compare equal, which the list
    // equality checks and the removal by a fresh card("A", 1) depend on.
    return DeviceRef { std::nullopt, QString::fromUtf8(name), capacity, QDateTime(QDate(2024, 1, 1), QTime(0, 0), QTimeZone::utc()) };
}

// The list is stored as one JSON string holding the DeviceRefCoder text, not as a JSON array.
TEST_F(AppConfigTest, IgnoredDevicesRoundTripThroughTheirJsonText)
{
    const QList<DeviceRef> list = { card("EOS_DIGITAL", 64000000000), card("NO NAME", 1) };
    AppConfig::setIgnoredDevices(list);
    EXPECT_EQ(AppConfig::ignoredDevices(), list);
    EXPECT_EQ(settings().value("ignoredDevices").toString(), DeviceRefCoder::encode(list));
}

TEST_F(AppConfigTest, DamagedIgnoredDevicesReadEmptyUntilTheNextWrite)
{
    // The entry has a name but lacks the other fields, so it counts as damaged.
    writeSettings(R"({"ignoredDevices":"[{\"volumeName\":\"A\"}]","other":1})");
    EXPECT_TRUE(AppConfig::ignoredDevices().isEmpty());
    // The damaged text is read as empty but left untouched in the file.
    EXPECT_EQ(settings().value("ignoredDevices").toString(), QStringLiteral(R"([{"volumeName":"A"}])"));
    AppConfig::setIgnoredDevices({ card("B", 2) });
    EXPECT_EQ(AppConfig::ignoredDevices().size(), 1);
    // The next write replaces only its own key; the unrelated "other" key survives.
    EXPECT_EQ(settings().value("other").toInt(), 1);

    // A value that is not a string at all also reads as an empty list.
    writeSettings(R"({"ignoredDevices":42})");
    EXPECT_TRUE(AppConfig::ignoredDevices().isEmpty());
}

// Emptying the list keeps the key with an empty string rather than removing it.
TEST_F(AppConfigTest, RemovingTheLastIgnoredDeviceStoresTheEmptyText)
{
    AppConfig::setIgnoredDevices({ card("A", 1) });
    AppConfig::setIgnoredDevices(DeviceRefs::removing(AppConfig::ignoredDevices(), card("A", 1)));
    const QJsonObject stored = settings();
    ASSERT_TRUE(stored.contains("ignoredDevices"));
    EXPECT_EQ(stored.value("ignoredDevices"), QJsonValue(QString()));
    EXPECT_TRUE(AppConfig::ignoredDevices().isEmpty());
}

// Order is kept, and an entry may carry an empty replacement (QString()). Stored text that is not
// JSON reads as no corrections.
TEST_F(AppConfigTest, TextCorrectionsRoundTripInOrder)
{
    const QList<TokenSubstitution> list = {
        TokenSubstitution { QUuid::createUuid(), QStringLiteral("{LENS}"), QStringLiteral("FE "), QString() },
        TokenSubstitution { QUuid::createUuid(), QStringLiteral("{CAMERA_MODEL}"), QStringLiteral("ILCE-7M4"), QStringLiteral("A7 IV") } };
    AppConfig::setPathTokenSubstitutions(list);
    EXPECT_EQ(AppConfig::pathTokenSubstitutions(), list);
    writeSettings(R"({"pathTokenSubstitutions":"not json"})");
    EXPECT_TRUE(AppConfig::pathTokenSubstitutions().isEmpty());
}

// The map is stored as a JSON object. One non-string value (the 3) empties the whole map, not just
// that entry, and a plain string reads as empty too.
TEST_F(AppConfigTest, LastInputValuesNeedTextsOnly)
{
    const QMap<QString, QString> values = { { QStringLiteral("P1|client"), QStringLiteral("Rossi") }, { QStringLiteral("P1|shoot"), QString() } };
    AppConfig::setLastInputValues(values);
    EXPECT_EQ(AppConfig::lastInputValues(), values);
    EXPECT_TRUE(settings().value("lastInputValues").isObject());

    writeSettings(R"({"lastInputValues":{"P1|client":"Rossi","P1|count":3}})");
    EXPECT_TRUE(AppConfig::lastInputValues().isEmpty());
    writeSettings(R"({"lastInputValues":"P1|client=Rossi"})");
    EXPECT_TRUE(AppConfig::lastInputValues().isEmpty());
}

TEST_F(AppConfigTest, WelcomeTourAndLastDestination)
{
    EXPECT_FALSE(AppConfig::hasSeenWelcomeTour());
    AppConfig::setHasSeenWelcomeTour(true);
    EXPECT_TRUE(AppConfig::hasSeenWelcomeTour());
    EXPECT_TRUE(settings().value("hasSeenWelcomeTour").isBool());
    // Only a JSON boolean counts, so "yes" falls back to false.
    writeSettings(R"({"hasSeenWelcomeTour":"yes"})");
    EXPECT_FALSE(AppConfig::hasSeenWelcomeTour());

    AppConfig::setLastDestination(QStringLiteral("/srv/archive"));
    EXPECT_EQ(AppConfig::lastDestination(), QStringLiteral("/srv/archive"));
}

// ---- demo mode ----

TEST_F(AppConfigTest, DemoModeKeepsListsAndTheTourInMemory)
{
    // What the file holds before demo mode starts; it must still hold exactly this, plus the
    // switch write, at the end.
    const QByteArray real = R"({"ignoredDevices":"","hasSeenWelcomeTour":false})";
    writeSettings(real);
    AppConfig::overrideDemoModeForTesting(true);
    ASSERT_TRUE(AppConfig::isDemoMode());

    const QList<DeviceRef> devices = { card("DEMO", 5) };
    const QList<TokenSubstitution> corrections = { TokenSubstitution { QUuid::createUuid(), QStringLiteral("{LENS}"), QStringLiteral("a"), QStringLiteral("b") } };
    const QMap<QString, QString> inputs = { { QStringLiteral("P|client"), QStringLiteral("Demo") } };
    AppConfig::setIgnoredDevices(devices);
    AppConfig::setPathTokenSubstitutions(corrections);
    AppConfig::setLastInputValues(inputs);
    AppConfig::setHasSeenWelcomeTour(true);
    EXPECT_EQ(AppConfig::ignoredDevices(), devices);
    EXPECT_EQ(AppConfig::pathTokenSubstitutions(), corrections);
    EXPECT_EQ(AppConfig::lastInputValues(), inputs);
    EXPECT_TRUE(AppConfig::hasSeenWelcomeTour());
    // The switches still use the settings file in demo mode.
    AppConfig::setEjectAfterImport(false);
    EXPECT_FALSE(AppConfig::ejectAfterImport());

    // Leaving demo mode drops the in-memory values, so the getters read the file again and find
    // the original contents.
    AppConfig::overrideDemoModeForTesting(false);
    EXPECT_TRUE(AppConfig::ignoredDevices().isEmpty());
    EXPECT_TRUE(AppConfig::pathTokenSubstitutions().isEmpty());
    EXPECT_TRUE(AppConfig::lastInputValues().isEmpty());
    EXPECT_FALSE(AppConfig::hasSeenWelcomeTour());
    EXPECT_EQ(settings(), (QJsonObject { { "ignoredDevices", "" }, { "hasSeenWelcomeTour", false }, { "ejectAfterImport", false } }));
}

struct DemoCase {
    const char* name;
    // nullopt stands for an unset variable, and a value for a set one.
    std::optional<const char*> variable;
    QStringList arguments;
    bool demo;
};

void PrintTo(const DemoCase& c, std::ostream* os) { *os << c.name; }

class DemoModeRule : public ::testing::TestWithParam<DemoCase> {};

TEST_P(DemoModeRule, VariableOneOrTheDemoArgument)
{
    const DemoCase& c = GetParam();
    // The value and whether it is set go in separately, so a variable set to an empty text stays
    // distinct from an unset one.
    EXPECT_EQ(AppConfig::demoModeFrom(c.variable ? QString::fromUtf8(*c.variable) : QString(), c.variable.has_value(), c.arguments), c.demo);
}

// Only the exact text "1" turns the variable on; "true", "yes" and "1 " do not. An exact "--demo"
// at any position, even the first, turns demo on, and a variable of "0" does not cancel it.
// "--demo=1" and "--Demo" do not count.
INSTANTIATE_TEST_SUITE_P(Table, DemoModeRule, ::testing::Values(
    DemoCase { "nothing", std::nullopt, { "/usr/bin/corvane" }, false },
    DemoCase { "variableOne", "1", { "/usr/bin/corvane" }, true },
    DemoCase { "variableTrue", "true", { "/usr/bin/corvane" }, false },
    DemoCase { "variableYes", "yes", {}, false },
    DemoCase { "variableZeroWithArgument", "0", { "/usr/bin/corvane", "--demo" }, true },
    DemoCase { "variableOneWithSpace", "1 ", {}, false },
    DemoCase { "argumentAlone", std::nullopt, { "/usr/bin/corvane", "--demo" }, true },
    DemoCase { "programPathCounts", std::nullopt, { "--demo" }, true },
    DemoCase { "argumentWithValue", std::nullopt, { "corvane", "--demo=1" }, false },
    DemoCase { "argumentCase", std::nullopt, { "corvane", "--Demo" }, false }));

// ---- database location ----

class DatabaseLocation : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Records whether each variable was set as well as its value, since set-but-empty and
        // unset mean different things to databaseURL.
        for (const char* name : { "CORVANE_DB", "XDG_DATA_HOME" })
            saved_.append({ name, qEnvironmentVariableIsSet(name), qgetenv(name) });
    }
    void TearDown() override
    {
        // Each variable goes back to its value, or is unset again, so tests can change the
        // environment freely.
        for (const auto& [name, wasSet, value] : saved_) {
            if (wasSet)
                qputenv(name, value);
            else
                qunsetenv(name);
        }
    }
    QList<std::tuple<const char*, bool, QByteArray>> saved_;
};

// CORVANE_DB is used verbatim: no tilde expansion, no resolving of relative paths, no check that
// the folder exists, and it wins over XDG_DATA_HOME.
TEST_F(DatabaseLocation, CorvaneDbIsTakenLiterally)
{
    qputenv("XDG_DATA_HOME", "/srv/data");
    qputenv("CORVANE_DB", "/srv/none/yet/corvane.sqlite");
    EXPECT_EQ(AppConfig::databaseURL(), QStringLiteral("/srv/none/yet/corvane.sqlite"));
    qputenv("CORVANE_DB", "~/db.sqlite");
    EXPECT_EQ(AppConfig::databaseURL(), QStringLiteral("~/db.sqlite"));
    qputenv("CORVANE_DB", "relative/db.sqlite");
    EXPECT_EQ(AppConfig::databaseURL(), QStringLiteral("relative/db.sqlite"));
}

// An empty CORVANE_DB counts as unset. XDG_DATA_HOME is used only when it is absolute; otherwise
// the path falls back to ~/.local/share, with Corvane/corvane.sqlite appended in both cases.
TEST_F(DatabaseLocation, EmptyCorvaneDbMeansTheDataFolder)
{
    qputenv("CORVANE_DB", "");
    qputenv("XDG_DATA_HOME", "/srv/data");
    EXPECT_EQ(AppConfig::databaseURL(), QStringLiteral("/srv/data/Corvane/corvane.sqlite"));
    qunsetenv("XDG_DATA_HOME");
    EXPECT_EQ(AppConfig::databaseURL(), QDir::homePath() + QStringLiteral("/.local/share/Corvane/corvane.sqlite"));
    qunsetenv("CORVANE_DB");
    qputenv("XDG_DATA_HOME", "relative");
    EXPECT_EQ(AppConfig::databaseURL(), QDir::homePath() + QStringLiteral("/.local/share/Corvane/corvane.sqlite"));
}

TEST(AppConfigFixedValues, LocaleAndFeed)
{
    EXPECT_EQ(AppConfig::displayLocale(), QStringLiteral("en_US"));
    EXPECT_TRUE(AppConfig::updateFeedURL().endsWith(QStringLiteral("/appcast.xml")));
    // The update feed has to lie under the website URL.
    EXPECT_TRUE(AppConfig::updateFeedURL().startsWith(AppConfig::websiteURL()));
}

} // namespace
