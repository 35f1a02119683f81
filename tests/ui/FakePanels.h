#pragma once

#include "ui/adapters/Panels.h"

#include <QList>
#include <functional>

// Panels that answer from a script: each call takes the next answer (nothing when the script
// is used up, as when the user cancels), and counts the calls.
class FakePanels final : public Panels {
public:
    // Runs while a folder panel is open, as what the user does meanwhile (a click that reaches
    // the window as the panel closes).
    std::function<void()> whileOpen;
    QList<std::optional<QString>> folders;
    int folderCalls = 0;

    std::optional<QString> chooseFolder() override
    {
        ++folderCalls;
        if (whileOpen)
            whileOpen();
        return folders.isEmpty() ? std::nullopt : folders.takeFirst();
    }
    QList<std::optional<QString>> openedFiles;
    int openCalls = 0;
    QString lastOpenTitle;

    std::optional<QString> openFile(const QString& title, const QStringList&) override
    {
        ++openCalls;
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
                                    const QString& prompt) override
    {
        suggestedNames << suggestedName;
        prompts << prompt;
        if (savesThrough)
            return savesThrough->saveFile(title, suggestedName, filters, prompt);
        return saves.isEmpty() ? std::nullopt : saves.takeFirst();
    }
    bool confirmOverwrite(const QString&) override
    {
        ++overwriteQuestions;
        return allowsOverwrite;
    }
};
