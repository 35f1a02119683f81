#include "ModalDriver.h"
#include "WindowDriver.h"
#include "support/ProjectSaves.h"
#include "support/TempDir.h"

#include "services/store/DatabaseService.h"
#include "ui/adapters/Panels.h"
#include "ui/presenters/ImportSettingsLink.h"
#include "ui/presenters/ProjectDetailPresenter.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCompleter>
#include <QDialogButtonBox>
#include <QPushButton>
#include <QDir>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QLineEdit>
#include <QProcess>
#include <QTimer>
#include <functional>
#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <unistd.h>

namespace {

struct SeenPanel {
    QString title;
    QString acceptLabel;
    QString folder;
};

// Runs a panel call and, once its dialog is up, reads what the user sees and cancels it.
SeenPanel seen(const std::function<void()>& run)
{
    SeenPanel out;
    const QString stuck = driveModal(run, [&](QWidget* modal, QString& awaited) {
        awaited = QStringLiteral("a file panel to show");
        auto* dialog = qobject_cast<QFileDialog*>(modal);
        if (!dialog)
            return;
        out = { dialog->windowTitle(), dialog->labelText(QFileDialog::Accept), dialog->directory().absolutePath() };
        dialog->reject();
    });
    EXPECT_EQ(stuck.toStdString(), "");
    return out;
}

// Every panel of the window, each opened in the folder given and cancelled.
const QList<std::pair<const char*, std::function<void(Panels&, const QString&)>>>& everyPanel()
{
    static const QList<std::pair<const char*, std::function<void(Panels&, const QString&)>>> panels = {
        { "folder chooser", [](Panels& p, const QString& in) { p.chooseFolder(in); } },
        { "import settings", [](Panels& p, const QString& in) {
             p.openFile(ImportSettingsLink::kPanelTitle, ImportSettingsLink::panelFilters(), in);
         } },
        { "every file", [](Panels& p, const QString& in) { p.openFile(QStringLiteral("Open"), {}, in); } },
        { "export", [](Panels& p, const QString& in) {
             p.saveFile(ProjectDetailPresenter::kExportMessage, QStringLiteral("Wedding.corvaneproject"),
                        { QStringLiteral("Corvane project (*.corvaneproject)") }, ProjectDetailPresenter::kExportPrompt, in);
         } },
        { "report", [](Panels& p, const QString& in) {
             p.saveFile(ProjectDetailPresenter::kReportMessage, QStringLiteral("Wedding.csv"), { QStringLiteral("CSV (*.csv)") },
                        ProjectDetailPresenter::kExportPrompt, in);
         } },
    };
    return panels;
}

// Runs a panel call over `folder` as a user looks at it: once its dialog is up, in the detailed
// view that shows each file's type and icon, with the folder listed and drawn; then cancels it.
void browse(const QString& folder, const std::function<void()>& run)
{
    QFileDialog* open = nullptr;
    const QString stuck = driveModal(run, [&](QWidget* modal, QString& awaited) {
        awaited = QStringLiteral("a file panel over %1 to show").arg(folder);
        auto* dialog = qobject_cast<QFileDialog*>(modal);
        if (!dialog || dialog == open)
            return;
        open = dialog;
        dialog->setViewMode(QFileDialog::Detail);
        auto* model = dialog->findChild<QFileSystemModel*>();
        EXPECT_TRUE(waitUntil([&] { return model && model->rowCount(model->index(folder)) > 0; }))
            << "the panel did not list " << folder.toStdString();
        for (QAbstractItemView* view : dialog->findChildren<QAbstractItemView*>())
            view->viewport()->repaint();
        WindowDriver::settle(600);
        dialog->reject();
    });
    EXPECT_EQ(stuck.toStdString(), "");
}

// The names in `folder` that any process opened or closed since the last call.
class FolderWatch {
public:
    explicit FolderWatch(const QString& folder)
        : fd_(inotify_init1(IN_NONBLOCK | IN_CLOEXEC))
    {
        inotify_add_watch(fd_, QFile::encodeName(folder).constData(), IN_OPEN | IN_CLOSE_WRITE | IN_CLOSE_NOWRITE);
    }
    ~FolderWatch() { ::close(fd_); }
    QStringList touched()
    {
        QStringList names;
        alignas(struct inotify_event) char buffer[8192];
        ssize_t length;
        while ((length = ::read(fd_, buffer, sizeof buffer)) > 0) {
            for (char* at = buffer; at < buffer + length;) {
                const auto* event = reinterpret_cast<const struct inotify_event*>(at);
                if (event->len > 0 && !names.contains(QString::fromUtf8(event->name)))
                    names << QString::fromUtf8(event->name);
                at += sizeof(struct inotify_event) + event->len;
            }
        }
        return names;
    }

private:
    int fd_;
};

} // namespace

