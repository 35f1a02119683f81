#pragma once

#include "SoftwareUpdater.h"

#include "platform/FreedesktopNotifier.h"
#include "platform/Log.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>

class ProjectManager;
class QApplication;
class QQmlApplicationEngine;
class QQuickWindow;
class RootViewModel;
class StallProbe;
class TerminationSignals;

// The windowed program: the launch steps, the one main window with its menu commands, the
// controller started when the window first shows, the update checks with their relaunch veto,
// and an orderly end (every import stopped and its history written before the process leaves).
class AppShell : public QObject {
    Q_OBJECT
public:
    struct Options {
        QString screenshotPath;
        int screenshotAfterMs = 1000;
        // Demo mode only: the tour counts as seen for this run; a project is armed after start.
        bool demoSkipTour = false;
        std::optional<int> demoArmIndex;
        // Demo mode only: a project's detail screen opens after start.
        std::optional<int> demoOpenIndex;
        // Demo mode only: the new-project sheet opens with a filled-in draft.
        bool demoNewProject = false;
        // Demo mode only: the settings screen opens, with one demo volume ignored.
        bool demoSettings = false;
        // The window's width for a screenshot (never below its minimum).
        std::optional<int> windowWidth;
        // Its height likewise, so lower cards come into a screenshot.
        std::optional<int> windowHeight;
    };
    static Options parse(const QStringList& arguments);

    explicit AppShell(Options options, QObject* parent = nullptr);
    ~AppShell() override;

    // Runs the launch steps and shows the window; false when the window cannot be made.
    bool launch();
    // The relaunch veto of the update checks.
    bool mayRelaunch() const;
    // QML warnings seen so far (a screenshot run fails on any).
    static int qmlWarningCount();

private:
    void launchSteps();
    void windowAppeared();
    void takeScreenshot();
    void shutDown();

    Options options_;
    Logger logger_ { QStringLiteral("com.corvane.app") };
    // Ctrl-C, logout and shutdown (SIGINT, SIGTERM, SIGHUP) quit the way the Quit command does.
    std::unique_ptr<TerminationSignals> terminations_;
    std::unique_ptr<StallProbe> stallProbe_;
    std::unique_ptr<FreedesktopNotifier> notifier_;
    std::unique_ptr<SoftwareUpdater> updater_;
    std::unique_ptr<ProjectManager> manager_;
    std::unique_ptr<RootViewModel> root_;
    std::unique_ptr<QQmlApplicationEngine> engine_;
    QPointer<QQuickWindow> window_;
    // Weak: set once the window has appeared, read by the relaunch veto.
    QPointer<ProjectManager> startedManager_;
    bool shutDown_ = false;
    int quitSignal_ = 0;
};
