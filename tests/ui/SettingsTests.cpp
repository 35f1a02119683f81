/*
 * Tests the settings screen at two levels. First come the pure DeviceListPresenter rules, which
 * decide which connected volumes are offered against remembered entries and what each row shows,
 * together with DeviceListModel button routing and SettingsPresenter texts. Then SettingsFlow
 * drives the settings and new-project models of a RootViewModel over a real controller. Through it
 * the tests check that switches persist to SettingsStore and AppConfig, that the ignore list moves
 * volumes and publishes changes, that mail and copy actions reach injected callbacks, and that
 * importing a project file fills or refuses the draft.
 */
#include "ControllerFixture.h"
#include "FakePanels.h"
#include "support/ProjectSaves.h"
#include "support/TempDir.h"

#include "models/AppConfig.h"
#include "platform/FakeDiskSession.h"
#include "platform/Log.h"
#include "platform/SettingsStore.h"
#include "services/exchange/ProjectTransfer.h"
#include "ui/adapters/DeviceListModel.h"
#include "ui/adapters/RootViewModel.h"
#include "ui/presenters/DeviceListPresenter.h"
#include "ui/presenters/SettingsPresenter.h"
#include "viewmodels/ProjectManager.h"

#include <QFile>
#include <QSignalSpy>
#include <QUrlQuery>
#include <gtest/gtest.h>

using namespace DeviceListPresenter;

namespace {

// Id and mount point are both the path, so tests can add a candidate by its mount path.
Device volume(const QString& id, const QString& name, std::optional<QString> uuid, std::optional<qint64> capacity,
              bool removable = true)
{
    Device device;
    device.id = id;
    device.mountPoint = id;
    device.volumeName = name;
    device.volumeUUID = std::move(uuid);
    device.totalCapacity = capacity;
    device.isRemovable = removable;
    return device;
}

// A remembered entry stamped with the current time; when it has a UUID its id() is "uuid:" plus
// that UUID.
DeviceRef entry(const QString& name, std::optional<QString> uuid, std::optional<qint64> capacity)
{
    return { std::move(uuid), name, capacity, QDateTime::currentDateTimeUtc() };
}

// Decimal bytes; the row subtitles show it as "64 GB".
constexpr qint64 k64GB = 64'000'000'000;

struct MatchCase {
    const char* what;
    DeviceRef remembered;
    Device connected;
    bool offered;
};

} // namespace

