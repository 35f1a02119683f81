#include "utilities/PathSafeName.h"

#include <gtest/gtest.h>

#include <optional>

namespace {

struct SanitizerCase {
    const char* input;
    std::optional<const char*> expected;
};

void PrintTo(const SanitizerCase& c, std::ostream* os) { *os << '"' << c.input << '"'; }

class Sanitizer : public ::testing::TestWithParam<SanitizerCase> {};

TEST_P(Sanitizer, FollowsTheNameRule)
{
    const SanitizerCase& c = GetParam();
    const std::optional<QString> result = sanitizedPathComponent(QString::fromUtf8(c.input));
    if (!c.expected) {
        EXPECT_FALSE(result.has_value()) << result.value_or(QString()).toStdString();
        return;
    }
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

TEST(TrimmedWhitespace, TrimsUnicodeWhiteSpaceAndLineBreaksOnly)
{
    EXPECT_EQ(trimmedWhitespace(QString::fromUtf8(" \t\n\r\u0085\u00A0\u3000 x y \u2028\u2029\v\f")), QStringLiteral("x y"));
    EXPECT_EQ(trimmedWhitespace(QStringLiteral("..x..")), QStringLiteral("..x.."));
    EXPECT_EQ(trimmedWhitespace(QString::fromUtf8("\u200Bx")), QString::fromUtf8("\u200Bx")); // Cf is not white space
    EXPECT_EQ(trimmedWhitespace(QStringLiteral("   ")), QString());
}

} // namespace
