#include "Panels.h"

#include <QFileDialog>

namespace {

std::optional<QString> firstChoice(QFileDialog& dialog)
{
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return std::nullopt;
    const QString path = dialog.selectedFiles().constFirst();
    if (path.isEmpty())
        return std::nullopt;
    return path;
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
                                                  const QStringList& nameFilters)
{
    QFileDialog dialog(nullptr, title);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    if (!nameFilters.isEmpty())
        dialog.setNameFilters(nameFilters);
    dialog.selectFile(suggestedName);
    return firstChoice(dialog);
}
