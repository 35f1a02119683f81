/*
 * Checks the log line format and how log events are routed, using a fixed timestamp so each
 * expected line can be written out in full. formatLine is tested as a pure function of an event
 * and a time. The line is the time with a numeric zone offset, the level word, the label and a
 * colon, the metadata as key=value pairs sorted by key, then the bracketed tag and the message,
 * and one closing newline. escaped is checked against a table, and a forged-input case shows that
 * one event can only ever give one line. The handler tests install a capturing handler through
 * setHandler and put the previous one back in TearDown. With no handler set, lines go to standard
 * error in the same format, and debug events are dropped on both paths.
 */
#include "platform/Log.h"

#include <QTimeZone>
#include <QRegularExpression>
#include <gtest/gtest.h>

#include <vector>

namespace {

// The zone is 3600 seconds east, so the expected text reads "+0100". The 450 milliseconds are set
// so the expected lines show that the format leaves fractions of a second out.
const QDateTime kRomeWinter(QDate(2024, 3, 5), QTime(9, 7, 3, 450), QTimeZone(3600));

// Builds an event with empty metadata and a fixed label unless they are given. The brace order
// follows LogEvent's fields: level, label, message, metadata.
LogEvent event(LogLevel level, const QString& message, LogMetadata metadata = {}, QString label = QStringLiteral("com.corvane.copy-engine"))
{
    return LogEvent { level, std::move(label), message, std::move(metadata) };
}

TEST(LogLine, WithoutMetadata)
{
    EXPECT_EQ(Log::formatLine(event(LogLevel::Info, QStringLiteral("Avvio")), kRomeWinter),
              QStringLiteral("2024-03-05T09:07:03+0100 info com.corvane.copy-engine: [Corvane] Avvio\n"));
}

// The keys are inserted as volume, file, motivo but must come out as file, motivo, volume, all
// before the bracketed tag and the message.
TEST(LogLine, MetadataSortedByKey)
{
    const LogMetadata metadata { { QStringLiteral("volume"), QStringLiteral("EOS_DIGITAL") },
                                 { QStringLiteral("file"), QStringLiteral("IMG_0001.CR3") },
                                 { QStringLiteral("motivo"), QStringLiteral("ignored") } };
    EXPECT_EQ(Log::formatLine(event(LogLevel::Warning, QStringLiteral("Scheda scartata"), metadata), kRomeWinter),
              QStringLiteral("2024-03-05T09:07:03+0100 warning com.corvane.copy-engine: file=IMG_0001.CR3 motivo=ignored "
                             "volume=EOS_DIGITAL [Corvane] Scheda scartata\n"));
}

TEST(LogLine, LevelsAndZoneOffsets)
{
    // 7200 seconds east is written "+0200".
    const QDateTime summer(QDate(2024, 7, 1), QTime(23, 59, 59), QTimeZone(7200));
    // -(3*3600 + 30*60) = -12600 seconds must come out as "-0330", which shows that the offset
    // keeps its minutes and its minus sign.
    const QDateTime west(QDate(2024, 1, 2), QTime(0, 0, 0), QTimeZone(-(3 * 3600 + 30 * 60)));
    // UTC is written as "+0000", not as a letter.
    const QDateTime utc(QDate(2024, 1, 2), QTime(0, 0, 0), QTimeZone::utc());
    EXPECT_TRUE(Log::formatLine(event(LogLevel::Error, QStringLiteral("x")), summer).startsWith(QStringLiteral("2024-07-01T23:59:59+0200 error ")));
    EXPECT_TRUE(Log::formatLine(event(LogLevel::Info, QStringLiteral("x")), west).startsWith(QStringLiteral("2024-01-02T00:00:00-0330 info ")));
    EXPECT_TRUE(Log::formatLine(event(LogLevel::Warning, QStringLiteral("x")), utc).startsWith(QStringLiteral("2024-01-02T00:00:00+0000 warning ")));
}

struct EscapeCase {
    const char* raw;
    const char* escaped;
};

// Failing cases are named by their escaped form, so raw control characters never reach the test
// report.
void PrintTo(const EscapeCase& c, std::ostream* os) { *os << c.escaped; }

class LogEscaping : public ::testing::TestWithParam<EscapeCase> {};

TEST_P(LogEscaping, ControlCharactersBecomeVisible)
{
    EXPECT_EQ(Log::escaped(QString::fromUtf8(GetParam().raw)).toStdString(), std::string(GetParam().escaped));
}

INSTANTIATE_TEST_SUITE_P(Table, LogEscaping, ::testing::Values(
    EscapeCase { "plain text", "plain text" },
    EscapeCase { "a\nb", "a\\nb" },
    EscapeCase { "a\rb", "a\\rb" },
    EscapeCase { "a\tb", "a\\tb" },
    EscapeCase { "\x1b[31mred", "\\u001b[31mred" },
    EscapeCase { "\x7f", "\\u007f" },
    EscapeCase { "\u0085", "\\u0085" },
    EscapeCase { "a\u2028b\u2029", "a\\u2028b\\u2029" },
    EscapeCase { "Caf\u00E9 \U0001F4F7", "Caf\u00E9 \U0001F4F7" }));

TEST(LogLine, NoOutsideValueCanForgeALine)
{
    // The message embeds a whole line in the log format, framed by a newline and a carriage
    // return, to look like a second entry.
    const QString forged = QStringLiteral("ok\n2024-03-05T09:07:03+0100 error com.corvane.app: [Corvane] forged\r");
    // The forged text goes into a metadata value, and a key carries a newline of its own.
    const LogMetadata metadata { { QStringLiteral("volume"), forged }, { QStringLiteral("na\nme"), QStringLiteral("x") } };
    const QString line = Log::formatLine(event(LogLevel::Info, forged, metadata, QStringLiteral("label\n")), kRomeWinter);
    // Exactly one newline, the terminator, means none of the message, value, key or label could
    // break the line.
    EXPECT_EQ(line.count(u'\n'), 1);
    EXPECT_TRUE(line.endsWith(u'\n'));
    EXPECT_FALSE(line.contains(u'\r'));
    EXPECT_TRUE(line.contains(QStringLiteral("volume=ok\\n2024-03-05T09:07:03+0100 error")));
}

class LogHandlerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // setHandler returns the handler it replaces, kept here for TearDown. The lambda captures
        // this, so it must be removed before the fixture is destroyed.
        previous_ = Log::setHandler([this](const LogEvent& e) { events_.push_back(e); });
    }
    void TearDown() override { Log::setHandler(previous_); }

    std::vector<LogEvent> events_;
    Log::Handler previous_;
};

