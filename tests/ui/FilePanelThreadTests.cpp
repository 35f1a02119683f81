#include "ModalDriver.h"
#include "support/CallerRecordingFolder.h"
#include "support/TempDir.h"

#include "ui/adapters/Panels.h"
#include "ui/presenters/ProjectDetailPresenter.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QLineEdit>
#include <QTimer>
#include <functional>
#include <gtest/gtest.h>

namespace {

// The name the user of a panel types, read in this process and in any child it starts.
constexpr char kTypedName[] = "CORVANE_TEST_PANEL_TYPES";

// Types the name into a shown file panel and accepts it, as the panel's default button does.
void typeAndAccept(QWidget* modal)
{
    auto* dialog = qobject_cast<QFileDialog*>(modal);
    auto* name = dialog ? dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit")) : nullptr;
    if (!name || !dialog->isVisible())
        return;
    name->setText(qEnvironmentVariable(kTypedName));
    QMetaObject::invokeMethod(dialog, "accept");
}

// A child of this binary that shows a panel for the window has the same user.
void playTheUserInAPanelChild()
{
    if (!qEnvironmentVariableIsSet(kTypedName))
        return;
    auto* poll = new QTimer(QCoreApplication::instance());
    QObject::connect(poll, &QTimer::timeout, [] { typeAndAccept(QApplication::activeModalWidget()); });
    poll->start(20);
}

} // namespace

Q_COREAPP_STARTUP_FUNCTION(playTheUserInAPanelChild)

// A share that stops answering holds whatever looks at it. The window's panels look at the
// folder they show and at the typed name elsewhere: the window's thread makes no call there.
TEST(FileDialogPanels, TheWindowsThreadMakesNoCallOnTheFolderAPanelShows)
{
    const TempDir dir;
    const QString backing = dir.mkdir(QStringLiteral("backing"));
    const QString mount = dir.mkdir(QStringLiteral("share"));
    dir.write(QStringLiteral("backing/Older.csv"), "File,\n");
    dir.mkdir(QStringLiteral("backing/Sub"));
    CallerRecordingFolder folder(backing, mount, dir.filePath(QStringLiteral("calls.log")));
    if (!folder.whyUnavailable().isEmpty())
        GTEST_SKIP() << folder.whyUnavailable().toStdString();
    const struct {
        const char* panel;
        std::function<std::optional<QString>(Panels&)> open;
        QString typed;
    } cases[] = {
        { "report", [&](Panels& p) {
             return p.saveFile(ProjectDetailPresenter::kReportMessage, QStringLiteral("Wedding - Import Report.csv"),
                               { QStringLiteral("CSV (*.csv)") }, ProjectDetailPresenter::kExportPrompt, mount);
         }, QStringLiteral("Shared.csv") },
        { "open", [&](Panels& p) { return p.openFile(QStringLiteral("Open"), {}, mount); }, QStringLiteral("Older.csv") },
        { "folder", [&](Panels& p) { return p.chooseFolder(mount); }, QStringLiteral("Sub") },
    };
    FileDialogPanels panels;
    for (const auto& each : cases) {
        folder.clear();
        qputenv(kTypedName, each.typed.toUtf8());
        std::optional<QString> chosen;
        const QString stuck = driveModal([&] { chosen = each.open(panels); }, [](QWidget* modal, QString& awaited) {
            awaited = QStringLiteral("the panel to take the typed name");
            typeAndAccept(modal);
        });
        qunsetenv(kTypedName);
        EXPECT_EQ(stuck.toStdString(), "") << each.panel;
        EXPECT_EQ(chosen.value_or(QStringLiteral("nothing")).toStdString(), (mount + u'/' + each.typed).toStdString()) << each.panel;
        EXPECT_GT(folder.callCount(), 0) << each.panel;
        for (const CallerRecordingFolder::Call& call : folder.callsFrom(CallerRecordingFolder::mainThread()))
            ADD_FAILURE() << each.panel << " panel, window's thread: " << call.operation.toStdString() << ' ' << call.path.toStdString();
    }
}
