#include "Panels.h"

#include "AppIdentity.h"

#include "platform/Log.h"
#include "platform/SelfChild.h"
#include "utilities/UserText.h"

#include <QApplication>
#include <QDir>
#include <QEventLoop>
#include <QFileDialog>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QSocketNotifier>
#include <QWindow>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <sys/prctl.h>
#include <unistd.h>
#include <utility>
#include <xcb/xcb.h>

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

// Keeps a panel of a child process in front of the asker's window, as one of its own dialogs is,
// over the window's place on the screen; false where it cannot.
bool standInFront(QFileDialog& dialog, WId window, const QRect& place)
{
    if (!window || QGuiApplication::platformName() != QStringLiteral("xcb"))
        return false;
    // Stood in front at an earlier call.
    if (dialog.windowHandle())
        return true;
    QWindow* asker = QWindow::fromWinId(window);
    if (!asker)
        return false;
    static_cast<QObject*>(asker)->setParent(&dialog);
    dialog.winId();
    dialog.windowHandle()->setTransientParent(asker);
    if (place.isValid()) {
        // Below the band at the window's top where it says that it waits for the panel
        // (PanelWaitNote.qml): a panel that a disk holds never hides that note's Cancel.
        constexpr int kNoteBand = 140;
        constexpr int kMargin = 12;
        dialog.resize(dialog.sizeHint().boundedTo(QSize(place.width() - 2 * kMargin, place.height() - kNoteBand - kMargin)));
        dialog.move(place.x() + (place.width() - dialog.width()) / 2, place.y() + kNoteBand);
    }
    return true;
}

// Opens the panel in the folder of the value it replaces, or in the home folder: left to
// itself it opens in the working folder, the root when started from the desktop. Looked at
// here, in the panel's own process.
void startIn(QFileDialog& dialog, const QString& folder)
{
    dialog.setDirectory(!folder.isEmpty() && QFileInfo(folder).isDir() ? folder : QDir::homePath());
}

// Whether a typed name holds a wildcard: it asks for a filter on the list, as in every file
// panel, and never names a file.
bool isPattern(const QString& name)
{
    return name.contains(u'*') || name.contains(u'?') || name.contains(u'[');
}

} // namespace

std::optional<QString> PanelDialogs::firstChoice(QFileDialog& dialog)
{
    readNoFile(dialog);
    const bool inFront = standInFront(dialog, inFrontOf_, place_);
    if (shown_)
        shown_(dialog.winId());
    int result = QDialog::Rejected;
    if (inFront) {
        // Not modal to the desktop: it would keep the keyboard from the window, whose own note
        // holds its screens and whose Escape gives up on a panel that a disk holds.
        dialog.setWindowModality(Qt::NonModal);
        QEventLoop closing;
        QObject::connect(&dialog, &QDialog::finished, &closing, &QEventLoop::quit);
        dialog.show();
        closing.exec();
        result = dialog.result();
    } else {
        result = dialog.exec();
    }
    if (result != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return std::nullopt;
    const QString path = dialog.selectedFiles().constFirst();
    if (path.isEmpty())
        return std::nullopt;
    return path;
}

std::optional<QString> PanelDialogs::chooseFolder(const QString& startFolder)
{
    QFileDialog dialog(nullptr, QStringLiteral("Choose the project's archive folder"));
    startIn(dialog, startFolder);
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly, true);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setLabelText(QFileDialog::Accept, QStringLiteral("Choose"));
    return firstChoice(dialog);
}

std::optional<QString> PanelDialogs::openFile(const QString& title, const QStringList& nameFilters, const QString& startFolder)
{
    QFileDialog dialog(nullptr, title);
    startIn(dialog, startFolder);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    if (!nameFilters.isEmpty())
        dialog.setNameFilters(nameFilters);
    return firstChoice(dialog);
}

std::optional<QString> PanelDialogs::saveFile(const QString& title, const QString& suggestedName,
                                              const QStringList& nameFilters, const QString& prompt, const QString& startFolder)
{
    QFileDialog dialog(nullptr, title);
    startIn(dialog, startFolder);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setLabelText(QFileDialog::Accept, prompt);
    if (!nameFilters.isEmpty())
        dialog.setNameFilters(nameFilters);
    dialog.selectFile(suggestedName);
    for (;;) {
        const std::optional<QString> chosen = firstChoice(dialog);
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
    // The X11 window to stand in front of (0: none), and its place on the screen.
    qint64 window = 0;
    QRect place;
    QString startFolder;
    QString title;
    QString suggestedName;
    QStringList nameFilters;
    QString prompt;
};

// What the child tells the window: its panel's window, as it shows, then the answer.
enum class PanelNews : quint8 { Shown, Answer };

// Takes a panel of another client off the screen: the X server closes that client's connection,
// which needs nothing of the client, whatever holds it. Only a window of `owner`, by its
// _NET_WM_PID, so a stale id never ends another client.
void closeShownPanel(WId window, pid_t owner)
{
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    xcb_connection_t* connection = x11 ? x11->connection() : nullptr;
    if (!connection || !window || owner <= 0)
        return;
    static constexpr char kPidName[] = "_NET_WM_PID";
    xcb_intern_atom_reply_t* atom = xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 1, sizeof kPidName - 1, kPidName), nullptr);
    if (!atom)
        return;
    const xcb_atom_t pidAtom = atom->atom;
    std::free(atom);
    if (pidAtom == XCB_ATOM_NONE)
        return;
    xcb_get_property_reply_t* property = xcb_get_property_reply(
        connection, xcb_get_property(connection, 0, static_cast<xcb_window_t>(window), pidAtom, XCB_ATOM_CARDINAL, 0, 1), nullptr);
    const bool owned = property && property->format == 32 && xcb_get_property_value_length(property) == 4
                       && *static_cast<const quint32*>(xcb_get_property_value(property)) == static_cast<quint32>(owner);
    std::free(property);
    if (!owned)
        return;
    xcb_kill_client(connection, static_cast<quint32>(window));
    xcb_flush(connection);
}

} // namespace

