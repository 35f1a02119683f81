#include "WindowDriver.h"
#include "support/ControllerReads.h"

#include <QDir>
#include <QKeyEvent>
#include <QTest>
#include <algorithm>

using namespace WindowDriver;

namespace {

// The folder-structure tree of the new-project sheet and of the detail screen, typed into
// through the real fields.
class TreeTyping : public WindowFixture, public ::testing::WithParamInterface<const char*> {
protected:
    void SetUp() override
    {
        WindowFixture::SetUp();
        QDir().mkpath(dir.filePath("archive"));
        project = database->save(Project::makeNew(QStringLiteral("Wedding"), dir.filePath("archive"), QString()));
        loadProjects(*manager);
        window = showWindow(QSize(900, 560));
        ASSERT_NE(window, nullptr);
        if (onDetail()) {
            manager->setRoute(AppRoute::project(project.id));
        } else {
            root->newProject();
        }
        ASSERT_TRUE(waitUntil([&] { return !fields().isEmpty(); })) << "no level shown";
        // Typed into once the screen has come to rest.
        settle(400);
    }

    bool onDetail() const { return QString::fromLatin1(GetParam()) == QStringLiteral("detail"); }

    QString storedTemplate() const
    {
        return onDetail() ? root->detail()->draft().pathTemplate : root->newProjectDraft()->draft().pathTemplate;
    }

    // The level fields as shown, top to bottom.
    QList<QQuickItem*> fields() const
    {
        QList<QQuickItem*> found = items(window, [](QQuickItem* item) {
            return item->objectName() == QStringLiteral("levelField") && shown(item);
        });
        std::sort(found.begin(), found.end(), [](QQuickItem* a, QQuickItem* b) {
            return a->mapToScene(QPointF()).y() < b->mapToScene(QPointF()).y();
        });
        return found;
    }

    QStringList shownLevels() const
    {
        QStringList texts;
        for (QQuickItem* field : fields())
            texts << field->property("text").toString();
        return texts;
    }

    // The levels top to bottom, "|" between them. A slow build lays new rows out some frames
    // after the keys that opened them, so the order is read once it is right or the wait ends.
    void expectShown(const char* expected) const
    {
        waitUntil([&] { return shownLevels().join(u'|') == QString::fromUtf8(expected); }, 5000);
        EXPECT_EQ(shownLevels().join(u'|').toStdString(), expected);
    }

