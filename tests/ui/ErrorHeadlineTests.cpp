// An import that fails says why in the status area's headline: a sentence that names the
// project, read whole at every window size.

#include "WindowDriver.h"

#include "platform/ProjectLock.h"
#include "services/copy/ImportError.h"
#include "support/OtherProcessLock.h"
#include "support/ProjectSaves.h"

#include <gtest/gtest.h>

using namespace WindowDriver;

namespace {

class ErrorHeadline : public WindowFixture, public ::testing::WithParamInterface<QSize> {
protected:
    std::optional<double> motionScale() const override { return 0; }

    Device card(const QString& name) const
    {
        dir.write(name + QStringLiteral("/DCIM/100TEST/IMG_0001.JPG"), randomBytes(64 * 1024, 1));
        return *Device::mounted(dir.filePath(name));
    }
};

} // namespace

// Another process imports into the project: the window's import fails with a message that names
// the project, and the headline shows that message whole, on as many lines as it takes.
TEST_P(ErrorHeadline, NamesTheProjectWhole)
{
    if (!OtherProcessLock::available())
        GTEST_SKIP() << "flock(1) is not installed";
    const std::optional<Project> project
        = createProject(*manager, Project::makeNew(QStringLiteral("Kessler Anniversary Movie4"), dir.mkdir("archive"), QStringLiteral("{KIND}")));
    ASSERT_TRUE(project);
    OtherProcessLock other;
    ASSERT_TRUE(other.hold(ProjectLock::lockFilePath(database->path(), project->id)));
    ASSERT_NE(showWindow(GetParam()), nullptr);

    manager->copyEngine().arm(*project);
    manager->handleCameraMediaMounted(card(QStringLiteral("CARD")));
    const QString message = ImportError::projectBusy(project->name, other.pid()).errorDescription();
    ASSERT_TRUE(waitUntil([&] { return manager->copyEngine().progress().phase == ImportPhase::failed(message); }))
        << manager->copyEngine().progress().phase.text.toStdString();

    QQuickItem* headline = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (headline = itemWithText(message, "QQuickText")) != nullptr; }));
    ASSERT_TRUE(restsInPlace(window, headline));
    shoot(QStringLiteral("error-headline-%1x%2.png").arg(GetParam().width()).arg(GetParam().height()));
    EXPECT_TRUE(shown(headline));
    EXPECT_FALSE(headline->property("truncated").toBool()) << "the headline is cut short";
    EXPECT_TRUE(QRectF(QPointF(0, 0), window->size()).contains(sceneRect(headline)));
    // Its lines stay above the detail line under it.
    QQuickItem* detail = itemWithText(QStringLiteral("The import stopped"), "QQuickText");
    ASSERT_NE(detail, nullptr);
    EXPECT_LE(sceneRect(headline).bottom(), sceneRect(detail).top() + 0.5);
}

INSTANTIATE_TEST_SUITE_P(Sizes, ErrorHeadline, ::testing::Values(QSize(1100, 720), QSize(900, 560)),
                         [](const ::testing::TestParamInfo<QSize>& info) {
                             return std::to_string(info.param.width()) + "x" + std::to_string(info.param.height());
                         });
