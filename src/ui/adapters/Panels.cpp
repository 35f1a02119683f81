#include "Panels.h"

#include "AppIdentity.h"

#include "platform/Log.h"
#include "platform/SelfChild.h"
#include "utilities/UserText.h"

#include <QApplication>
#include <QEventLoop>
#include <QFileDialog>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QLineEdit>
#include <QMessageBox>
#include <QSocketNotifier>
#include <QWindow>
#include <csignal>
#include <cstring>
#include <sys/prctl.h>
#include <unistd.h>
#include <utility>

namespace {

// Icons and type names from the name alone. The usual ones guess a file's type from its first
// bytes: opening and closing the database's files would drop the locks SQLite holds on them.
class NameOnlyIcons final : public QFileIconProvider {
public:
    QIcon icon(IconType type) const override { return QFileIconProvider::icon(type); }
    QIcon icon(const QFileInfo& info) const override { return QFileIconProvider::icon(info.isDir() ? Folder : File); }
    QString type(const QFileInfo& info) const override
    {
        if (info.isDir())
            return QStringLiteral("Folder");
        const QString suffix = info.suffix();
        return suffix.isEmpty() ? QStringLiteral("File") : suffix.toUpper() + QStringLiteral(" File");
    }
};

// Our own panel, in process, that reads no file: a desktop's native panel sniffs the files it lists.
void readNoFile(QFileDialog& dialog)
{
    static NameOnlyIcons icons;
    dialog.setOptions(dialog.options() | QFileDialog::DontUseNativeDialog | QFileDialog::DontResolveSymlinks);
    dialog.setIconProvider(&icons);
}

// Keeps a panel of a child process in front of the asker's window, as one of its own dialogs is.
void standInFront(QFileDialog& dialog, WId window)
{
    if (!window || QGuiApplication::platformName() != QStringLiteral("xcb") || dialog.windowHandle())
        return;
    QWindow* asker = QWindow::fromWinId(window);
    if (!asker)
        return;
    static_cast<QObject*>(asker)->setParent(&dialog);
    dialog.winId();
    dialog.windowHandle()->setTransientParent(asker);
}

std::optional<QString> firstChoice(QFileDialog& dialog, WId inFrontOf)
{
    readNoFile(dialog);
    standInFront(dialog, inFrontOf);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return std::nullopt;
    const QString path = dialog.selectedFiles().constFirst();
    if (path.isEmpty())
        return std::nullopt;
    return path;
}

// Whether a typed name holds a wildcard: it asks for a filter on the list, as in every file
// panel, and never names a file.
bool isPattern(const QString& name)
{
    return name.contains(u'*') || name.contains(u'?') || name.contains(u'[');
}

} // namespace

std::optional<QString> PanelDialogs::chooseFolder()
{
    QFileDialog dialog(nullptr, QStringLiteral("Choose the project's archive folder"));
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly, true);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setLabelText(QFileDialog::Accept, QStringLiteral("Choose"));
    return firstChoice(dialog, inFrontOf_);
}

std::optional<QString> PanelDialogs::openFile(const QString& title, const QStringList& nameFilters)
{
    QFileDialog dialog(nullptr, title);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    if (!nameFilters.isEmpty())
        dialog.setNameFilters(nameFilters);
    return firstChoice(dialog, inFrontOf_);
}

std::optional<QString> PanelDialogs::saveFile(const QString& title, const QString& suggestedName,
                                              const QStringList& nameFilters, const QString& prompt)
{
    QFileDialog dialog(nullptr, title);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setLabelText(QFileDialog::Accept, prompt);
    if (!nameFilters.isEmpty())
        dialog.setNameFilters(nameFilters);
    dialog.selectFile(suggestedName);
    for (;;) {
        const std::optional<QString> chosen = firstChoice(dialog, inFrontOf_);
        if (!chosen)
            return std::nullopt;
        const QFileInfo typed(*chosen);
        // The name offered is a name, whatever it holds.
        if (!isPattern(typed.fileName()) || typed.fileName() == QFileInfo(suggestedName).fileName())
            return chosen;
        // The list shows what matches the pattern (beside the offered filters), and the name
        // field waits for a name.
        dialog.setDirectory(typed.absolutePath());
        dialog.setNameFilters(QStringList { typed.fileName() } + nameFilters);
        dialog.selectNameFilter(typed.fileName());
        // selectFile() ignores an empty name and would leave the pattern in the field.
        if (auto* name = dialog.findChild<QLineEdit*>(QStringLiteral("fileNameEdit")))
            name->clear();
    }
}

bool Panels::confirmOverwrite(const QString&) { return false; }

bool PanelDialogs::confirmOverwrite(const QString& path)
{
    const QString name = QFileInfo(path).fileName();
    return QMessageBox::question(nullptr, QStringLiteral("Replace"),
                                 QStringLiteral("\u201C") + UserText::isolated(name) + QStringLiteral("\u201D already exists. Do you want to replace it?"),
                                 QMessageBox::Yes | QMessageBox::Cancel, QMessageBox::Cancel)
        == QMessageBox::Yes;
}

