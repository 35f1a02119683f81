#pragma once

#include <QRect>
#include <QString>
#include <QStringList>
#include <QtGui/qwindowdefs.h>
#include <functional>
#include <optional>

class QFileDialog;

// The modal file panels of the window. Each call returns only when its panel is closed; a
// panel closed without a choice gives nothing. Each opens in `startFolder`, the folder of the
// value it replaces; in the user's home folder when there is none or it is not a folder. Tests
// hand the screens a scripted stand-in.
class Panels {
public:
    virtual ~Panels() = default;

    // A folder for a destination ("Choose", "Choose the project's archive folder").
    virtual std::optional<QString> chooseFolder(const QString& startFolder) = 0;
    // An existing file, filtered by name patterns such as "*.json" (none: every file).
    virtual std::optional<QString> openFile(const QString& title, const QStringList& nameFilters, const QString& startFolder) = 0;
    // A file to write, starting from a suggested name; `prompt` labels the default button.
    virtual std::optional<QString> saveFile(const QString& title, const QString& suggestedName, const QStringList& nameFilters,
                                            const QString& prompt, const QString& startFolder) = 0;
    // Whether an existing file may be replaced, asked when the chosen name had to change after
    // its panel closed (an extension appended). Without a way to ask, nothing is replaced.
    virtual bool confirmOverwrite(const QString& path);
    // Closes the file panel being waited for, as its Cancel would: the waiting call returns
    // nothing at once, whatever holds the panel.
    virtual void giveUp() {}
};

// The panels on QFileDialog in this process; needs a QApplication. A panel looks at the folders
// it shows and at the name typed into it on the thread that opened it.
class PanelDialogs final : public Panels {
public:
    // On X11, the panels stand in front of the window of id `inFrontOf` (0: none), which may be
    // another process's, over the part of `place` (that window's, on the screen) below its top;
    // `shown` is told each panel's window before it shows.
    explicit PanelDialogs(WId inFrontOf = 0, const QRect& place = {}, std::function<void(WId)> shown = {})
        : inFrontOf_(inFrontOf)
        , place_(place)
        , shown_(std::move(shown))
    {
    }
    std::optional<QString> chooseFolder(const QString& startFolder) override;
    std::optional<QString> openFile(const QString& title, const QStringList& nameFilters, const QString& startFolder) override;
    std::optional<QString> saveFile(const QString& title, const QString& suggestedName, const QStringList& nameFilters,
                                    const QString& prompt, const QString& startFolder) override;
    bool confirmOverwrite(const QString& path) override;

private:
    std::optional<QString> firstChoice(QFileDialog& dialog);

    WId inFrontOf_;
    QRect place_;
    std::function<void(WId)> shown_;
};

class PanelChild;

// The window's panels. Each file panel is a PanelDialogs of a short-lived child of this program:
// a folder on a disk that stops answering holds that child, never the window's thread, which
// goes on drawing while it waits for the answer and may give up on it: then the panel leaves
// the screen at once, whatever its child waits for, and the window has the keyboard back. A
// panel stands in front of the window that was active when it was asked for. The replace
// question reads no file and is asked here.
class FileDialogPanels final : public Panels {
public:
    std::optional<QString> chooseFolder(const QString& startFolder) override;
    std::optional<QString> openFile(const QString& title, const QStringList& nameFilters, const QString& startFolder) override;
    std::optional<QString> saveFile(const QString& title, const QString& suggestedName, const QStringList& nameFilters,
                                    const QString& prompt, const QString& startFolder) override;
    bool confirmOverwrite(const QString& path) override;
    void giveUp() override;

private:
    std::optional<QString> shownByChild(quint8 kind, const QString& startFolder, const QString& title = {},
                                        const QString& suggestedName = {}, const QStringList& nameFilters = {},
                                        const QString& prompt = {});

    PanelChild* waitedFor_ = nullptr;
};

// This program as the child that shows one file panel for the window: the exit status when the
// arguments ask for it (before any application object exists), nothing otherwise.
std::optional<int> answerFilePanel(int& argc, char** argv);