// SQLite's locks are the process's: a panel that opened the database's files to guess their
// types would hand the database to the next other process while the window still writes.
TEST(FileDialogPanels, ListingTheDatabaseFolderOpensNoneOfItsFiles)
{
    const TempDir dir;
    const QString folder = dir.mkdir(QStringLiteral("Corvane"));
    DatabaseService store(folder + QStringLiteral("/corvane.sqlite"));
    store.save(Project::makeNew(QStringLiteral("Wedding"), dir.path(), QStringLiteral("{YYYY}")));
    dir.write(QStringLiteral("Corvane/notes"), "no extension tells what this is");
    dir.mkdir(QStringLiteral("Corvane/backups"));
    FolderWatch watch(folder);
    PanelDialogs panels;
    for (const auto& [name, panel] : everyPanel()) {
        browse(folder, [&] { panel(panels, folder); });
        EXPECT_EQ(watch.touched().join(u' ').toStdString(), "") << name;
    }
}

// Every panel opens in the folder of the value it replaces; without one, or when that folder is
// gone, in the user's home folder, never in the working folder (the root, from the desktop).
TEST(FileDialogPanels, EveryPanelOpensInTheFolderOfItsValueElseAtHome)
{
    const TempDir dir;
    const QString archive = dir.mkdir(QStringLiteral("Archive"));
    const QString previous = QDir::currentPath();
    QDir::setCurrent(QStringLiteral("/"));
    PanelDialogs panels;
    const struct {
        const char* value;
        QString start;
        QString opens;
    } cases[] = {
        { "a folder", archive, archive },
        { "none", QString(), QDir::homePath() },
        { "a folder that is gone", dir.filePath(QStringLiteral("Gone")), QDir::homePath() },
    };
    for (const auto& each : cases) {
        for (const auto& [name, panel] : everyPanel()) {
            const SeenPanel shown = seen([&] { panel(panels, each.start); });
            EXPECT_EQ(shown.folder.toStdString(), QDir(each.opens).absolutePath().toStdString()) << name << ", " << each.value;
        }
    }
    QDir::setCurrent(previous);
}

TEST(FileDialogPanels, ExportPanelsSayExport)
{
    const TempDir dir;
    PanelDialogs panels;
    std::optional<QString> chosen = QStringLiteral("untouched");
    const SeenPanel project = seen([&] {
        chosen = panels.saveFile(ProjectDetailPresenter::kExportMessage, dir.filePath("Wedding"),
                                 { QStringLiteral("Corvane project (*.corvaneproject)") }, ProjectDetailPresenter::kExportPrompt, {});
    });
    EXPECT_EQ(project.title.toStdString(), ProjectDetailPresenter::kExportMessage.toStdString());
    EXPECT_EQ(project.acceptLabel.toStdString(), "Export");
    EXPECT_FALSE(chosen.has_value());

    const SeenPanel report = seen([&] {
        panels.saveFile(ProjectDetailPresenter::kReportMessage, dir.filePath("Wedding.csv"), { QStringLiteral("CSV (*.csv)") },
                        ProjectDetailPresenter::kExportPrompt, {});
    });
    EXPECT_EQ(report.acceptLabel.toStdString(), "Export");
}

