/*
 * Tests SettingsStore, which keeps typed values in one JSON object file, against a path under a
 * temporary folder set through setFilePathOverride. The fixture points the store there and
 * silences logging, and TearDown undoes both. Reads are checked for several cases: a missing file
 * or key reads as absent and creates nothing, values keep their JSON types, and writes keep the
 * other keys. Damaged files and special files (a FIFO, links, an oversized file) read as empty,
 * and the next write replaces them while moving the old content aside as settings.json.damaged-*.
 * Further tests cover unwritable locations, the XDG_CONFIG_HOME rule, and reads seeing each change
 * made to the file behind the store's back.
 */
#include "platform/SettingsStore.h"

#include "platform/Log.h"
#include "support/TempDir.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <cstdio>
#include <fcntl.h>
#include <functional>
#include <future>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

class SettingsStoreTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The folders on this path do not exist yet, so a write must create them.
        path_ = dir_.filePath("config/Corvane/settings.json");
        SettingsStore::setFilePathOverride(path_);
        // Swallows the log lines that damaged-file cases produce. The previous handler is kept so
        // TearDown can restore it.
        previousHandler_ = Log::setHandler([](const LogEvent&) {});
    }
    void TearDown() override
    {
        SettingsStore::setFilePathOverride(QString());
        Log::setHandler(previousHandler_);
    }
    // Parses the file directly, bypassing the store, to check what is on disk. Unparsable or
    // non-object content gives an empty object.
    QJsonObject fileObject() const { return QJsonDocument::fromJson(readAll(path_)).object(); }
    QStringList asideFiles() const
    {
        // Aside copies lie in the same folder as the settings file. Only regular files are listed
        // here.
        return QDir(QFileInfo(path_).absolutePath()).entryList({ QStringLiteral("settings.json.damaged-*") }, QDir::Files);
    }

    TempDir dir_;
    QString path_;
    Log::Handler previousHandler_;
};

TEST_F(SettingsStoreTest, AbsentKeyAndMissingFileReadAsAbsent)
{
    EXPECT_EQ(SettingsStore::filePath(), path_);
    EXPECT_FALSE(SettingsStore::value(QStringLiteral("showNotifications")).has_value());
    EXPECT_FALSE(QFileInfo::exists(path_)); // reading creates nothing
}

TEST_F(SettingsStoreTest, ValuesKeepTheirTypes)
{
    ASSERT_TRUE(SettingsStore::setValue(QStringLiteral("ejectAfterImport"), false));
    ASSERT_TRUE(SettingsStore::setValue(QStringLiteral("count"), 1));
    ASSERT_TRUE(SettingsStore::setValue(QStringLiteral("lastDestination"), QStringLiteral("/srv/archive")));

    const auto flag = SettingsStore::value(QStringLiteral("ejectAfterImport"));
    ASSERT_TRUE(flag.has_value());
    EXPECT_TRUE(flag->isBool());
    EXPECT_FALSE(flag->toBool());
    // An integer written through setValue reads back as a JSON number, which QJsonValue reports as
    // a double.
    EXPECT_TRUE(SettingsStore::value(QStringLiteral("count"))->isDouble());
    EXPECT_EQ(SettingsStore::value(QStringLiteral("lastDestination"))->toString(), QStringLiteral("/srv/archive"));
    // On disk too: a Boolean is a JSON Boolean, not a number or a text.
    EXPECT_TRUE(fileObject().value(QStringLiteral("ejectAfterImport")).isBool());
}

TEST_F(SettingsStoreTest, WritesKeepOtherKeysAndRemoveDropsOne)
{
    SettingsStore::setValue(QStringLiteral("a"), QStringLiteral("1"));
    SettingsStore::setValue(QStringLiteral("b"), QStringLiteral("2"));
    SettingsStore::setValue(QStringLiteral("a"), QStringLiteral("3"));
    EXPECT_EQ(fileObject(), (QJsonObject { { "a", "3" }, { "b", "2" } }));
    EXPECT_TRUE(SettingsStore::remove(QStringLiteral("a")));
    // Removing a key that is not there still reports success.
    EXPECT_TRUE(SettingsStore::remove(QStringLiteral("missing")));
    EXPECT_EQ(fileObject(), (QJsonObject { { "b", "2" } }));
}

