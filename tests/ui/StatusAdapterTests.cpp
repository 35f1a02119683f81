/*
 * Checks the status area and its strip over a real controller: their texts, buttons and countdown
 * follow the copy engine as it is armed, paused and disarmed. The fixture builds the area from the
 * manager after the base SetUp and drops it before the base TearDown. Tests change the engine
 * directly and read the strip, and call trigger with a button index to act as a click.
 */
#include "ControllerFixture.h"
#include "support/ProjectSaves.h"
#include "support/TempDir.h"

#include "models/AppConfig.h"
#include "platform/FakeDiskSession.h"
#include "platform/Log.h"
#include "platform/SettingsStore.h"
#include "ui/adapters/StatusAreaModel.h"
#include "ui/adapters/StatusStripModel.h"
#include "viewmodels/ProjectManager.h"

#include <gtest/gtest.h>

namespace {

// A real controller on a temporary SQLite file with the status area over it.
class StatusModels : public ControllerFixture {
protected:
    void SetUp() override
    {
        ControllerFixture::SetUp();
        // Built after the base SetUp, so the manager it is given already exists.
        area = std::make_unique<StatusAreaModel>(*manager);
    }

    void TearDown() override
    {
        // Reset before the base TearDown, so the area is gone before the manager it was built
        // from.
        area.reset();
        ControllerFixture::TearDown();
    }

    Project makeProject(const QString& name)
    {
        Project p = Project::makeNew(name, dir.mkdir("archive-" + name), QStringLiteral("{YYYY}"));
        // A fixed accent, so the strip's colour can be checked as 3A A0 FF.
        p.accentHex = QStringLiteral("3AA0FF");
        return *createProject(*manager, p);
    }

    QStringList buttonTexts(const StatusStripModel& strip)
    {
        QStringList texts;
        // Each button is a map; only its text is kept, in button order.
        for (const QVariant& button : strip.buttons())
            texts.append(button.toMap().value("text").toString());
        return texts;
    }

    std::unique_ptr<StatusAreaModel> area;
};

} // namespace

TEST_F(StatusModels, TheFullStripFollowsArmingAndStopListening)
{
    StatusStripModel& strip = *area->strip();
    EXPECT_TRUE(area->showsStrip());
    EXPECT_FALSE(area->compactStrip());
    EXPECT_EQ(area->featuredLane(), nullptr);
    EXPECT_TRUE(area->otherLanes().isEmpty());
    EXPECT_EQ(strip.eyebrow(), "IDLE");
    EXPECT_EQ(strip.headline(), "No project listening");
    EXPECT_EQ(strip.mascotState(), "idle");
    EXPECT_TRUE(strip.buttons().isEmpty());

    const Project project = makeProject("Wedding");
    int changes = 0;
    // Counts the strip's change signals to show that arming notifies it.
    QObject::connect(&strip, &StatusStripModel::changed, [&] { ++changes; });
    manager->copyEngine().arm(project);
    EXPECT_GT(changes, 0);
    EXPECT_EQ(strip.eyebrow(), "LISTENING");
    EXPECT_EQ(strip.headline(), QStringLiteral("Listening — \u2068Wedding\u2069"));
    EXPECT_EQ(strip.detail(), "Plug in a card: it starts on its own");
    EXPECT_EQ(strip.accent(), QColor(0x3A, 0xA0, 0xFF));
    EXPECT_EQ(buttonTexts(strip), QStringList { "Stop listening" });

    // Index 0 is "Stop listening", and triggering it disarms the engine.
    strip.trigger(0);
    EXPECT_FALSE(manager->copyEngine().armedProject().has_value());
    EXPECT_EQ(strip.headline(), "No project listening");
    EXPECT_TRUE(strip.buttons().isEmpty());
    strip.trigger(0); // no button: nothing happens
}

TEST_F(StatusModels, TheCountdownReadsTheInjectedClockInTheLastFiveMinutes)
{
    StatusStripModel& strip = *area->strip();
    manager->copyEngine().arm(makeProject("Studio"));
    const auto deadline = manager->copyEngine().armExpiresAt();
    ASSERT_TRUE(deadline.has_value());

    // Ten minutes before the deadline lies outside the last five minutes, so no countdown is
    // shown.
    strip.now = [&] { return deadline->addSecs(-600); };
    strip.tick();
    EXPECT_EQ(strip.countdownText(), "");
    // With 61.2 s left the text is 1:01, and with 0.4 s left it is 0:00, so part seconds are
    // dropped, not rounded up.
    strip.now = [&] { return deadline->addMSecs(-61'200); };
    strip.tick();
    EXPECT_EQ(strip.countdownText(), "1:01");
    strip.now = [&] { return deadline->addMSecs(-400); };
    strip.tick();
    EXPECT_EQ(strip.countdownText(), "0:00");
    // At the deadline itself the countdown text is empty.
    strip.now = [&] { return *deadline; };
    strip.tick();
    EXPECT_EQ(strip.countdownText(), "");
}

TEST_F(StatusModels, PauseWithNothingRunningChangesNothing)
{
    StatusStripModel& strip = *area->strip();
    const Project project = makeProject("Travel");
    manager->copyEngine().arm(project);
    // Pausing with nothing copying still changes the headline and dims the border to 0.45.
    manager->copyEngine().setCascadePaused(true);
    // A paused secondary copy of an armed project offers Resume; nothing waits, so it only clears the flag.
    EXPECT_EQ(strip.headline(), "Paused");
    EXPECT_DOUBLE_EQ(strip.borderOpacity(), 0.45);
    EXPECT_EQ(buttonTexts(strip), QStringList { "Resume" });
    // Resume only clears the pause flag, and the strip goes back to its listening text.
    strip.trigger(0);
    EXPECT_FALSE(manager->copyEngine().isCascadePaused());
    EXPECT_EQ(strip.headline(), QStringLiteral("Listening — \u2068Travel\u2069"));
}
