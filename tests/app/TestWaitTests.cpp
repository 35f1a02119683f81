#include "support/TestWait.h"

#include <gtest/gtest.h>

// A window searched for by its process is found, then the search fails once (another window on
// the display went away during it): the wait has its answer from the first search.
TEST(TestWait, APredicateThatHeldIsNotAskedAgain)
{
    int asked = 0;
    QString found;
    EXPECT_TRUE(waitUntil([&] {
        found = ++asked < 3 ? QString() : asked == 3 ? QStringLiteral("2097170") : QString();
        return !found.isEmpty();
    }));
    EXPECT_EQ(asked, 3);
    EXPECT_EQ(found, QStringLiteral("2097170"));
}

TEST(TestWait, APredicateThatNeverHoldsIsAskedUntilTheLimit)
{
    int asked = 0;
    EXPECT_FALSE(waitUntil([&] { return ++asked < 0; }, 50));
    EXPECT_GT(asked, 1);
}
