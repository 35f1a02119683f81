#include "ui/UncoveredPlaces.h"

#include "EventCountingWindow.h"
#include "support/TestWait.h"

#include <QExposeEvent>
#include <QQuickWindow>
#include <gtest/gtest.h>

namespace {

class UncoveredPlacesOfAWindow : public ::testing::Test {
protected:
    void SetUp() override
    {
        window.resize(200, 120);
        window.show();
        ASSERT_TRUE(waitUntil([&] { return window.isExposed(); }, 10000));
    }

    // Tells the window that `place` is exposed; whether that reached it.
    bool exposureReaches(const QRect& place)
    {
        const int before = window.count;
        QExposeEvent exposure { QRegion(place) };
        QCoreApplication::sendEvent(&window, &exposure);
        return window.count > before;
    }

    EventCountingWindow window { QEvent::Expose };
    ::UncoveredPlaces* places = new ::UncoveredPlaces(&window, &window);
};

} // namespace

// A mascot's surface leaves its place: the window's thread must not wait for a whole frame to be
// drawn there. Any other exposure stays one. (The offscreen platform draws frames of its own, so
// the frame asked for instead is seen only on a real display.)
TEST_F(UncoveredPlacesOfAWindow, AnExposureOfOnlyThePlacesLeftIsNoExposure)
{
    EXPECT_TRUE(exposureReaches(QRect(10, 10, 40, 40))) << "no place was left";

    places->add(QRect(10, 10, 40, 40));
    places->add(QRect(100, 20, 30, 30));
    EXPECT_FALSE(exposureReaches(QRect(12, 12, 20, 20)));
    EXPECT_FALSE(exposureReaches(QRect(100, 20, 30, 30)));

    EXPECT_TRUE(exposureReaches(QRect(0, 0, 200, 120))) << "the whole window";
    EXPECT_TRUE(exposureReaches(QRect(40, 40, 20, 20))) << "partly outside the places";

    // Long after the places were left, an exposure there is one again.
    EXPECT_TRUE(waitUntil([&] { return exposureReaches(QRect(12, 12, 20, 20)); }, 5000));
}
