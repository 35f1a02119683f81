#pragma once

#include "support/TestWait.h"

#include <QProcess>
#include <QStandardPaths>
#include <QString>

// A virtual X server of the test's own, on the first free display number, stopped at the end.
// It never resets when its last client (the probe below) leaves: with other servers starting
// beside it, one that reset now and then took no more clients, and the window found no display.
class VirtualDisplay {
public:
    VirtualDisplay()
    {
        const QString xvfb = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
        const QString xdpyinfo = QStandardPaths::findExecutable(QStringLiteral("xdpyinfo"));
        if (xvfb.isEmpty() || xdpyinfo.isEmpty()) {
            missing_ = QStringLiteral("Xvfb or xdpyinfo is not installed (packages xvfb, x11-utils), so there is no virtual X display");
            return;
        }
        server_.start(xvfb, { "-displayfd", "1", "-noreset", "-screen", "0", "1280x800x24", "-nolisten", "tcp" });
        QByteArray number;
        while (!number.contains('\n') && server_.waitForReadyRead(60000))
            number += server_.readAllStandardOutput();
        if (!number.trimmed().isEmpty())
            name_ = u':' + QString::fromLatin1(number.trimmed());
        // Used once a client gets an answer from it, however long a busy machine keeps it from one.
        const auto answers = [&] {
            QProcess probe;
            probe.start(xdpyinfo, { "-display", name_ });
            return probe.waitForFinished(30000) && probe.exitStatus() == QProcess::NormalExit && probe.exitCode() == 0;
        };
        if (name_.isEmpty() || !waitUntil([&] { return answers() || server_.state() != QProcess::Running; }, 60000)
            || server_.state() != QProcess::Running)
            name_.clear();
    }
    ~VirtualDisplay()
    {
        server_.terminate();
        server_.waitForFinished(10000);
    }

    // Why there is no display to use; empty when the tools exist.
    const QString& missing() const { return missing_; }
    // Why a test of the display cannot run: that, or the first of the tools it needs beside it
    // that is not installed; empty when all exist.
    QString missing(const QStringList& tools) const
    {
        for (const QString& tool : tools) {
            if (missing_.isEmpty() && QStandardPaths::findExecutable(tool).isEmpty())
                return tool + QStringLiteral(" is not installed");
        }
        return missing_;
    }
    // The display's name (":3"); empty when the server never answered.
    const QString& name() const { return name_; }
    bool running() const { return server_.state() == QProcess::Running; }
    QString errors() { return QString::fromLocal8Bit(server_.readAllStandardError()); }

private:
    QProcess server_;
    QString missing_;
    QString name_;
};
