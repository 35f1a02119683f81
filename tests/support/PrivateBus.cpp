/*
 * Starts test runs on a D-Bus session bus of their own. writePrivateBusConfig writes the bus
 * configuration file. runOnPrivateSessionBus writes one into a temporary folder and runs this test
 * binary again under dbus-run-session, marking the child through an environment variable that
 * onPrivateSessionBus reads back. privateBusUnavailableReason says beforehand whether both tools
 * are on the PATH.
 */
#include "PrivateBus.h"

#include "TempDir.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>

namespace {

const char* kPrivateSessionBusVariable = "CORVANE_TEST_PRIVATE_SESSION_BUS";

} // namespace

QString writePrivateBusConfig(const QString& folder, const QString& type, const QString& listen)
{
    const QString path = QDir(folder).filePath(type + QStringLiteral("-bus.conf"));
    QFile file(path);
    // An empty returned path tells the caller the file could not be opened for writing.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return {};
    // The listen address is HTML-escaped because it becomes XML element text.
    file.write(QStringLiteral(R"(<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>%1</type>
  <listen>%2</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow user="*"/>
    <allow own="*"/>
    <allow send_destination="*"/>
    <allow receive_sender="*"/>
  </policy>
</busconfig>
)")
                   .arg(type, listen.toHtmlEscaped())
                   .toUtf8());
    return path;
}

QString privateBusUnavailableReason()
{
    for (const char* tool : { "dbus-daemon", "dbus-run-session" })
        if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
            return QStringLiteral("%1 is not installed (Debian package dbus)").arg(QString::fromLatin1(tool));
    return {};
}

ChildRun runOnPrivateSessionBus(const QString& gtestFilter)
{
    ChildRun run;
    // The folder and its configuration are removed when this function returns, after the child has
    // ended.
    TempDir dir;
    const QString config = writePrivateBusConfig(dir.path(), QStringLiteral("session"),
                                                 QStringLiteral("unix:tmpdir=") + QDir::tempPath());
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(kPrivateSessionBusVariable), QStringLiteral("1"));
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QStringLiteral("dbus-run-session"),
                { QStringLiteral("--config-file=") + config, QStringLiteral("--"), QCoreApplication::applicationFilePath(),
                  QStringLiteral("--gtest_filter=") + gtestFilter });
    // A child still running after a minute is killed and reaped, and whatever it printed is still
    // returned.
    if (!child.waitForFinished(60000)) {
        child.kill();
        child.waitForFinished();
    }
    run.output = QString::fromLocal8Bit(child.readAll());
    // A crash or kill gives -1, the same as ChildRun's default.
    run.status = child.exitStatus() == QProcess::NormalExit ? child.exitCode() : -1;
    return run;
}

bool onPrivateSessionBus()
{
    return qgetenv(kPrivateSessionBusVariable) == "1";
}