TEST_F(SettingsStoreTest, ChangesMadeBehindTheStoreAreSeenAtTheNextRead)
{
    // The file is written behind the store; the next read must reflect it without any call to the
    // store first.
    dir_.write("config/Corvane/settings.json", R"({"showNotifications": false})");
    EXPECT_FALSE(SettingsStore::value(QStringLiteral("showNotifications"))->toBool());
    dir_.write("config/Corvane/settings.json", R"({"showNotifications": true})");
    EXPECT_TRUE(SettingsStore::value(QStringLiteral("showNotifications"))->toBool());
}

struct DamagedCase {
    const char* name;
    const char* bytes;
};

void PrintTo(const DamagedCase& c, std::ostream* os) { *os << c.name; }

class DamagedSettings : public SettingsStoreTest, public ::testing::WithParamInterface<DamagedCase> {};

TEST_P(DamagedSettings, ReadsAsEmptyAndIsKeptAsideBeforeTheNextWrite)
{
    const QByteArray damaged = GetParam().bytes;
    dir_.write("config/Corvane/settings.json", damaged);
    // Damaged content reads as absent, and the read leaves the file byte-for-byte unchanged.
    EXPECT_FALSE(SettingsStore::value(QStringLiteral("showNotifications")).has_value());
    EXPECT_EQ(readAll(path_), damaged); // reading changes nothing

    // The write starts from an empty object, so only the new key is kept. The old bytes must
    // survive in exactly one aside file.
    ASSERT_TRUE(SettingsStore::setValue(QStringLiteral("showNotifications"), false));
    EXPECT_EQ(fileObject(), (QJsonObject { { "showNotifications", false } }));
    const QStringList aside = asideFiles();
    ASSERT_EQ(aside.size(), 1);
    EXPECT_EQ(readAll(QFileInfo(path_).absolutePath() + "/" + aside.first()), damaged);
}

// The cases are a truncated document, valid JSON that is not an object, plain text, and binary
// bytes.
INSTANTIATE_TEST_SUITE_P(Table, DamagedSettings, ::testing::Values(
    DamagedCase { "truncated", R"({"showNotifications": fal)" },
    DamagedCase { "array", R"([true])" },
    DamagedCase { "text", "hello" },
    DamagedCase { "binary", "\x89PNG\r\n\x1a\n" }));

// Something else than a file where the settings file should be.
struct SpecialCase {
    const char* name;
    // Creates the special entry at the given path, returning false if it could not.
    std::function<bool(const QString& path)> make;
};

void PrintTo(const SpecialCase& c, std::ostream* os) { *os << c.name; }

class SpecialSettings : public SettingsStoreTest, public ::testing::WithParamInterface<SpecialCase> {
protected:
    // Runs `work` on a thread of its own: false when it has not ended in a generous time (a read
    // blocked on a pipe), which is then unblocked so that the test ends.
    bool endsInTime(const std::function<void()>& work)
    {
        // packaged_task makes the future ready only when the work returns, so a read stuck on a
        // FIFO shows up as a timeout.
        std::packaged_task<void()> task(work);
        std::future<void> done = task.get_future();
        std::thread thread(std::move(task));
        const bool ended = done.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
        if (!ended) {
            // A reader blocked opening a FIFO waits for a writer. Opening the write end without
            // blocking and closing it at once gives that reader end-of-file.
            const int writer = ::open(QFile::encodeName(path_).constData(), O_WRONLY | O_NONBLOCK);
            if (writer >= 0)
                ::close(writer);
        }
        // The thread is joined in every case; destroying a still-joinable std::thread would end
        // the program.
        thread.join();
        return ended;
    }
};

