#pragma once

#include <QString>
#include <QTemporaryDir>
#include <QByteArray>

// A temporary folder that removes itself, with small helpers to fill it.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    QString path() const { return dir_.path(); }
    QString filePath(const QString& relative) const { return dir_.filePath(relative); }
    // Writes bytes to a relative path, creating folders; returns the absolute path.
    QString write(const QString& relative, const QByteArray& bytes) const;
    QString mkdir(const QString& relative) const;

private:
    QTemporaryDir dir_;
};

// Reads a whole file; empty when it cannot be read.
QByteArray readAll(const QString& path);

// Path of a file of the shared real-media collection, or empty when it is not present.
QString sharedMedia(const QString& relative);
