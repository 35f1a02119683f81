#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>

// Status of a helper program (mount, mkfs.ext4, truncate, ...); -1 when it could not run or did
// not end within a minute.
inline int runHelperProgram(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    if (!process.waitForFinished(60000))
        return -1;
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}
