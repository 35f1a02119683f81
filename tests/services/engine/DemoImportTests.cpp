/*
 * Runs imports in demo mode against cards that exist only by id, and checks their fixed totals,
 * the duplicate question asked at the sixth file, and that nothing reaches the archive or the
 * history. Each test makes an engine through the fixture, arms it, requests the import and waits
 * for the run to end. Answers to the question go through a queued timer rather than from inside
 * the signal handler.
 */
#include "EngineFixture.h"

namespace {

// Only the id differs between the cases; the mount point names a folder that does not exist.
Device demoCard(const QString& id)
{
    Device d;
    d.id = id;
    d.volumeName = "EOS_DIGITAL";
    d.mountPoint = "/nonexistent/" + id;
    d.detectedAt = QDateTime::currentDateTimeUtc();
    return d;
}

class DemoImport : public EngineFixture {
protected:
    void SetUp() override
    {
        EngineFixture::SetUp();
        // This must come after the base SetUp, which turns demo mode off.
        AppConfig::overrideDemoModeForTesting(true);
    }
};

} // namespace

TEST_F(DemoImport, RunsGiveTheFixedTotals)
{
    struct Case {
        const char* card;
        std::optional<DuplicateDecision> answer;
        int copied;
        int skipped;
        int failed;
        EjectionStatus ejection;
    };
    // Each row adds up to the 248 scanned files: 232+16, 233+15, 233+15 and 218+15+15. Answering
    // skip leaves the questioned file skipped, one more than importAnyway.
    const Case cases[] = {
        { "demo-sd", DuplicateDecision::skip, 232, 16, 0, EjectionStatus::done() },
        { "demo-sd", DuplicateDecision::importAnyway, 233, 15, 0, EjectionStatus::done() },
        { "demo-sd-2", std::nullopt, 233, 15, 0, EjectionStatus::done() },
        { "demo-other", std::nullopt, 218, 15, 15, EjectionStatus::refused(EjectionFailureReason::stillInUse) },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.card);
        CopyEngine& engine = makeEngine();
        engine.timing.demoScale = 0.0005;
        int questions = 0;
        // The signal also fires when the question is cleared, so only a non-null pending question
        // is counted.
        QObject::connect(&engine, &CopyEngine::pendingDuplicateElsewhereChanged, [&] {
            if (!engine.pendingDuplicateElsewhere())
                return;
            ++questions;
            EXPECT_EQ(engine.pendingDuplicateElsewhere()->fileName, "IMG_4022.CR3");
            EXPECT_EQ(engine.progress().processedFiles, 6);
            if (c.answer)
                QTimer::singleShot(0, [&engine, a = *c.answer] { engine.resolveDuplicateElsewhere(a); });
        });
        engine.arm(project);
        engine.requestImport(demoCard(c.card), project);
        ASSERT_TRUE(engine.isWorking());
        EXPECT_EQ(engine.progress().phase, ImportPhase::scanning("EOS_DIGITAL"));
        // Starting the import ends the arm's countdown.
        EXPECT_FALSE(engine.armExpiresAt().has_value());
        ASSERT_TRUE(runToEnd(engine));
        const ImportProgress& p = engine.progress();
        EXPECT_EQ(p.phase, ImportPhase::completed("EOS_DIGITAL"));
        EXPECT_EQ(p.scannedFiles, 248);
        EXPECT_EQ(p.scannedBytes, 62'000'000'000);
        EXPECT_EQ(p.copiedFiles, c.copied);
        EXPECT_EQ(p.skippedFiles, c.skipped);
        EXPECT_EQ(p.failedFiles, c.failed);
        EXPECT_EQ(p.completedBytes, 62'000'000'000);
        EXPECT_EQ(p.copiedBytes, 58'000'000'000);
        ASSERT_TRUE(p.ejection.has_value());
        EXPECT_EQ(*p.ejection, c.ejection);
        EXPECT_EQ(questions, c.answer ? 1 : 0);
    }
    // Nothing was written anywhere.
    EXPECT_TRUE(archiveFiles().isEmpty());
    EXPECT_TRUE(database->fetchFiles(project.id, 10).isEmpty());
}

TEST_F(DemoImport, CancelAnswerEndsAfterSixFiles)
{
    CopyEngine& engine = makeEngine();
    engine.timing.demoScale = 0.0005;
    QObject::connect(&engine, &CopyEngine::pendingDuplicateElsewhereChanged, [&] {
        if (engine.pendingDuplicateElsewhere())
            QTimer::singleShot(0, [&engine] { engine.resolveDuplicateElsewhere(DuplicateDecision::cancel); });
    });
    engine.arm(project);
    engine.requestImport(demoCard("demo-sd"), project);
    ASSERT_TRUE(runToEnd(engine));
    const ImportProgress& p = engine.progress();
    EXPECT_EQ(p.phase.kind, ImportPhase::Kind::listening);
    // Cancelling at the question ends the run there: five copied plus the questioned file skipped
    // make the six processed.
    EXPECT_EQ(p.processedFiles, 6);
    EXPECT_EQ(p.skippedFiles, 1);
    EXPECT_EQ(p.copiedFiles, 5);
    EXPECT_FALSE(p.ejection.has_value());
    ASSERT_EQ(finished.size(), 1);
    EXPECT_EQ(finished[0].outcome, ImportOutcome::cancelled);
}

TEST_F(DemoImport, DisarmingDuringAFileCountsNothingIntoTheFreshProgress)
{
    CopyEngine& engine = makeEngine();
    engine.timing.demoScale = 0.05;
    engine.arm(project);
    engine.requestImport(demoCard("demo-sd-2"), project);
    // Waits for the copying phase so the disarm lands while a file is in flight.
    ASSERT_TRUE(waitUntil([&] { return engine.progress().phase.kind == ImportPhase::Kind::copying; }));
    engine.disarm();
    ASSERT_TRUE(runToEnd(engine));
    // The disarmed run leaves progress exactly fresh and idle, with nothing counted from the
    // interrupted file.
    EXPECT_EQ(engine.progress(), ImportProgress::fresh(ImportPhase::idle()));
}
