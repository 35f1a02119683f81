#pragma once

#include "ui/adapters/Panels.h"

#include <QList>

// Panels that answer from a script: each call takes the next answer (nothing when the script
// is used up, as when the user cancels), and counts the calls.
class FakePanels final : public Panels {
public:
    QList<std::optional<QString>> folders;
    int folderCalls = 0;

    std::optional<QString> chooseFolder() override
    {
        ++folderCalls;
        return folders.isEmpty() ? std::nullopt : folders.takeFirst();
    }
    std::optional<QString> openFile(const QString&, const QStringList&) override { return std::nullopt; }
    std::optional<QString> saveFile(const QString&, const QString&, const QStringList&) override { return std::nullopt; }
};
