#include "ModalDriver.h"

#include <QDialog>
#include <gtest/gtest.h>

// A step that never gets what it waits for ends every dialog the call opens, the next one too
// (a panel that shows again once closed), instead of hanging the test; the failure says what
// the step waited for.
TEST(ModalDriver, ABoundThatRunsOutClosesEveryDialogAndSaysWhatWasAwaited)
{
    QList<int> results;
    const QString stuck = driveModal(
        [&] {
            for (int i = 0; i < 2; ++i) {
                QDialog dialog;
                results << dialog.exec();
            }
        },
        [](QWidget*, QString& awaited) { awaited = QStringLiteral("a close that never comes"); }, 300);
    EXPECT_EQ(stuck.toStdString(), "still waiting after 300 ms for a close that never comes; every modal dialog was closed");
    EXPECT_EQ(results, (QList<int> { QDialog::Rejected, QDialog::Rejected }));
}

TEST(ModalDriver, AStepThatClosesTheDialogInTimeLeavesNoFailure)
{
    bool shown = false;
    const QString stuck = driveModal([] { QDialog().exec(); }, [&](QWidget* modal, QString&) {
        if (auto* dialog = qobject_cast<QDialog*>(modal)) {
            shown = true;
            dialog->accept();
        }
    });
    EXPECT_EQ(stuck.toStdString(), "");
    EXPECT_TRUE(shown);
}