namespace {

// The sqlite3 command line on a file: its output, trimmed; empty when it failed.
QString sqliteCli(const QString& file, const QString& sql)
{
    QProcess process;
    process.start(QStringLiteral("sqlite3"), { file, sql });
    if (!process.waitForFinished(10000) || process.exitCode() != 0)
        return {};
    return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
}

class PanelsOverTheDatabase : public WindowFixture {
protected:
    std::optional<double> motionScale() const override { return 0; }
    bool showsAtSetUp() const override { return true; }
};

} // namespace

// The window shows every panel over its database's folder, another process uses the database
// and leaves; whatever the window saved before and after is in the file once it closes.
TEST_F(PanelsOverTheDatabase, EverySaveOutlivesThePanelsAndAnotherProcess)
{
    if (sqliteCli(QStringLiteral(":memory:"), QStringLiteral("SELECT 1;")) != u"1")
        GTEST_SKIP() << "the sqlite3 command line is not installed";
    const QString file = dir.filePath(QStringLiteral("db/corvane.sqlite"));
    ASSERT_TRUE(createProject(*manager, Project::makeNew(QStringLiteral("Before"), dir.path(), QStringLiteral("{YYYY}"))));

    dir.mkdir(QStringLiteral("db/backups"));
    PanelDialogs real;
    for (const auto& [name, panel] : everyPanel())
        browse(QFileInfo(file).absolutePath(), [&] { panel(real, QFileInfo(file).absolutePath()); });

    EXPECT_EQ(sqliteCli(file, QStringLiteral("CREATE TABLE visitor(x); INSERT INTO visitor VALUES (7); SELECT count(*) FROM project;")),
              QStringLiteral("1"));
    ASSERT_TRUE(createProject(*manager, Project::makeNew(QStringLiteral("After"), dir.path(), QStringLiteral("{YYYY}"))));
    settle();
    // Both sides see every save while the window runs.
    EXPECT_EQ(sqliteCli(file, QStringLiteral("SELECT name FROM project ORDER BY name;")).toStdString(), "After\nBefore");
    EXPECT_EQ(manager->projects().size(), 2);
    ASSERT_TRUE(createProject(*manager, Project::makeNew(QStringLiteral("Last"), dir.path(), QStringLiteral("{YYYY}"))));
    EXPECT_EQ(manager->projects().size(), 3);
    QStringList warnings = trap.take();
    warnings.removeAll(QStringLiteral("This plugin does not support propagateSizeHints()"));
    EXPECT_EQ(warnings.join(u'\n').toStdString(), "");

    loaded = {};
    window = nullptr;
    root.reset();
    manager->disarm();
    manager.reset();
    database.reset();
    EXPECT_EQ(sqliteCli(file, QStringLiteral("SELECT name FROM project ORDER BY name;")).toStdString(), "After\nBefore\nLast");
    EXPECT_EQ(sqliteCli(file, QStringLiteral("SELECT x FROM visitor;")), QStringLiteral("7"));
}

namespace {

class ExportPanel : public WindowFixture {
protected:
    std::optional<double> motionScale() const override { return 0; }
    bool showsAtSetUp() const override { return true; }
};

} // namespace

