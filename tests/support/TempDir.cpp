#include "TempDir.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <filesystem>
#include <system_error>

TempDir::TempDir() : dir_(QDir::tempPath() + "/corvane-test-XXXXXX") {}

// Removed by bytes: Qt's own removal goes through QString and cannot name, so leaves behind, the
// files the tests give names that are not valid UTF-8.
TempDir::~TempDir()
{
    if (!dir_.isValid())
        return;
    std::error_code ignored;
    std::filesystem::remove_all(std::filesystem::path(QFile::encodeName(dir_.path()).toStdString()), ignored);
}

QString TempDir::write(const QString& relative, const QByteArray& bytes) const
{
    const QString full = dir_.filePath(relative);
    QDir().mkpath(QFileInfo(full).absolutePath());
    QFile f(full);
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        f.write(bytes);
    return full;
}

QString TempDir::mkdir(const QString& relative) const
{
    const QString full = dir_.filePath(relative);
    QDir().mkpath(full);
    return full;
}

QByteArray readAll(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.readAll();
}

QString sharedMedia(const QString& relative)
{
    QString root = qEnvironmentVariable("CORVANE_SHARED_MEDIA");
    if (root.isEmpty())
        return {};
    const QString full = root + "/" + relative;
    return QFileInfo::exists(full) ? full : QString();
}
