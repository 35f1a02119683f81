/*
 * Sends log events to one process-wide handler, guarded by a mutex, or writes them to standard
 * error as formatted lines when none is set. Each Logger method passes its label, and debug events
 * are dropped before the lock is taken. setHandler swaps the handler and returns the previous one
 * so a caller can put it back; bootstrap installs the standard-error writer. formatLine puts local
 * time with its UTC offset, level, label, sorted metadata and a fixed tag before the message,
 * escaping control characters so each event stays on one line.
 */
#include "Log.h"

#include <QDateTime>
#include <QTimeZone>
#include <cstdio>
#include <mutex>

namespace {

std::mutex& handlerMutex()
{
    static std::mutex mutex;
    return mutex;
}

Log::Handler& currentHandler()
{
    static Log::Handler handler;
    return handler;
}

const char* levelText(LogLevel level)
{
    switch (level) {
    case LogLevel::Debug: return "debug";
    case LogLevel::Info: return "info";
    case LogLevel::Warning: return "warning";
    case LogLevel::Error: return "error";
    }
    // Reached only for a value outside the four enumerators.
    return "info";
}

void writeToStandardError(const LogEvent& event)
{
    const QByteArray line = Log::formatLine(event, QDateTime::currentDateTime()).toUtf8();
    std::fwrite(line.constData(), 1, static_cast<size_t>(line.size()), stderr);
    std::fflush(stderr);
}

void emitEvent(LogLevel level, const QString& label, const QString& message, const LogMetadata& metadata)
{
    // Events below info are dropped.
    if (level == LogLevel::Debug)
        return;
    LogEvent event { level, label, message, metadata };
    // The lock is held while the handler runs, so handlers never run concurrently, and a handler
    // that logs again would try to take the same non-recursive mutex.
    std::lock_guard lock(handlerMutex());
    if (currentHandler())
        currentHandler()(event);
    else
        writeToStandardError(event);
}

} // namespace

void Logger::debug(const QString& message, const LogMetadata& metadata) const { emitEvent(LogLevel::Debug, label_, message, metadata); }
void Logger::info(const QString& message, const LogMetadata& metadata) const { emitEvent(LogLevel::Info, label_, message, metadata); }
void Logger::warning(const QString& message, const LogMetadata& metadata) const { emitEvent(LogLevel::Warning, label_, message, metadata); }
void Logger::error(const QString& message, const LogMetadata& metadata) const { emitEvent(LogLevel::Error, label_, message, metadata); }

namespace Log {

void bootstrap()
{
    std::lock_guard lock(handlerMutex());
    currentHandler() = writeToStandardError;
}

Handler setHandler(Handler handler)
{
    std::lock_guard lock(handlerMutex());
    Handler previous = std::move(currentHandler());
    currentHandler() = std::move(handler);
    return previous;
}

QString escaped(const QString& text)
{
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (u == u'\n')
            out += QStringLiteral("\\n");
        else if (u == u'\r')
            out += QStringLiteral("\\r");
        else if (u == u'\t')
            out += QStringLiteral("\\t");
        else if (c.category() == QChar::Other_Control || u == 0x2028 || u == 0x2029)
            out += QStringLiteral("\\u%1").arg(static_cast<int>(u), 4, 16, QChar(u'0'));
        else
            out += c;
    }
    return out;
}

QString formatLine(const LogEvent& event, const QDateTime& localTime)
{
    // The offset in seconds becomes a sign and hhmm: 19800 gives +0530 and -3600 gives -0100.
    const int offset = localTime.offsetFromUtc();
    const int absOffset = offset < 0 ? -offset : offset;
    const QString zone = QStringLiteral("%1%2%3")
                             .arg(QChar(offset < 0 ? u'-' : u'+'))
                             .arg(absOffset / 3600, 2, 10, QChar(u'0'))
                             .arg((absOffset % 3600) / 60, 2, 10, QChar(u'0'));
    QString line = localTime.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")) + zone;
    line += u' ';
    line += QLatin1String(levelText(event.level));
    line += u' ';
    line += escaped(event.label) + u':';
    if (!event.metadata.empty()) {
        // std::map keeps the keys sorted.
        for (const auto& [key, value] : event.metadata)
            line += u' ' + escaped(key) + u'=' + escaped(value);
    }
    line += QStringLiteral(" [Corvane] ");
    line += escaped(event.message);
    line += u'\n';
    return line;
}

} // namespace Log
