#include "support/TempDir.h"

#include "ui/adapters/Panels.h"
#include "ui/presenters/ProjectDetailPresenter.h"

#include <QApplication>
#include <QFileDialog>
#include <QTimer>
#include <functional>
#include <gtest/gtest.h>

namespace {

struct SeenPanel {
    QString title;
    QString acceptLabel;
};

// Runs a panel call and, once its dialog is up, reads what the user sees and cancels it.
SeenPanel seen(const std::function<void()>& run)
{
    SeenPanel out;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (!dialog)
            return;
        out = { dialog->windowTitle(), dialog->labelText(QFileDialog::Accept) };
        dialog->reject();
    });
    poll.start(20);
    run();
    return out;
}

} // namespace

TEST(FileDialogPanels, ExportPanelsSayExport)
{
    const TempDir dir;
    FileDialogPanels panels;
    std::optional<QString> chosen = QStringLiteral("untouched");
    const SeenPanel project = seen([&] {
        chosen = panels.saveFile(ProjectDetailPresenter::kExportMessage, dir.filePath("Wedding"),
                                 { QStringLiteral("Corvane project (*.corvaneproject)") }, ProjectDetailPresenter::kExportPrompt);
    });
    EXPECT_EQ(project.title.toStdString(), ProjectDetailPresenter::kExportMessage.toStdString());
    EXPECT_EQ(project.acceptLabel.toStdString(), "Export");
    EXPECT_FALSE(chosen.has_value());

    const SeenPanel report = seen([&] {
        panels.saveFile(ProjectDetailPresenter::kReportMessage, dir.filePath("Wedding.csv"), { QStringLiteral("CSV (*.csv)") },
                        ProjectDetailPresenter::kExportPrompt);
    });
    EXPECT_EQ(report.acceptLabel.toStdString(), "Export");
}