// The child that shows one panel, killed once it is no longer needed: an answer, or the user
// giving up, leaves it nothing to do. It is never waited for here: one held by a disk ends only
// once the disk answers. Its panel leaves the screen with it, at once.
class PanelChild {
public:
    // Starts the child with `request` and waits for its answer in a loop of this thread's own,
    // which goes on with the window's events. Nothing when the child could not start, ended
    // without an answer, was given up, or the application quits first.
    std::optional<QString> answer(const QByteArray& request, QWindow* asker)
    {
        if (!start() || !sendFrame(child_.socket(), request))
            return std::nullopt;
        std::optional<QByteArray> reply;
        QSocketNotifier readable(child_.socket(), QSocketNotifier::Read);
        QObject::connect(&readable, &QSocketNotifier::activated, &loop_, [&] {
            // The child sends each message whole, or ends without one.
            const std::optional<QByteArray> frame = receiveFrame(child_.socket());
            quint8 news = 0;
            qint64 window = 0;
            if (frame && decode(*frame, news, window) && news == quint8(PanelNews::Shown)) {
                window_ = static_cast<WId>(window);
                return;
            }
            readable.setEnabled(false);
            reply = frame;
            loop_.quit();
        });
        if (!givenUp_)
            loop_.exec();
        quint8 news = 0;
        bool chosen = false;
        QString path;
        if (givenUp_ || !reply || !decode(*reply, news, chosen, path) || news != quint8(PanelNews::Answer)) {
            if (window_) {
                closeShownPanel(window_, child_.pid());
                if (asker)
                    asker->requestActivate();
            }
            return std::nullopt;
        }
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
    WId window_ = 0;
    bool givenUp_ = false;
};

std::optional<QString> FileDialogPanels::shownByChild(quint8 kind, const QString& startFolder, const QString& title,
                                                      const QString& suggestedName, const QStringList& nameFilters,
                                                      const QString& prompt)
{
    // The window the user asked from, to stand in front of; on X11 only, where its id is one a
    // child can name.
    qint64 window = 0;
    QRect place;
    QPointer<QWindow> asking;
    if (QGuiApplication::platformName() == QStringLiteral("xcb")) {
        asking = QGuiApplication::focusWindow();
        if (asking) {
            window = static_cast<qint64>(asking->winId());
            place = asking->geometry();
        }
    }
    const QByteArray request = encoded(kind, static_cast<qint64>(::getpid()), window, place, startFolder, title, suggestedName,
                                     nameFilters, prompt);
    PanelChild child;
    PanelChild* const outer = std::exchange(waitedFor_, &child);
    std::optional<QString> chosen = child.answer(request, asking);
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

std::optional<QString> FileDialogPanels::chooseFolder(const QString& startFolder)
{
    return shownByChild(quint8(PanelKind::Folder), startFolder);
}

std::optional<QString> FileDialogPanels::openFile(const QString& title, const QStringList& nameFilters, const QString& startFolder)
{
    return shownByChild(quint8(PanelKind::Open), startFolder, title, {}, nameFilters);
}

std::optional<QString> FileDialogPanels::saveFile(const QString& title, const QString& suggestedName,
                                                  const QStringList& nameFilters, const QString& prompt, const QString& startFolder)
{
    return shownByChild(quint8(PanelKind::Save), startFolder, title, suggestedName, nameFilters, prompt);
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
        || !decode(*bytes, request.kind, request.asker, request.window, request.place, request.startFolder, request.title,
                   request.suggestedName, request.nameFilters, request.prompt)
        || request.asker != ::getppid())
        return 2;
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Corvane"));
    AppIdentity::apply();
    // The window learns each panel's window before it shows, to take it off the screen itself.
    PanelDialogs dialogs(static_cast<WId>(request.window), request.place, [](WId shown) {
        sendFrame(STDIN_FILENO, encoded(quint8(PanelNews::Shown), static_cast<qint64>(shown)));
    });
    std::optional<QString> chosen;
    switch (static_cast<PanelKind>(request.kind)) {
    case PanelKind::Folder:
        chosen = dialogs.chooseFolder(request.startFolder);
        break;
    case PanelKind::Open:
        chosen = dialogs.openFile(request.title, request.nameFilters, request.startFolder);
        break;
    case PanelKind::Save:
        chosen = dialogs.saveFile(request.title, request.suggestedName, request.nameFilters, request.prompt, request.startFolder);
        break;
    default:
        return 2;
    }
    return sendFrame(STDIN_FILENO, encoded(quint8(PanelNews::Answer), chosen.has_value(), chosen.value_or(QString()))) ? 0 : 1;
}
