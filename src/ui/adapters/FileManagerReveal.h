#pragma once

#include <QString>

class QObject;

// Shows a file or folder in the desktop's file manager, selected (org.freedesktop.FileManager1
// ShowItems, asked without waiting); without one, the folder itself (or the file's folder) opens.
namespace FileManagerReveal {
void show(const QString& path, QObject* context);
}
