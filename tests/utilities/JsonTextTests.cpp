/*
 * Checks that JsonText writes strings and numbers as JSON text. The string table pairs each input
 * with its exact output and then reads that output back through QJsonDocument, so an escape that
 * is valid JSON but unexpected still fails the test. The number test pins the shortest form of
 * doubles and the plain form of 64-bit integers.
 */
#include "utilities/JsonText.h"

#include <QJsonDocument>
#include <QJsonArray>
#include <gtest/gtest.h>

#include <limits>

namespace {

struct StringCase {
    const char* text;
    const char* json;
};

// Lets gtest name a failing case by its input text instead of dumping the struct's pointer bytes.
void PrintTo(const StringCase& c, std::ostream* os) { *os << '"' << c.text << '"'; }

class JsonString : public ::testing::TestWithParam<StringCase> {};

TEST_P(JsonString, EscapesOnlyWhatJsonRequiresAndSlashes)
{
    const QString text = QString::fromUtf8(GetParam().text);
    const QByteArray json = JsonText::string(text);
    EXPECT_EQ(json.toStdString(), std::string(GetParam().json));
    // Any standard reader gives the text back.
    const QJsonDocument document = QJsonDocument::fromJson("[" + json + "]");
    ASSERT_TRUE(document.isArray());
    EXPECT_EQ(document.array().at(0).toString(), text);
}

INSTANTIATE_TEST_SUITE_P(Table, JsonString, ::testing::Values(
    StringCase { "plain", "\"plain\"" },
    StringCase { "/Volumes/Backup", "\"\\/Volumes\\/Backup\"" },
    StringCase { "say \"hi\"", "\"say \\\"hi\\\"\"" },
    StringCase { "back\\slash", "\"back\\\\slash\"" },
    StringCase { "tab\tnl\ncr\r", "\"tab\\tnl\\ncr\\r\"" },
    StringCase { "\b\f", "\"\\b\\f\"" },
    StringCase { "\x01\x1f", "\"\\u0001\\u001f\"" },
    StringCase { "Caf\u00E9 \U0001F4F7", "\"Caf\u00E9 \U0001F4F7\"" },
    StringCase { "", "\"\"" }));

TEST(JsonNumber, ShortestTextThatReadsBack)
{
    EXPECT_EQ(JsonText::number(0), QByteArray("0"));
    EXPECT_EQ(JsonText::number(731000000), QByteArray("731000000"));
    EXPECT_EQ(JsonText::number(-1.5), QByteArray("-1.5"));
    EXPECT_EQ(JsonText::number(731000000.123), QByteArray("731000000.123"));
    // JSON has no infinity, and the expected text for one is "0".
    EXPECT_EQ(JsonText::number(std::numeric_limits<double>::infinity()), QByteArray("0"));
    EXPECT_EQ(JsonText::integer(std::numeric_limits<qint64>::max()), QByteArray("9223372036854775807"));
    EXPECT_EQ(JsonText::integer(-42), QByteArray("-42"));
}

} // namespace