namespace {

// The child's mode.
constexpr char kPanelMode[] = "--show-file-panel";

enum class PanelKind : quint8 { Folder, Open, Save };

// What the child is asked to show, and by which process: a child whose asker is gone shows nothing.
struct PanelRequest {
    quint8 kind = 0;
    qint64 asker = 0;
    // The X11 window to stand in front of (0: none).
    qint64 window = 0;
    QString title;
    QString suggestedName;
    QStringList nameFilters;
    QString prompt;
};

} // namespace

// The child that shows one panel, killed once it is no longer needed: an answer, or the user
// giving up, leaves it nothing to do. It is never waited for here: one held by a disk ends only
// once the disk answers.
class PanelChild {
public:
    // Starts the child with `request` and waits for its answer in a loop of this thread's own,
    // which goes on with the window's events. Nothing when the child could not start, ended
    // without an answer, was given up, or the application quits first.
    std::optional<QString> answer(const QByteArray& request)
    {
        if (!start() || !sendFrame(child_.socket(), request))
            return std::nullopt;
        std::optional<QByteArray> reply;
        QSocketNotifier readable(child_.socket(), QSocketNotifier::Read);
        QObject::connect(&readable, &QSocketNotifier::activated, &loop_, [&] {
            // The child sends its answer whole as the panel closes, or ends without one.
            readable.setEnabled(false);
            reply = receiveFrame(child_.socket());
            loop_.quit();
        });
        if (!givenUp_)
            loop_.exec();
        bool chosen = false;
        QString path;
        if (givenUp_ || !reply || !decode(*reply, chosen, path))
            return std::nullopt;
        return chosen && !path.isEmpty() ? std::optional<QString>(path) : std::nullopt;
    }

    void giveUp()
    {
        givenUp_ = true;
        loop_.quit();
    }

private:
    bool start()
    {
        int error = 0;
        if (child_.start(kPanelMode, &error))
            return true;
        Logger(QStringLiteral("com.corvane.app")).warning(QStringLiteral("File panel not started"),
                                                          { { QStringLiteral("error"), QString::fromLocal8Bit(std::strerror(error)) } });
        return false;
    }

    SelfChild child_;
    QEventLoop loop_;
    bool givenUp_ = false;
};

std::optional<QString> FileDialogPanels::shownByChild(quint8 kind, const QString& title, const QString& suggestedName,
                                                      const QStringList& nameFilters, const QString& prompt)
{
    // The window the user asked from, to stand in front of; on X11 only, where its id is one a
    // child can name.
    qint64 window = 0;
    if (QGuiApplication::platformName() == QStringLiteral("xcb")) {
        if (const QWindow* asking = QGuiApplication::focusWindow())
            window = static_cast<qint64>(asking->winId());
    }
    const QByteArray request = encoded(kind, static_cast<qint64>(::getpid()), window, title, suggestedName, nameFilters, prompt);
    PanelChild child;
    PanelChild* const outer = std::exchange(waitedFor_, &child);
    std::optional<QString> chosen = child.answer(request);
    waitedFor_ = outer;
    return chosen;
}

void FileDialogPanels::giveUp()
{
    if (!waitedFor_)
        return;
    Logger(QStringLiteral("com.corvane.app")).info(QStringLiteral("Pannello dei file abbandonato"));
    waitedFor_->giveUp();
}

std::optional<QString> FileDialogPanels::chooseFolder() { return shownByChild(quint8(PanelKind::Folder)); }

std::optional<QString> FileDialogPanels::openFile(const QString& title, const QStringList& nameFilters)
{
    return shownByChild(quint8(PanelKind::Open), title, {}, nameFilters);
}

std::optional<QString> FileDialogPanels::saveFile(const QString& title, const QString& suggestedName,
                                                  const QStringList& nameFilters, const QString& prompt)
{
    return shownByChild(quint8(PanelKind::Save), title, suggestedName, nameFilters, prompt);
}

bool FileDialogPanels::confirmOverwrite(const QString& path) { return PanelDialogs().confirmOverwrite(path); }

std::optional<int> answerFilePanel(int& argc, char** argv)
{
    std::optional<int> status;
    if (!SelfChild::startedAs(argc, argv, kPanelMode, status))
        return status;
    // Ends with the window's process, which is then no longer waiting for it.
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    const std::optional<QByteArray> bytes = receiveFrame(STDIN_FILENO);
    PanelRequest request;
    if (!bytes
        || !decode(*bytes, request.kind, request.asker, request.window, request.title, request.suggestedName, request.nameFilters, request.prompt)
        || request.asker != ::getppid())
        return 2;
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Corvane"));
    AppIdentity::apply();
    PanelDialogs dialogs(static_cast<WId>(request.window));
    std::optional<QString> chosen;
    switch (static_cast<PanelKind>(request.kind)) {
    case PanelKind::Folder:
        chosen = dialogs.chooseFolder();
        break;
    case PanelKind::Open:
        chosen = dialogs.openFile(request.title, request.nameFilters);
        break;
    case PanelKind::Save:
        chosen = dialogs.saveFile(request.title, request.suggestedName, request.nameFilters, request.prompt);
        break;
    default:
        return 2;
    }
    return sendFrame(STDIN_FILENO, encoded(chosen.has_value(), chosen.value_or(QString()))) ? 0 : 1;
}
