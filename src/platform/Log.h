#pragma once

#include <QDateTime>
#include <QString>
#include <functional>
#include <map>

// The logging front end: one logger per component label, three levels, text metadata,
// one process-wide handler. The default handler writes one line per event to standard error.
enum class LogLevel { Debug, Info, Warning, Error };

using LogMetadata = std::map<QString, QString>;

struct LogEvent {
    LogLevel level;
    QString label;
    QString message;
    LogMetadata metadata;
};

class Logger {
public:
    explicit Logger(QString label) : label_(std::move(label)) {}

    void debug(const QString& message, const LogMetadata& metadata = {}) const;
    void info(const QString& message, const LogMetadata& metadata = {}) const;
    void warning(const QString& message, const LogMetadata& metadata = {}) const;
    void error(const QString& message, const LogMetadata& metadata = {}) const;

    const QString& label() const { return label_; }

private:
    QString label_;
};

namespace Log {

using Handler = std::function<void(const LogEvent&)>;

// Installs the handler that writes formatted lines to standard error.
void bootstrap();
// Replaces the process-wide handler (tests record events this way); returns the previous one.
Handler setHandler(Handler handler);
// The line written for an event at a given local time, with its line end.
QString formatLine(const LogEvent& event, const QDateTime& localTime);
// Escapes control characters so that no outside value can forge a log line.
QString escaped(const QString& text);

} // namespace Log
