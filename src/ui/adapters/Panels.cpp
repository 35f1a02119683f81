#include "Panels.h"

#include "utilities/UserText.h"

#include <QFileDialog>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QLineEdit>
#include <QMessageBox>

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

std::optional<QString> firstChoice(QFileDialog& dialog)
{
    readNoFile(dialog);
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

std::optional<QString> FileDialogPanels::chooseFolder()
{
    QFileDialog dialog(nullptr, QStringLiteral("Choose the project's archive folder"));
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly, true);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setLabelText(QFileDialog::Accept, QStringLiteral("Choose"));
    return firstChoice(dialog);
}

std::optional<QString> FileDialogPanels::openFile(const QString& title, const QStringList& nameFilters)
{
    QFileDialog dialog(nullptr, title);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    if (!nameFilters.isEmpty())
        dialog.setNameFilters(nameFilters);
    return firstChoice(dialog);
}

std::optional<QString> FileDialogPanels::saveFile(const QString& title, const QString& suggestedName,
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

bool FileDialogPanels::confirmOverwrite(const QString& path)
{
    const QString name = QFileInfo(path).fileName();
    return QMessageBox::question(nullptr, QStringLiteral("Replace"),
                                 QStringLiteral("\u201C") + UserText::isolated(name) + QStringLiteral("\u201D already exists. Do you want to replace it?"),
                                 QMessageBox::Yes | QMessageBox::Cancel, QMessageBox::Cancel)
        == QMessageBox::Yes;
}