TEST_P(SpecialSettings, ReadAsDefaultsWithOneLogLineAndReplacedByTheNextWrite)
{
    // make creates the entry directly at the path, so its folder must exist first.
    QDir().mkpath(QFileInfo(path_).absolutePath());
    ASSERT_TRUE(GetParam().make(path_));
    QStringList logged;
    // Replaces the fixture's silent handler for this test only. TearDown restores the handler
    // saved before the fixture, so this lambda, which references a local, does not outlive the
    // test.
    Log::setHandler([&](const LogEvent& event) { logged << event.message; });

    // Both start with a value, so has_value being false afterwards proves the reads returned
    // absent.
    std::optional<QJsonValue> first = QJsonValue(1), second = QJsonValue(1);
    ASSERT_TRUE(endsInTime([&] {
        first = SettingsStore::value(QStringLiteral("showNotifications"));
        second = SettingsStore::value(QStringLiteral("ejectAfterImport"));
    }));
    EXPECT_FALSE(first.has_value());
    EXPECT_FALSE(second.has_value());
    // Two reads of the same bad entry must produce one log line, not one per read.
    EXPECT_EQ(logged.size(), 1) << logged.join(u'\n').toStdString();

    // The write puts a file in its place: it neither follows the link nor waits on the pipe.
    bool written = false;
    ASSERT_TRUE(endsInTime([&] { written = SettingsStore::setValue(QStringLiteral("showNotifications"), false); }));
    EXPECT_TRUE(written);
    struct stat st {};
    // lstat, not stat, so a link still in place would fail the regular-file check.
    ASSERT_EQ(::lstat(QFile::encodeName(path_).constData(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(fileObject(), (QJsonObject { { "showNotifications", false } }));
    // /dev/zero must still be a character device, which shows the write replaced the link instead
    // of going through it.
    ASSERT_EQ(::stat("/dev/zero", &st), 0);
    EXPECT_TRUE(S_ISCHR(st.st_mode));
    // What stood there is kept aside, as it was.
    const QStringList aside = QDir(QFileInfo(path_).absolutePath())
                                  .entryList({ QStringLiteral("settings.json.damaged-*") }, QDir::AllEntries | QDir::System);
    EXPECT_EQ(aside.size(), 1);
}

INSTANTIATE_TEST_SUITE_P(Table, SpecialSettings, ::testing::Values(
    SpecialCase { "fifo", [](const QString& path) { return ::mkfifo(QFile::encodeName(path).constData(), 0600) == 0; } },
    SpecialCase { "linkToDevZero", [](const QString& path) { return QFile::link(QStringLiteral("/dev/zero"), path); } },
    SpecialCase { "linkToFifo", [](const QString& path) {
        return ::mkfifo(QFile::encodeName(path + QStringLiteral(".pipe")).constData(), 0600) == 0
            && QFile::link(path + QStringLiteral(".pipe"), path);
    } },
    SpecialCase { "oversized", [](const QString& path) {
        QFile file(path);
        // resize extends the file to 2 * 1024 * 1024 = 2,097,152 zero bytes.
        return file.open(QIODevice::WriteOnly) && file.resize(2 * 1024 * 1024);
    } }));

TEST_F(SettingsStoreTest, AnEmptyFileIsNotKeptAside)
{
    // A zero-length file holds nothing worth keeping, so the write replaces it with no aside copy.
    dir_.write("config/Corvane/settings.json", QByteArray());
    ASSERT_TRUE(SettingsStore::setValue(QStringLiteral("k"), true));
    EXPECT_TRUE(asideFiles().isEmpty());
    EXPECT_TRUE(SettingsStore::value(QStringLiteral("k"))->toBool());
}

TEST_F(SettingsStoreTest, AnUnwritableLocationReportsFailure)
{
    // A file where the settings folder should be.
    const QString blocker = dir_.write("blocker", "x");
    SettingsStore::setFilePathOverride(blocker + "/Corvane/settings.json");
    EXPECT_FALSE(SettingsStore::setValue(QStringLiteral("k"), true));
    // The failed write must leave the blocking file untouched.
    EXPECT_EQ(readAll(blocker), QByteArray("x"));
}

TEST(SettingsStoreLocation, FollowsXdgConfigHome)
{
    // Clears any override so filePath is derived from the environment.
    SettingsStore::setFilePathOverride(QString());
    const QByteArray previous = qgetenv("XDG_CONFIG_HOME");
    // Whether the variable was set is recorded separately, so an empty value can be told apart
    // from an unset one when it is restored.
    const bool wasSet = qEnvironmentVariableIsSet("XDG_CONFIG_HOME");
    qputenv("XDG_CONFIG_HOME", "/srv/config");
    EXPECT_EQ(SettingsStore::filePath(), QStringLiteral("/srv/config/Corvane/settings.json"));
    // A relative value is not a valid base directory and is ignored.
    qputenv("XDG_CONFIG_HOME", "relative");
    // Both a relative value and an unset variable fall back to the home folder's .config.
    EXPECT_EQ(SettingsStore::filePath(), QDir::homePath() + QStringLiteral("/.config/Corvane/settings.json"));
    qunsetenv("XDG_CONFIG_HOME");
    EXPECT_EQ(SettingsStore::filePath(), QDir::homePath() + QStringLiteral("/.config/Corvane/settings.json"));
    if (wasSet)
        qputenv("XDG_CONFIG_HOME", previous);
}

// Reads may be served from what the last read parsed; any change of the file since, whether
// in place with the same size, by replacing it or by removing it, is seen by the next read.
TEST_F(SettingsStoreTest, EveryReadSeesTheFileAsItIsNow)
{
    const QString key = QStringLiteral("lastDestination");
    // An absent key maps to a null value, whose text is empty.
    const auto current = [&] { return SettingsStore::value(key).value_or(QJsonValue()).toString(); };
    // Same inode, and the same size when the texts are as long as each other.
    const auto overwriteInPlace = [&](const QByteArray& bytes) {
        QFile file(path_);
        // ExistingOnly with ReadWrite keeps the same file and inode, without truncating it. resize
        // then trims any longer tail.
        ASSERT_TRUE(file.open(QIODevice::ReadWrite | QIODevice::ExistingOnly));
        ASSERT_EQ(file.write(bytes), bytes.size());
        file.resize(bytes.size());
    };
    const auto replaceInPlace = [&](const QByteArray& from, const QByteArray& to) {
        QByteArray bytes = readAll(path_);
        ASSERT_TRUE(bytes.contains(from));
        overwriteInPlace(bytes.replace(from, to));
    };
    ASSERT_TRUE(SettingsStore::setValue(key, QStringLiteral("/a")));
    EXPECT_EQ(current(), "/a");
    EXPECT_EQ(current(), "/a");

    // "/a" and "/b" are the same length, so only the bytes change and the file's size stays the
    // same.
    replaceInPlace("/a", "/b");
    EXPECT_EQ(current(), "/b");

    const QString other = dir_.write(QStringLiteral("other.json"), R"({"lastDestination":"/c"})");
    // rename puts a different file in its place, with a new inode.
    ASSERT_EQ(::rename(QFile::encodeName(other).constData(), QFile::encodeName(path_).constData()), 0);
    EXPECT_EQ(current(), "/c");

    ASSERT_TRUE(QFile::remove(path_));
    EXPECT_FALSE(SettingsStore::value(key).has_value());

    dir_.write(QStringLiteral("config/Corvane/settings.json"), "{ not json");
    // A failed parse is not remembered: once the file is fixed in place, the next read returns its
    // value.
    EXPECT_FALSE(SettingsStore::value(key).has_value());
    overwriteInPlace(R"({"lastDestination":"/d"})");
    EXPECT_EQ(current(), "/d");
}

} // namespace
