/*
 * Turns Qt's fatal start-up messages into a plain exit. While a guard is installed, holdOrLeave
 * keeps every other message in the file-wide list `held`, and a fatal one ends the process with
 * status 1 through leave(). The destructor puts the earlier handler back and replays the held
 * messages through it, so nothing is lost once start-up succeeded.
 */
#include "DisplayGuard.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <cstdio>
#include <cstdlib>
#include <utility>

namespace {

struct Held {
    QtMsgType type;
    QByteArray category;
    QString message;
};

QList<Held> held;

// Whether Qt's messages of the attempt say that the platform found no display server, rather
// than that a plugin or a library it needs is missing.
bool noDisplayReached()
{
    // Scans the messages held so far, which never include the fatal one itself, for either phrase;
    // the match ignores case.
    for (const Held& message : held) {
        if (message.message.contains(QLatin1String("could not connect to display"), Qt::CaseInsensitive)
            || message.message.contains(QLatin1String("Failed to create wl_display"), Qt::CaseInsensitive))
            return true;
    }
    return false;
}

void leave(const QByteArray& line)
{
    std::fwrite(line.constData(), 1, static_cast<size_t>(line.size()), stderr);
    std::fflush(stderr);
    // _Exit ends the process without returning to Qt, so Qt's abort after the fatal message never
    // runs, and neither do exit handlers or static destructors.
    std::_Exit(1);
}

void holdOrLeave(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (type == QtFatalMsg) {
        if (!noDisplayReached()) {
            // Anything else (no such platform, a plugin that cannot be loaded) in Qt's own words.
            for (const Held& each : std::exchange(held, {}))
                std::fprintf(stderr, "%s\n", each.message.toLocal8Bit().constData());
            leave("Corvane: cannot open the window: " + message.trimmed().toLocal8Bit() + '\n');
        }
        const QByteArray display = qgetenv("DISPLAY");
        const QByteArray wayland = qgetenv("WAYLAND_DISPLAY");
        QByteArray where;
        if (!display.isEmpty())
            where += " DISPLAY=" + display;
        if (!wayland.isEmpty())
            where += " WAYLAND_DISPLAY=" + wayland;
        // With only DISPLAY=:0 set, `where` is " DISPLAY=:0" and the line reads "(DISPLAY=:0)"
        // after trimming.
        leave("Corvane: cannot open the window: no display could be reached ("
              + (where.isEmpty() ? QByteArray("neither DISPLAY nor WAYLAND_DISPLAY is set") : where.trimmed())
              + "); corvane --help shows the command line\n");
    }
    // A null category is stored as "default".
    held.append({ type, QByteArray(context.category ? context.category : "default"), message });
}

} // namespace

DisplayGuard::DisplayGuard()
{
    previous_ = qInstallMessageHandler(holdOrLeave);
}

DisplayGuard::~DisplayGuard()
{
    qInstallMessageHandler(previous_);
    const QList<Held> messages = std::exchange(held, {});
    for (const Held& message : messages) {
        const QMessageLogContext context(nullptr, 0, nullptr, message.category.constData());
        if (previous_)
            previous_(message.type, context, message.message);
    }
}
