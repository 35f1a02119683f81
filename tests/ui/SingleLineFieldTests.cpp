#include "WindowDriver.h"
#include "support/ControllerReads.h"

#include "ui/presenters/ProjectDetailPresenter.h"

#include <QClipboard>
#include <QDir>
#include <QGuiApplication>
#include <QTest>
#include <gtest/gtest.h>

using namespace WindowDriver;

namespace {

// The window over a real controller with one saved project, its fields typed into and pasted
// into as a user does.
class SingleLineFields : public WindowFixture {
protected:
    std::optional<double> motionScale() const override { return 0; }

    void SetUp() override
    {
        WindowFixture::SetUp();
        QDir().mkpath(dir.filePath("archive"));
        project = database->save(Project::makeNew(QStringLiteral("Wedding"), dir.filePath("archive"), QStringLiteral("{YYYY}/{DATE}")));
        loadProjects(*manager);
        ASSERT_NE(showWindow(), nullptr);
    }

    // The shown text field holding `text`.
    QQuickItem* fieldWith(const QString& text) const
    {
        return findItems([&](QQuickItem* item) {
                   return item->inherits("QQuickTextInput") && item->property("text").toString() == text && shown(item);
               })
            .value(0);
    }

    // Replaces the focused field's text with `text`, pasted from the clipboard.
    void pasteOver(QQuickItem* field, const QString& text)
    {
        click(field);
        QTest::keyClick(window, Qt::Key_A, Qt::ControlModifier);
        QGuiApplication::clipboard()->setText(text);
        QTest::keyClick(window, Qt::Key_V, Qt::ControlModifier);
        settle();
    }

    QQuickItem* saveButton() const
    {
        return findItems([](QQuickItem* item) {
                   return item->inherits("QQuickAbstractButton") && item->property("text").toString() == ProjectDetailPresenter::kSave
                       && shown(item);
               })
            .value(0);
    }

    QString storedName() const { return database->fetchProjects().constFirst().name; }

    Project project;
};

} // namespace

// The detail screen refuses a name of spaces as the new-project sheet does, and a pasted line
// break or control character becomes a space in the field and in the stored name.
TEST_F(SingleLineFields, TheDetailScreenKeepsANameOnOneLineAndRefusesABlankOne)
{
    manager->setRoute(AppRoute::project(project.id));
    settle(300);
    QQuickItem* field = fieldWith(QStringLiteral("Wedding"));
    ASSERT_NE(field, nullptr);

    pasteOver(field, QString::fromUtf16(u" \t\u00A0 "));
    QQuickItem* save = saveButton();
    ASSERT_NE(save, nullptr);
    EXPECT_FALSE(save->isEnabled());
    click(save);
    settle();
    EXPECT_EQ(storedName(), QStringLiteral("Wedding"));
    root->detail()->save();
    EXPECT_FALSE(root->detail()->saving()) << "a blank name is refused at once";
    EXPECT_EQ(storedName(), QStringLiteral("Wedding"));
    ASSERT_EQ(root->screen(), QStringLiteral("project"));

    pasteOver(field, QStringLiteral("Wedding\r\nDay") + QChar(0x07) + QStringLiteral("Two\n"));
    EXPECT_EQ(field->property("text").toString(), QStringLiteral("Wedding Day Two "));
    EXPECT_EQ(root->detail()->name(), QStringLiteral("Wedding Day Two "));
    shoot(QStringLiteral("detail-pasted-name.png"));
    ASSERT_TRUE(saveButton() && saveButton()->isEnabled());
    click(saveButton());
    EXPECT_TRUE(waitUntil([&] { return storedName() == QStringLiteral("Wedding Day Two"); })) << storedName().toStdString();
}

// Every single-line field of the new-project sheet keeps what is pasted into it on one line.
TEST_F(SingleLineFields, EveryFieldOfTheNewProjectSheetKeepsPastedTextOnOneLine)
{
    panels.folders = { dir.filePath("archive") };
    root->newProject();
    settle(300);
    root->newProjectDraft()->chooseDestination();
    settle(300);
    const QList<QQuickItem*> fields = findItems([](QQuickItem* item) { return item->inherits("QQuickTextInput") && shown(item); });
    ASSERT_GE(fields.size(), 4);
    for (QQuickItem* field : fields) {
        scrollIntoView(field);
        pasteOver(field, QStringLiteral("one\ntwo\tthree"));
        const QString kept = field->property("text").toString();
        EXPECT_FALSE(kept.contains(u'\n') || kept.contains(u'\t')) << field->objectName().toStdString() << ": " << kept.toStdString();
    }
    const Project draft = root->newProjectDraft()->draft();
    EXPECT_EQ(draft.name, QStringLiteral("one two three"));
}