// Shown by the cases: a shared UUID hides a volume whatever its name or size. Name plus capacity
// also hides it, even when both UUIDs differ. UUIDs compare case-sensitively. An entry with
// neither UUID nor capacity, or with capacity 0, never matches.
TEST(DeviceListMatching, AVolumeIsOfferedOnlyWhenNoEntryMatchesIt)
{
    const MatchCase cases[] = {
        { "same UUID after a rename", entry("OLD", QStringLiteral("U-1"), k64GB),
          volume("/media/a", "NEW", QStringLiteral("U-1"), 1), false },
        { "name and capacity without UUID", entry("EOS_DIGITAL", std::nullopt, k64GB),
          volume("/media/a", "EOS_DIGITAL", std::nullopt, k64GB), false },
        { "same name, other capacity", entry("EOS_DIGITAL", std::nullopt, k64GB),
          volume("/media/a", "EOS_DIGITAL", std::nullopt, 32'000'000'000), true },
        { "name and capacity also when both UUIDs differ", entry("CARD", QStringLiteral("U-1"), k64GB),
          volume("/media/a", "CARD", QStringLiteral("U-2"), k64GB), false },
        { "UUIDs compare case-sensitively", entry("X", QStringLiteral("abc"), std::nullopt),
          volume("/media/a", "Y", QStringLiteral("ABC"), k64GB), true },
        { "an entry without UUID or capacity matches nothing", entry("CARD", std::nullopt, std::nullopt),
          volume("/media/a", "CARD", std::nullopt, std::nullopt), true },
        { "capacity 0 matches nothing", entry("CARD", std::nullopt, 0),
          volume("/media/a", "CARD", std::nullopt, 0), true },
    };
    for (const MatchCase& c : cases) {
        const View v = view(Role::ignored, { c.remembered }, { c.connected });
        EXPECT_EQ(v.candidates.size(), c.offered ? 1 : 0) << c.what;
        // The empty text stays the same whether or not the one candidate is offered; it is only
        // shown once candidates run out.
        EXPECT_EQ(v.candidatesEmptyText, kAllListed) << c.what;
    }
}

TEST(DeviceListMatching, EmptyTextsAndDividers)
{
    // With nothing connected the candidates' empty text is a different line from kAllListed.
    const View allowed = view(Role::allowed, {}, {});
    EXPECT_EQ(allowed.entriesEmptyText, QStringLiteral("No allowed devices. While the list is empty no import will start."));
    EXPECT_EQ(allowed.candidatesEmptyText, QStringLiteral("No devices connected."));
    EXPECT_TRUE(allowed.entries.isEmpty());

    const View ignored = view(Role::ignored, {},
                              { volume("/media/a", "A", QStringLiteral("1"), k64GB), volume("/media/b", "B", QStringLiteral("2"), k64GB) });
    EXPECT_EQ(ignored.entriesEmptyText, QStringLiteral("No ignored devices: Corvane considers every removable volume you plug in."));
    ASSERT_EQ(ignored.candidates.size(), 2);
    EXPECT_EQ(ignored.candidates[0].buttonText, QStringLiteral("Ignore"));
    EXPECT_FALSE(ignored.candidates[0].prominent);
    // Every row but the last has a divider, so a single row has none.
    EXPECT_TRUE(ignored.candidates[0].dividerBelow);
    EXPECT_FALSE(ignored.candidates[1].dividerBelow);

    const View one = view(Role::ignored, { entry("ONE", QStringLiteral("u"), std::nullopt) }, {});
    ASSERT_EQ(one.entries.size(), 1);
    EXPECT_FALSE(one.entries[0].dividerBelow);
    EXPECT_EQ(one.entries[0].symbol, QStringLiteral("nosign"));
    EXPECT_EQ(one.entries[0].tooltip, QStringLiteral("Stop ignoring this device"));
    EXPECT_EQ(one.entries[0].subtitle, QStringLiteral("recognized even after a rename"));
}

TEST(DeviceListMatching, EntryRowsUseTheSharedByteWording)
{
    // Capacity comes first, joined with " · "; without a capacity only the recognition line
    // remains.
    const View v = view(Role::allowed, { entry("EOS", std::nullopt, k64GB), entry("NOSIZE", std::nullopt, std::nullopt) }, {});
    ASSERT_EQ(v.entries.size(), 2);
    EXPECT_EQ(v.entries[0].subtitle, QStringLiteral("64 GB · recognized by name and size"));
    EXPECT_EQ(v.entries[1].subtitle, QStringLiteral("recognized by name and size"));
    EXPECT_EQ(v.entries[0].symbol, QStringLiteral("checkmark.seal.fill"));
    EXPECT_TRUE(v.entries[0].accentTint);
    EXPECT_EQ(v.entries[0].tooltip, QStringLiteral("Remove from the list"));
}

struct TrailingCase {
    const char* what;
    Role role;
    Device device;
    bool globallyIgnored;
    Trailing trailing;
    QString button;
};

// The badge appears only under Role::allowed. A volume with a name and a size can be remembered,
// but one without UUID and without size, or with an empty UUID and empty name, gets no control at
// all.
TEST(DeviceListMatching, TrailingControlOfACandidate)
{
    const Device card = volume("/media/card", "CARD", QStringLiteral("U"), k64GB);
    const TrailingCase cases[] = {
        { "allowed: an ignored volume shows the badge", Role::allowed, card, true, Trailing::ignoredBadge, {} },
        { "allowed: otherwise a prominent Allow", Role::allowed, card, false, Trailing::add, QStringLiteral("Allow") },
        { "ignored: the global list plays no part", Role::ignored, card, true, Trailing::add, QStringLiteral("Ignore") },
        { "a name and a size are enough", Role::ignored, volume("/media/x", "X", std::nullopt, k64GB), false, Trailing::add,
          QStringLiteral("Ignore") },
        { "no UUID and no size: nothing to remember", Role::allowed, volume("/media/x", "X", std::nullopt, std::nullopt), false,
          Trailing::none, {} },
        { "no UUID and no name: nothing to remember", Role::ignored, volume("/media/x", "", QStringLiteral(""), k64GB), false,
          Trailing::none, {} },
    };
    for (const TrailingCase& c : cases) {
        const bool ignoredFlag = c.globallyIgnored;
        // The lambda stands for the global ignore list; the flag is copied in so each case sees
        // its own answer.
        const View v = view(c.role, {}, { c.device }, [ignoredFlag](const Device&) { return ignoredFlag; });
        ASSERT_EQ(v.candidates.size(), 1) << c.what;
        EXPECT_EQ(v.candidates[0].trailing, c.trailing) << c.what;
        EXPECT_EQ(v.candidates[0].buttonText, c.button) << c.what;
        if (c.trailing == Trailing::ignoredBadge) {
            EXPECT_EQ(v.candidates[0].badgeText, QStringLiteral("ignored"));
        }
    }
}

TEST(DeviceListMatching, CandidateSymbolAndSubtitle)
{
    // A non-removable volume gets the drive symbol and its mount point as subtitle; a removable
    // one with a bus shows bus and size.
    Device disk = volume("/media/disk", "Disk", QStringLiteral("D"), std::nullopt, false);
    Device card = volume("/media/card", "Card", QStringLiteral("C"), k64GB, true);
    card.busProtocol = QStringLiteral("USB");
    const View v = view(Role::ignored, {}, { disk, card });
    ASSERT_EQ(v.candidates.size(), 2);
    EXPECT_EQ(v.candidates[0].symbol, QStringLiteral("externaldrive.fill"));
    EXPECT_EQ(v.candidates[0].subtitle, QStringLiteral("/media/disk"));
    EXPECT_EQ(v.candidates[1].symbol, QStringLiteral("sdcard.fill"));
    EXPECT_EQ(v.candidates[1].subtitle, QStringLiteral("USB · 64 GB"));
}

TEST(DeviceListModelTest, ButtonsReachTheOwnerOnlyForOfferedRows)
{
    DeviceListModel model(Role::allowed);
    QList<QString> added;
    QList<QString> removed;
    model.onAdd = [&](const Device& d) { added << d.id; };
    model.onRemove = [&](const DeviceRef& e) { removed << e.id(); };
    model.isGloballyIgnored = [](const Device& d) { return d.volumeName == QStringLiteral("IGN"); };
    const DeviceRef kept = entry("KEPT", QStringLiteral("K"), std::nullopt);
    model.setLists({ kept }, { volume("/media/a", "A", QStringLiteral("1"), k64GB), volume("/media/i", "IGN", QStringLiteral("2"), k64GB),
                               volume("/media/n", "N", std::nullopt, std::nullopt) });
    // Only "/media/a" carries an Allow button. The ignored badge row, the unrememberable row and
    // an unknown path reach no callback, nor does removing an unknown key.
    model.add(QStringLiteral("/media/a"));
    model.add(QStringLiteral("/media/i")); // badge: no button
    model.add(QStringLiteral("/media/n")); // unrememberable
    model.add(QStringLiteral("/media/gone"));
    model.remove(kept.id());
    model.remove(QStringLiteral("uuid:unknown"));
    EXPECT_EQ(added, QList<QString> { QStringLiteral("/media/a") });
    EXPECT_EQ(removed, QList<QString> { QStringLiteral("uuid:K") });
    // The callbacks only report, so all three candidates are still listed.
    EXPECT_EQ(model.candidates().size(), 3);
}

TEST(SettingsTexts, CountsAndMailLinks)
{
    // Zero gives an empty string, not "0 active".
    EXPECT_EQ(SettingsPresenter::correctionsCount(0), QString());
    EXPECT_EQ(SettingsPresenter::correctionsCount(1), QStringLiteral("1 active"));
    EXPECT_EQ(SettingsPresenter::correctionsCount(3), QStringLiteral("3 active"));

    const QUrl feedback = SettingsPresenter::feedbackMailUrl(QStringLiteral("help@example.org"));
    EXPECT_EQ(feedback.scheme(), QStringLiteral("mailto"));
    EXPECT_EQ(feedback.path(), QStringLiteral("help@example.org"));
    EXPECT_EQ(QUrlQuery(feedback).queryItemValue(QStringLiteral("subject"), QUrl::FullyDecoded), QStringLiteral("Feedback Corvane"));
    // An address carrying a query part, or no address at all, yields an invalid URL.
    EXPECT_FALSE(SettingsPresenter::feedbackMailUrl(QStringLiteral("a@b.c?cc=x")).isValid());
    EXPECT_FALSE(SettingsPresenter::feedbackMailUrl(QString()).isValid());

    const QUrl share = SettingsPresenter::shareMailUrl(QStringLiteral("https://corvane.app"));
    // The share mail has no recipient and no subject; its body is the fixed line, a newline, then
    // the link.
    EXPECT_TRUE(share.path().isEmpty());
    EXPECT_FALSE(QUrlQuery(share).hasQueryItem(QStringLiteral("subject")));
    EXPECT_EQ(QUrlQuery(share).queryItemValue(QStringLiteral("body"), QUrl::FullyDecoded),
              QStringLiteral("Save your creator friends from the pain of copying files.\nhttps://corvane.app"));

    // Linux words in place of another system's.
    for (const auto& h : SettingsPresenter::highlights())
        EXPECT_FALSE(h.lines.contains(QStringLiteral("Mac"))) << h.lines.toStdString();
    EXPECT_EQ(SettingsPresenter::highlights().size(), 4);
}

namespace {

// The settings screen and the new-project sheet over a real controller on a temporary SQLite file.
class SettingsFlow : public ControllerFixture {
protected:
    void SetUp() override
    {
        ControllerFixture::SetUp();
        // Built after the base SetUp because it needs the manager, and with the fixture's own
        // panels.
        root = std::make_unique<RootViewModel>(*manager, panels);
        // The link and clipboard actions are replaced with recorders, so nothing leaves the test.
        settings().openUrl = [this](const QUrl& url) { opened << url; return true; };
        settings().copyText = [this](const QString& text) { copied << text; };
    }

    void TearDown() override
    {
        // Reset before the base TearDown because the view model refers to the manager.
        root.reset();
        ControllerFixture::TearDown();
    }

    SettingsModel& settings() { return *root->settings(); }
    NewProjectModel& sheet() { return *root->newProjectDraft(); }

    // Nothing when the key is absent or holds a non-boolean value.
    std::optional<bool> stored(const char* key)
    {
        const auto value = SettingsStore::value(QString::fromLatin1(key));
        return value && value->isBool() ? std::optional<bool>(value->toBool()) : std::nullopt;
    }

    // The QFile is closed when the function returns, so the bytes are on disk before the caller
    // uses the path.
    QString writeFile(const QString& name, const QByteArray& bytes)
    {
        const QString path = dir.filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return path;
    }

    FakePanels panels;
    std::unique_ptr<RootViewModel> root;
    QList<QUrl> opened;
    QStringList copied;
};

} // namespace

// Each switch starts on while nothing is stored, and every setter writes to the store immediately,
// which AppConfig also reads.
TEST_F(SettingsFlow, SwitchesStartOnAndAreWrittenToTheSettingsStore)
{
    root->setShowingSettings(true);
    EXPECT_TRUE(settings().ejectAfterImport());
    EXPECT_TRUE(settings().showNotifications());
    EXPECT_TRUE(settings().armTimeoutEnabled());
    EXPECT_FALSE(stored("ejectAfterImport").has_value());

    settings().setEjectAfterImport(false);
    settings().setShowNotifications(false);
    settings().setArmTimeoutEnabled(false);
    EXPECT_EQ(stored("ejectAfterImport"), false);
    EXPECT_EQ(stored("showNotifications"), false);
    EXPECT_EQ(stored("armTimeoutEnabled"), false);
    EXPECT_FALSE(AppConfig::armTimeoutEnabled());

    settings().setArmTimeoutEnabled(true);
    EXPECT_EQ(stored("armTimeoutEnabled"), true);

    // Reopening shows what is stored, whatever the screen held.
    root->setShowingSettings(false);
    SettingsStore::setValue(QStringLiteral("showNotifications"), true);
    root->setShowingSettings(true);
    EXPECT_TRUE(settings().showNotifications());
    EXPECT_FALSE(settings().ejectAfterImport());
}

// An idle armed project loses its expiry when the timeout is switched off and gets a new one when
// it is switched back on.
TEST_F(SettingsFlow, ArmTimeoutSwitchDropsAndRestartsTheCountdownOfAnIdleArmedProject)
{
    Project project = Project::makeNew(QStringLiteral("Armed"), dir.filePath("archive"), QStringLiteral("{YYYY}"));
    const auto saved = createProject(*manager, project);
    ASSERT_TRUE(saved.has_value());
    manager->copyEngine().arm(*saved);
    ASSERT_TRUE(manager->copyEngine().armExpiresAt().has_value());

    settings().setArmTimeoutEnabled(false);
    EXPECT_FALSE(manager->copyEngine().armExpiresAt().has_value());
    settings().setArmTimeoutEnabled(true);
    EXPECT_TRUE(manager->copyEngine().armExpiresAt().has_value());
    // Disarmed here so teardown finds no armed project.
    manager->disarm();
}

// Ignoring moves the volume from candidates to entries and into AppConfig. Stopping publishes
// once, empties both lists and offers the volume again.
TEST_F(SettingsFlow, IgnoreThenStopIgnoringMovesTheVolumeBetweenTheSections)
{
    const Device card = volume("/media/card", "EOS_DIGITAL", QStringLiteral("CARD-1"), k64GB);
    manager->deviceMonitor().setDevices({ card });
    DeviceListModel& editor = *settings().ignoredDevices();
    ASSERT_EQ(editor.view().candidates.size(), 1);

    editor.add(card.id);
    ASSERT_EQ(manager->ignoredDevices().size(), 1);
    EXPECT_EQ(AppConfig::ignoredDevices(), manager->ignoredDevices());
    EXPECT_TRUE(editor.view().candidates.isEmpty());
    EXPECT_EQ(editor.view().candidatesEmptyText, QStringLiteral("All connected devices are already in the list."));
    ASSERT_EQ(editor.view().entries.size(), 1);

    QSignalSpy published(manager.get(), &ProjectManager::ignoredDevicesChanged);
    editor.remove(editor.view().entries[0].key);
    EXPECT_EQ(published.count(), 1);
    EXPECT_TRUE(manager->ignoredDevices().isEmpty());
    EXPECT_TRUE(AppConfig::ignoredDevices().isEmpty());
    // An empty ignore list is stored as an empty string.
    EXPECT_EQ(SettingsStore::value(QStringLiteral("ignoredDevices"))->toString(), QString());
    EXPECT_EQ(editor.view().candidates.size(), 1);
}

// `a` and `aAgain` share a UUID, so removing `a` drops both and keeps `b`; a second removal finds
// nothing and stays silent.
TEST_F(SettingsFlow, RemoveIgnoredDeviceDropsEveryEntryOfThatIdentityInOneStep)
{
    const DeviceRef a = entry("A", QStringLiteral("U-A"), k64GB);
    const DeviceRef b = entry("B", std::nullopt, k64GB);
    DeviceRef aAgain = entry("A renamed", QStringLiteral("U-A"), 1);
    AppConfig::setIgnoredDevices({ a, b, aAgain });
    // A controller built now reads the stored list.
    root.reset();
    manager.reset();
    manager = std::make_unique<ProjectManager>(*database, std::make_unique<DeviceMonitor>([] { return std::make_unique<FakeDiskSession>(); }));
    ASSERT_EQ(manager->ignoredDevices().size(), 3);

    QSignalSpy published(manager.get(), &ProjectManager::ignoredDevicesChanged);
    manager->removeIgnoredDevice(a);
    EXPECT_EQ(published.count(), 1);
    EXPECT_EQ(manager->ignoredDevices(), QList<DeviceRef> { b });
    EXPECT_EQ(AppConfig::ignoredDevices(), QList<DeviceRef> { b });

    // An entry no longer listed changes and publishes nothing.
    manager->removeIgnoredDevice(a);
    EXPECT_EQ(published.count(), 1);
}

TEST_F(SettingsFlow, FeedbackAndSharingOpenMailOrCopyTheLink)
{
    settings().openFeedbackMail();
    ASSERT_EQ(opened.size(), 1);
    EXPECT_EQ(opened[0].scheme(), QStringLiteral("mailto"));
    EXPECT_EQ(QUrlQuery(opened[0]).queryItemValue(QStringLiteral("subject"), QUrl::FullyDecoded), QStringLiteral("Feedback Corvane"));

    settings().copyLink();
    EXPECT_EQ(copied, QStringList { AppConfig::websiteURL() });
    settings().shareByMail();
    ASSERT_EQ(opened.size(), 2);
    EXPECT_TRUE(QUrlQuery(opened[1]).queryItemValue(QStringLiteral("body"), QUrl::FullyDecoded).endsWith(AppConfig::websiteURL()));
}

TEST_F(SettingsFlow, CorrectionsCountFollowsTheController)
{
    EXPECT_EQ(settings().correctionsCount(), QString());
    QSignalSpy spy(&settings(), &SettingsModel::correctionsChanged);
    manager->addTokenSubstitution(QStringLiteral("{CAMERA_MODEL}"), QStringLiteral("ILCE-7M4"), QStringLiteral("A7IV"));
    EXPECT_EQ(settings().correctionsCount(), QStringLiteral("1 active"));
    EXPECT_GE(spy.count(), 1);
}

// Import fills the draft from an exported file, gives it a fresh id each time, and names the file
// between Unicode isolate marks in the outcome line.
TEST_F(SettingsFlow, ImportSettingsFillsTheDraftFromAGoodFile)
{
    Project exported = Project::makeNew(QStringLiteral("Tour 2025"), QStringLiteral("/srv/archive/Tour"), QStringLiteral("{YYYY}/{MM}"));
    exported.accentHex = QStringLiteral("36D6D6");
    exported.excludedExtensions = { QStringLiteral("thm") };
    const QString path = writeFile(QStringLiteral("Tour 2025.corvaneproject"),
                                   ProjectTransfer::exportData(exported, QDateTime::currentDateTimeUtc()));

    root->setShowingNewProject(true);
    sheet().setName(QStringLiteral("typed before loading"));
    EXPECT_EQ(sheet().importOutcome(), QString());

    // Two paths serve the next two imports; the third finds the list empty, as with a cancelled
    // panel.
    panels.openedFiles = { path, path };
    sheet().importFromFile();
    EXPECT_EQ(panels.lastOpenTitle, QStringLiteral("Choose an exported Corvane project"));
    EXPECT_EQ(sheet().importOutcome(), QStringLiteral("Loaded from \u2068Tour 2025.corvaneproject\u2069"));
    EXPECT_EQ(sheet().name(), QStringLiteral("Tour 2025"));
    EXPECT_EQ(sheet().destinationPath(), QStringLiteral("/srv/archive/Tour"));
    EXPECT_EQ(sheet().accentHex(), QStringLiteral("36D6D6"));
    EXPECT_EQ(sheet().draft().excludedExtensions, QStringList { QStringLiteral("thm") });
    EXPECT_NE(sheet().draftId(), exported.id);
    const QString firstId = sheet().draftId();

    sheet().importFromFile();
    // Loading the same file again still yields a new draft id.
    EXPECT_NE(sheet().draftId(), firstId);

    // A cancelled panel changes nothing.
    sheet().importFromFile();
    EXPECT_EQ(sheet().importOutcome(), QStringLiteral("Loaded from \u2068Tour 2025.corvaneproject\u2069"));

    sheet().create();
    // Creating saves asynchronously, so the test waits until saving turns false.
    ASSERT_TRUE(waitUntil([&] { return !sheet().saving(); }));
    EXPECT_FALSE(root->hasError()) << root->errorText().toStdString();
    EXPECT_EQ(manager->projects().size(), 1);

    // The next presentation starts without the line.
    root->setShowingNewProject(false);
    // Closing and reopening the sheet clears the outcome line.
    root->setShowingNewProject(true);
    EXPECT_EQ(sheet().importOutcome(), QString());
}

struct RefusedFile {
    const char* what;
    QByteArray bytes;
    QString message;
};

TEST_F(SettingsFlow, ImportSettingsRefusalsKeepTheDraftAndSayWhy)
{
    // The first case is one byte past 1 MiB (1,048,576). The other two are JSON with a foreign
    // format and plain text.
    const RefusedFile cases[] = {
        { "oversized", QByteArray(1'048'577, ' '), QStringLiteral("The file is too big to be an exported project.") },
        { "other JSON", QByteArray(R"({"format":"com.example.other","schemaVersion":1,"project":{}})"),
          QStringLiteral("This file is not a Corvane project.") },
        { "not JSON", QByteArray("hello"), QStringLiteral("The file is unreadable or incomplete: it holds no Corvane project.") },
    };
    root->setShowingNewProject(true);
    sheet().setName(QStringLiteral("Typed"));
    const QString id = sheet().draftId();
    int n = 0;
    for (const RefusedFile& c : cases) {
        // Each case writes its own file, file1.json to file3.json.
        panels.openedFiles = { writeFile(QStringLiteral("file%1.json").arg(++n), c.bytes) };
        sheet().importFromFile();
        EXPECT_EQ(sheet().importOutcome(), c.message) << c.what;
        EXPECT_EQ(sheet().name(), QStringLiteral("Typed")) << c.what;
        EXPECT_EQ(sheet().draftId(), id) << c.what;
    }
    // A path that does not exist gets the same message as unreadable content, and the draft stays
    // as it was.
    panels.openedFiles = { dir.filePath("missing.corvaneproject") };
    sheet().importFromFile();
    EXPECT_EQ(sheet().importOutcome(), QStringLiteral("The file is unreadable or incomplete: it holds no Corvane project."));
}