    // Clicks into a field, as a user does, and empties it.
    void focusField(int index, bool empty)
    {
        const QList<QQuickItem*> all = fields();
        ASSERT_LT(index, all.size());
        scrollIntoView(all.at(index));
        click(window, all.at(index));
        ASSERT_TRUE(waitUntil([&] { return all.at(index)->hasActiveFocus(); }));
        if (empty)
            QTest::keyClick(window, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(window, empty ? Qt::Key_Delete : Qt::Key_End);
    }

    // Types at a person's pace, so what each key starts (a new level taking the focus) is done
    // before the next key.
    void type(const QString& text)
    {
        for (const QChar c : text)
            QTest::keyClick(window, c.toLatin1(), Qt::NoModifier, 15);
        settle();
    }

    // Types as fast as keys come: no pause, or every key already queued while the window is
    // busy (as behind an import's work), each handled in the order it came.
    void typeFast(const QString& text, bool queued)
    {
        for (const QChar c : text) {
            const int key = c.toUpper().unicode();
            if (queued) {
                QCoreApplication::postEvent(window, new QKeyEvent(QEvent::KeyPress, key, Qt::NoModifier, QString(c)));
                QCoreApplication::postEvent(window, new QKeyEvent(QEvent::KeyRelease, key, Qt::NoModifier, QString(c)));
            } else {
                QTest::keyClick(window, c.toLatin1(), Qt::NoModifier, 0);
            }
        }
        settle();
    }

    Project project;
};

} // namespace

TEST_P(TreeTyping, KeysTypedWithoutPauseAfterASlashGoToTheNewLevel)
{
    focusField(0, true);
    typeFast(QStringLiteral("{INPUT:Client}/{INPUT:Shoot}/x"), false);
    EXPECT_EQ(storedTemplate().toStdString(), "{INPUT:Client}/{INPUT:Shoot}/x");
    expectShown("{INPUT:Client}|{INPUT:Shoot}|x");
}

TEST_P(TreeTyping, KeysQueuedBehindABusyWindowAfterASlashGoToTheNewLevel)
{
    focusField(0, true);
    typeFast(QStringLiteral("{INPUT:Client}/{INPUT:Shoot}/x"), true);
    EXPECT_EQ(storedTemplate().toStdString(), "{INPUT:Client}/{INPUT:Shoot}/x");
    expectShown("{INPUT:Client}|{INPUT:Shoot}|x");
}

TEST_P(TreeTyping, ASlashInsideALevelPutsTheCaretAtTheStartOfTheNewLevel)
{
    focusField(0, true);
    type(QStringLiteral("cd"));
    QTest::keyClick(window, Qt::Key_Left);
    type(QStringLiteral("/x"));
    expectShown("c|xd");
    EXPECT_EQ(storedTemplate().toStdString(), "c/xd");
}

TEST_P(TreeTyping, TheFieldsShowExactlyTheStoredTemplate)
{
    focusField(0, true);
    type(QStringLiteral("{YYYY}/{MM}"));
    EXPECT_EQ(storedTemplate().toStdString(), "{YYYY}/{MM}");
    expectShown("{YYYY}|{MM}");

    // More text in the first level changes only that level.
    focusField(0, false);
    type(QStringLiteral("x"));
    EXPECT_EQ(storedTemplate().toStdString(), "{YYYY}x/{MM}");
    expectShown("{YYYY}x|{MM}");

    // A whole template typed into one level becomes its levels, once.
    focusField(1, true);
    type(QStringLiteral("{DD}/Day /{INPUT:Client}"));
    EXPECT_EQ(storedTemplate().toStdString(), "{YYYY}x/{DD}/Day/{INPUT:Client}");
    expectShown("{YYYY}x|{DD}|Day |{INPUT:Client}");
    QDir().mkpath(QStringLiteral(CORVANE_UI_SCREENSHOT_DIR));
    window->grabWindow().save(QStringLiteral(CORVANE_UI_SCREENSHOT_DIR "/tree-typed-%1.png").arg(QLatin1String(GetParam())));
}

TEST_P(TreeTyping, TheVariableMenuShowsEveryItemWhole)
{
    const QList<QQuickItem*> buttons = items(window, [](QQuickItem* item) {
        return item->objectName() == QStringLiteral("variableMenuButton") && shown(item);
    });
    ASSERT_FALSE(buttons.isEmpty());
    scrollIntoView(buttons.first());
    click(window, buttons.first());
    ASSERT_TRUE(waitUntil([&] { return shownMenuItems(window).size() > 1; }));
    settle(300);
    EXPECT_EQ(cutOffMenuItems(window).join(u'\n').toStdString(), "");
    QDir().mkpath(QStringLiteral(CORVANE_UI_SCREENSHOT_DIR));
    window->grabWindow().save(QStringLiteral(CORVANE_UI_SCREENSHOT_DIR "/variable-menu-%1.png").arg(QLatin1String(GetParam())));
    QTest::keyClick(window, Qt::Key_Escape);
    settle();
}

INSTANTIATE_TEST_SUITE_P(Screens, TreeTyping, ::testing::Values("newProject", "detail"),
                         [](const ::testing::TestParamInfo<const char*>& info) { return std::string(info.param); });

namespace {

// A tree far deeper than a sheet is wide, on either screen, at the smallest window.
class DeepTree : public WindowFixture, public ::testing::WithParamInterface<const char*> {};

} // namespace

TEST_P(DeepTree, EveryRowKeepsItsButtonsInsideAndClickable)
{
    QStringList levels;
    for (int i = 1; i <= 16; ++i)
        levels << QStringLiteral("level%1").arg(i);
    QDir().mkpath(dir.filePath("archive"));
    const Project project = database->save(Project::makeNew(QStringLiteral("Deep"), dir.filePath("archive"), levels.join(u'/')));
    loadProjects(*manager);
    window = showWindow(QSize(900, 560));
    ASSERT_NE(window, nullptr);
    if (QString::fromLatin1(GetParam()) == QStringLiteral("detail")) {
        manager->setRoute(AppRoute::project(project.id));
    } else {
        root->newProject();
        root->newProjectDraft()->replaceDraft(project);
    }
    const auto shownEditors = [&] {
        return items(window, [](QQuickItem* item) {
            return item->objectName() == QStringLiteral("templateTreeEditor") && shown(item);
        });
    };
    const auto levelFields = [&](QQuickItem* editor) {
        return items(window, [&](QQuickItem* item) {
            return item->objectName() == QStringLiteral("levelField") && isDescendant(item, editor);
        });
    };
    EXPECT_TRUE(waitUntil([&] {
        const QList<QQuickItem*> editors = shownEditors();
        return editors.size() == 1 && levelFields(editors.first()).size() == levels.size();
    })) << "no editor with every level shown";
    // Measured once the screen has come to rest.
    settle(400);

    const QList<QQuickItem*> editors = shownEditors();
    ASSERT_EQ(editors.size(), 1);
    QQuickItem* editor = editors.first();
    const QList<QQuickItem*> buttons = items(window, [&](QQuickItem* item) {
        return item->inherits("QQuickAbstractButton") && shown(item) && isDescendant(item, editor);
    });
    ASSERT_EQ(levelFields(editor).size(), levels.size());
    for (QQuickItem* button : buttons) {
        const QRectF bounds = button->mapRectToItem(editor, QRectF(0, 0, button->width(), button->height()));
        const QString name = QStringLiteral("%1 at %2,%3").arg(QString::fromLatin1(button->metaObject()->className())).arg(bounds.x()).arg(bounds.y());
        EXPECT_GE(bounds.left(), 0) << name.toStdString();
        EXPECT_LE(bounds.right(), editor->width() + 0.5) << name.toStdString();
        scrollIntoView(button);
        EXPECT_TRUE(inView(window, button) && takesPress(window, button)) << name.toStdString();
    }
    QDir().mkpath(QStringLiteral(CORVANE_UI_SCREENSHOT_DIR));
    window->grabWindow().save(QStringLiteral(CORVANE_UI_SCREENSHOT_DIR "/deep-tree-%1.png").arg(QLatin1String(GetParam())));
}

INSTANTIATE_TEST_SUITE_P(Screens, DeepTree, ::testing::Values("newProject", "detail"),
                         [](const ::testing::TestParamInfo<const char*>& info) { return std::string(info.param); });
