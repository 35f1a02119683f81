#include "DisplayGuard.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <cstdio>
#include <cstdlib>

namespace {

struct Held {
    QtMsgType type;
    QByteArray category;
    QString message;
};

QList<Held> held;

void holdOrLeave(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (type == QtFatalMsg) {
        const QByteArray display = qgetenv("DISPLAY");
        const QByteArray wayland = qgetenv("WAYLAND_DISPLAY");
        QByteArray where;
        if (!display.isEmpty())
            where += " DISPLAY=" + display;
        if (!wayland.isEmpty())
            where += " WAYLAND_DISPLAY=" + wayland;
        const QByteArray line = "Corvane: cannot open the window: no display could be reached ("
            + (where.isEmpty() ? QByteArray("neither DISPLAY nor WAYLAND_DISPLAY is set") : where.trimmed())
            + "); corvane --help shows the command line\n";
        std::fwrite(line.constData(), 1, static_cast<size_t>(line.size()), stderr);
        std::fflush(stderr);
        std::_Exit(1);
    }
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