// Four calls are made, and the debug one must leave no event, so three are recorded, in call
// order.
TEST_F(LogHandlerTest, EveryLoggerReachesTheOneHandlerAndDebugIsDropped)
{
    const Logger engine(QStringLiteral("com.corvane.copy-engine"));
    const Logger store(QStringLiteral("com.corvane.database"));
    engine.debug(QStringLiteral("dropped"));
    engine.info(QStringLiteral("Import avviato"), { { QStringLiteral("project"), QStringLiteral("Wedding") } });
    store.warning(QStringLiteral("Lento"));
    store.error(QStringLiteral("Errore"));
    ASSERT_EQ(events_.size(), 3u);
    EXPECT_EQ(events_[0].level, LogLevel::Info);
    EXPECT_EQ(events_[0].label, QStringLiteral("com.corvane.copy-engine"));
    EXPECT_EQ(events_[0].metadata.at(QStringLiteral("project")), QStringLiteral("Wedding"));
    EXPECT_EQ(events_[1].level, LogLevel::Warning);
    EXPECT_EQ(events_[1].label, QStringLiteral("com.corvane.database"));
    EXPECT_EQ(events_[2].level, LogLevel::Error);
    EXPECT_EQ(events_[2].message, QStringLiteral("Errore"));
}

TEST_F(LogHandlerTest, WithoutAHandlerLinesGoToStandardErrorInTheLineFormat)
{
    // An empty handler selects the standard-error path. TearDown still restores the handler saved
    // in SetUp.
    Log::setHandler({});
    ::testing::internal::CaptureStderr();
    Logger(QStringLiteral("com.corvane.app")).warning(QStringLiteral("Riga\nfalsa"), { { QStringLiteral("path"), QStringLiteral("/tmp/a b") } });
    Logger(QStringLiteral("com.corvane.app")).debug(QStringLiteral("dropped"));
    const QString written = QString::fromStdString(::testing::internal::GetCapturedStderr());
    // Only the shape of the time is matched, since the real clock is used. The space in "/tmp/a b"
    // stays unquoted, the message's newline is escaped, and the $ after the single \n shows that
    // the debug call wrote nothing.
    static const QRegularExpression line(QStringLiteral(
        R"(^\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}[+-]\d{4} warning com\.corvane\.app: path=/tmp/a b \[Corvane\] Riga\\nfalsa\n$)"));
    EXPECT_TRUE(line.match(written).hasMatch()) << written.toStdString();
}

} // namespace