// In the export panel a name with a wildcard filters the list, as in any file panel, and writes
// nothing; the name field then waits for a name, and the name typed next is the file.
TEST_F(ExportPanel, AWildcardNameFiltersTheListAndWritesNothing)
{
    const QString folder = dir.mkdir(QStringLiteral("exports"));
    dir.write(QStringLiteral("exports/Older.corvaneproject"), "{}");
    const Project project = *createProject(*manager, Project::makeNew(QStringLiteral("Wedding"), dir.mkdir("archive"), QStringLiteral("{YYYY}")));
    manager->setRoute(AppRoute::project(project.id));
    QQuickItem* button = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (button = itemWithText(ProjectDetailPresenter::kExportButton, "QQuickAbstractButton")) != nullptr; }));
    ASSERT_TRUE(WindowDriver::restsInPlace(window, button));
    WindowDriver::scrollIntoView(button);
    ASSERT_TRUE(WindowDriver::restsInPlace(window, button));
    ASSERT_TRUE(WindowDriver::inView(window, button));

    PanelDialogs real;
    panels.savesThrough = &real;
    QStringList typed { QStringLiteral("*"), QStringLiteral("Shared") };
    QStringList filtersSeen;
    QStringList namesShown;
    int panelsSeen = 0;
    // Each time a panel shows, once it lists the folder and its name field has the focus, as a
    // user sees it and types, type the next name into it and press Return; a panel that shows
    // once too often is cancelled.
    QFileDialog* typedInto = nullptr;
    const QString stuck = driveModal([&] { click(button); }, [&](QWidget* modal, QString& awaited) {
        auto* dialog = qobject_cast<QFileDialog*>(modal);
        auto* name = dialog ? dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit")) : nullptr;
        auto* model = dialog ? dialog->findChild<QFileSystemModel*>() : nullptr;
        if (!name || !model) {
            awaited = QStringLiteral("export panel %1 to show").arg(panelsSeen + 1);
            typedInto = nullptr;
            return;
        }
        if (dialog == typedInto) {
            awaited = QStringLiteral("export panel %1 to close on Return; its name field reads \u201C%2\u201D, it would choose \u201C%3\u201D")
                          .arg(panelsSeen)
                          .arg(name->text(), dialog->selectedFiles().join(u' '));
            return;
        }
        if (panelsSeen == 0 && dialog->directory().absolutePath() != folder)
            dialog->setDirectory(folder);
        const QModelIndex listed = model->index(folder);
        if (model->canFetchMore(listed) || model->rowCount(listed) == 0) {
            awaited = QStringLiteral("export panel %1 to list %2").arg(panelsSeen + 1).arg(folder);
            return;
        }
        if (typed.isEmpty()) {
            dialog->reject();
            return;
        }
        if (!name->hasFocus()) {
            awaited = QStringLiteral("the name field of export panel %1 to have the focus").arg(panelsSeen + 1);
            dialog->activateWindow();
            name->setFocus();
            return;
        }
        ++panelsSeen;
        if (panelsSeen > 1) {
            filtersSeen << dialog->selectedNameFilter();
            namesShown << name->text();
        }
        QTest::keyClick(name, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(name, typed.takeFirst());
        typedInto = dialog;
        QTest::keyClick(name, Qt::Key_Return);
        // Closed, the same dialog may show again (the pattern's list).
        if (!dialog->isVisible())
            typedInto = nullptr;
    });
    panels.savesThrough = nullptr;
    EXPECT_EQ(stuck.toStdString(), "");

    EXPECT_EQ(panelsSeen, 2);
    EXPECT_EQ(filtersSeen.join(u'|').toStdString(), "*");
    EXPECT_EQ(namesShown.join(u'|').toStdString(), "");
    // The export writes on a worker once the panel closed.
    const QString shared = folder + QStringLiteral("/Shared.corvaneproject");
    EXPECT_TRUE(waitUntil([&] { return QFileInfo::exists(shared); })) << "no export written to " << shared.toStdString();
    QStringList written = QDir(folder).entryList(QDir::Files);
    EXPECT_EQ(written.join(u'|').toStdString(), "Older.corvaneproject|Shared.corvaneproject");
    QStringList warnings = trap.take();
    warnings.removeAll(QStringLiteral("This plugin does not support propagateSizeHints()"));
    EXPECT_EQ(warnings.join(u'\n').toStdString(), "");
}
