#pragma once

#include "ui/adapters/Panels.h"

#include <QList>
#include <functional>

// Panels that answer from a script: each call takes the next answer (nothing when the script
// is used up, as when the user cancels), counts the calls and keeps the folders they start in.
class FakePanels final : public Panels {
public:
    // Runs while a folder panel is open, as what the user does meanwhile (a click that reaches
    // the window as the panel closes).
    std::function<void()> whileOpen;
    QList<std::optional<QString>> folders;
    int folderCalls = 0;
    QStringList startFolders;

    std::optional<QString> chooseFolder(const QString& startFolder) override
    {
        ++folderCalls;
        startFolders << startFolder;
        if (whileOpen)
            whileOpen();
        return folders.isEmpty() ? std::nullopt : folders.takeFirst();
    }
    QList<std::optional<QString>> openedFiles;
    int openCalls = 0;
    QString lastOpenTitle;

    std::optional<QString> openFile(const QString& title, const QStringList&, const QString& startFolder) override
    {
        ++openCalls;
        startFolders << startFolder;
        lastOpenTitle = title;
        return openedFiles.isEmpty() ? std::nullopt : openedFiles.takeFirst();
    }
    // Save panels: the next scripted path; the suggested names are kept; overwrite answers.
    QList<std::optional<QString>> saves;
    QStringList suggestedNames;
    bool allowsOverwrite = false;
    int overwriteQuestions = 0;

    QStringList prompts;

    // Save panels shown for real (QFileDialog), where a test drives the panel itself.
    Panels* savesThrough = nullptr;

    std::optional<QString> saveFile(const QString& title, const QString& suggestedName, const QStringList& filters,
                                    const QString& prompt, const QString& startFolder) override
    {
        suggestedNames << suggestedName;
        prompts << prompt;
        startFolders << startFolder;
        if (savesThrough)
            return savesThrough->saveFile(title, suggestedName, filters, prompt, startFolder);
        return saves.isEmpty() ? std::nullopt : saves.takeFirst();
    }
    bool confirmOverwrite(const QString&) override
    {
        ++overwriteQuestions;
        return allowsOverwrite;
    }
};
