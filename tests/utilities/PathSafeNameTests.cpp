/*
 * Checks the two path-name helpers against tables of input and expected output.
 * sanitizedPathComponent turns a name into one path component or gives none when nothing usable is
 * left. trimmedWhitespace only cuts characters from the ends of a string. Each table has a PrintTo
 * so that a failing case is named by its input.
 */
#include "utilities/PathSafeName.h"

#include <gtest/gtest.h>

#include <optional>

namespace {

struct SanitizerCase {
    const char* input;
    // std::nullopt here means the sanitizer must return no name at all, not an empty one.
    std::optional<const char*> expected;
};

void PrintTo(const SanitizerCase& c, std::ostream* os) { *os << '"' << c.input << '"'; }

class Sanitizer : public ::testing::TestWithParam<SanitizerCase> {};

TEST_P(Sanitizer, FollowsTheNameRule)
{
    const SanitizerCase& c = GetParam();
    const std::optional<QString> result = sanitizedPathComponent(QString::fromUtf8(c.input));
    if (!c.expected) {
        // When a value comes back anyway, the streamed text shows what the sanitizer produced.
        EXPECT_FALSE(result.has_value()) << result.value_or(QString()).toStdString();
        return;
    }
    // ASSERT rather than EXPECT, so the dereference on the next line never reaches an empty
    // optional.
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(result->toStdString(), std::string(*c.expected));
}

INSTANTIATE_TEST_SUITE_P(Table, Sanitizer, ::testing::Values(
    SanitizerCase { "Canon EOS R5", "Canon EOS R5" },
    SanitizerCase { "2024:05:01", "2024 05 01" },
    SanitizerCase { "a\tb", "a b" },
    SanitizerCase { "line\nbreak\r\nend", "line break end" },
    SanitizerCase { "a/b\\c:d*e?f\"g<h>i|j", "a b c d e f g h i j" },
    SanitizerCase { "a  /  b", "a b" },
    SanitizerCase { "a  b", "a b" },
    SanitizerCase { "~x~", "~x~" },
    SanitizerCase { "a .", "a " },
    SanitizerCase { "x ", "x" },
    SanitizerCase { "   lead and trail   ", "lead and trail" },
    // Nothing left.
    SanitizerCase { "", std::nullopt },
    SanitizerCase { "    ", std::nullopt },
    SanitizerCase { ".", std::nullopt },
    SanitizerCase { "..", std::nullopt },
    SanitizerCase { ". . .", " . " }, // only the outer dots go
    SanitizerCase { "/:*?\"<>|\\", std::nullopt },
    SanitizerCase { "\x01\x02\x7f", std::nullopt },
    SanitizerCase { "\u200B\u200D\uFEFF", std::nullopt },
    // Dots at the ends go, dots inside stay, uncovered spaces stay.
    SanitizerCase { "...hidden", "hidden" },
    SanitizerCase { "a.b.c", "a.b.c" },
    SanitizerCase { "name...", "name" },
    SanitizerCase { ". word .", " word " },
    SanitizerCase { " . a", " a" },
    // A no-break space is not a separator of step 3, but white space of step 4.
    SanitizerCase { "a\u00A0b", "a\u00A0b" },
    SanitizerCase { "\u00A0ab\u00A0", "ab" },
    SanitizerCase { "\u00A0.x.\u00A0", "x" },
    SanitizerCase { "a\u2028b", "a\u2028b" },
    SanitizerCase { "\u2029x\u2028", "x" },
    // Format characters become spaces.
    SanitizerCase { "ab\u200Dcd", "ab cd" },
    SanitizerCase { "\u202Eevil", "evil" },
    SanitizerCase { "\U0001F469\u200D\U0001F4BB", "\U0001F469 \U0001F4BB" },
    // Characters outside the basic plane stay whole.
    SanitizerCase { "\U0001D49C-clip", "\U0001D49C-clip" },
    SanitizerCase { "Caf\u00E9 \u00FCber", "Caf\u00E9 \u00FCber" }));

struct TrimCase {
    const char* input;
    const char* expected;
};

void PrintTo(const TrimCase& c, std::ostream* os) { *os << '"' << c.input << '"'; }

class TrimmedWhitespace : public ::testing::TestWithParam<TrimCase> {};

// The set trimmed is category Z, U+000A..U+000D and U+0085: tab and other controls stay.
TEST_P(TrimmedWhitespace, TrimsUnicodeWhiteSpaceAndLineBreaksOnly)
{
    // Compared as std::string so a mismatch prints readable text.
    EXPECT_EQ(trimmedWhitespace(QString::fromUtf8(GetParam().input)).toStdString(), std::string(GetParam().expected));
}

// "\v" and "\f" fall in U+000A..U+000D and are trimmed, while tab, U+001C and U+001F are controls
// outside the set and stay.
INSTANTIATE_TEST_SUITE_P(Table, TrimmedWhitespace, ::testing::Values(
    TrimCase { " \n\r\u0085\u00A0\u3000 x y \u2028\u2029\v\f", "x y" },
    TrimCase { "\u2003\u202F\u205Fx\u1680", "x" },
    TrimCase { "   ", "" },
    TrimCase { "", "" },
    TrimCase { "..x..", "..x.." },
    TrimCase { "\u200Bx", "\u200Bx" }, // Cf is not white space
    TrimCase { "\tx\t", "\tx\t" },
    TrimCase { " \tx\t ", "\tx\t" },
    TrimCase { "\n\tx", "\tx" },
    TrimCase { "x\x1F", "x\x1F" },
    TrimCase { "\x1Cx", "\x1Cx" }));

} // namespace
