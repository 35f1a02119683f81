// What an opener makes of a mark left in the history's locks folder, from what it saw of it.

#include "services/store/MarkJudgment.h"

#include <gtest/gtest.h>

namespace {

using MarkJudgment::Birth;
using MarkJudgment::Facts;
using MarkJudgment::Verdict;

struct Case {
    const char* name;
    Facts facts;
    Verdict verdict;
};

Facts link(bool sameFile = false)
{
    Facts facts;
    facts.link = true;
    facts.sameFile = sameFile;
    return facts;
}

Facts plain(bool sameNumbers, Birth birth, bool logFrames = true)
{
    Facts facts;
    facts.sameNumbers = sameNumbers;
    facts.birth = birth;
    facts.logFrames = logFrames;
    return facts;
}

Facts with(Facts facts, bool Facts::*field)
{
    facts.*field = true;
    return facts;
}

const Case kCases[] = {
    { "GoneMeanwhile", with(link(), &Facts::gone), Verdict::Gone },
    // A link to the history itself: its locks are the opener's own, held or not.
    { "LinkToTheHistoryItself", link(true), Verdict::Own },
    { "LinkToTheHistoryItselfLockedByAnother", with(link(true), &Facts::heldByAnother), Verdict::Own },
    { "AnotherNameOfAJudgedLink", with(link(), &Facts::nameOfJudged), Verdict::Alias },
    { "LinkToAnotherFileHeldByAnother", with(link(), &Facts::heldByAnother), Verdict::StillOpen },
    { "LinkToAnotherFileLeft", link(), Verdict::Undecided },
    { "PlainOfTheseNumbersHeldByAnother", with(plain(true, Birth::Unknown), &Facts::heldByAnother), Verdict::Ours },
    { "PlainOfOtherNumbersHeldByAnother", with(plain(false, Birth::Unknown), &Facts::heldByAnother), Verdict::StillOpen },
    { "PlainWithoutFramesInTheLog", plain(false, Birth::Unknown, false), Verdict::Own },
    { "PlainOfTheseNumbersBornBefore", plain(true, Birth::Before), Verdict::Own },
    { "PlainOfTheseNumbersBornAfter", plain(true, Birth::After), Verdict::LogAlone },
    // No birth time proves nothing: equal numbers are refused as other numbers are.
    { "PlainOfTheseNumbersWithoutBirthTimes", plain(true, Birth::Unknown), Verdict::CannotTell },
    { "PlainOfOtherNumbersBornBefore", plain(false, Birth::Before), Verdict::CannotTell },
    { "PlainOfOtherNumbersWithoutBirthTimes", plain(false, Birth::Unknown), Verdict::CannotTell },
};

class AMark : public ::testing::TestWithParam<Case> {};

TEST_P(AMark, IsJudgedFromWhatWasSeenOfIt)
{
    EXPECT_EQ(MarkJudgment::decide(GetParam().facts), GetParam().verdict);
}

INSTANTIATE_TEST_SUITE_P(Store, AMark, ::testing::ValuesIn(kCases), [](const auto& info) { return std::string(info.param.name); });

// An undecided link is the history's own only as its byte-for-byte copy; the opener's own mark,
// left last for a file no longer at the path, takes the log away with the file, alone, or not at
// all where the file has no other name.
TEST(AMark, LeftUndecidedOrLetGoIsJudgedAsItsFilesFateSays)
{
    EXPECT_EQ(MarkJudgment::decideUndecided(true), Verdict::Own);
    EXPECT_EQ(MarkJudgment::decideUndecided(false), Verdict::Foreign);
    EXPECT_EQ(MarkJudgment::decideLeaving(true, 1), Verdict::Discarded);
    EXPECT_EQ(MarkJudgment::decideLeaving(true, 2), Verdict::Foreign);
    EXPECT_EQ(MarkJudgment::decideLeaving(false, 0), Verdict::Discarded);
    EXPECT_EQ(MarkJudgment::decideLeaving(false, 1), Verdict::LogAlone);
}

} // namespace
