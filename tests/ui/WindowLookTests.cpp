#include "WindowDriver.h"
#include "support/ControllerReads.h"
#include "platform/ProjectLock.h"
#include "support/OtherProcessLock.h"

#include "ui/presenters/ProjectDetailPresenter.h"

#include <QColor>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTextBoundaryFinder>
#include <QTextOption>
#include <QKeyEvent>
#include <QUuid>
#include <cmath>

namespace {

// The brightest pixel inside `rect` of `image`, as the 0..255 value of HSV.
int brightest(const QImage& image, const QRectF& rect)
{
    int best = 0;
    const QRect r = rect.toAlignedRect().intersected(image.rect());
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x)
            best = std::max(best, QColor(image.pixel(x, y)).value());
    return best;
}

} // namespace

// While a project listens, its tile menu's "Delete" is disabled and looks it: its text is drawn
// clearly dimmer than the enabled items beside it.
TEST_F(RealWindow, ADisabledMenuItemLooksDisabled)
{
    ASSERT_GE(manager->projects().size(), 2);
    manager->copyEngine().arm(manager->projects().at(0));
    ASSERT_TRUE(root->tiles()->isLocked());
    settle(200);

    const QList<QQuickItem*> tiles = findItems([](QQuickItem* item) { return isType(item, "ProjectTile"); });
    ASSERT_GE(tiles.size(), 2);
    click(tiles.at(1), Qt::RightButton);

    QQuickItem* deleteItem = nullptr;
    QQuickItem* openItem = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        deleteItem = itemWithText(root->tiles()->deleteText(), "QQuickMenuItem");
        openItem = itemWithText(root->tiles()->openProjectText(), "QQuickMenuItem");
        return deleteItem && openItem && deleteItem->isVisible() && deleteItem->opacity() > 0.99;
    }));
    settle(200);
    EXPECT_FALSE(deleteItem->isEnabled());
    EXPECT_TRUE(openItem->isEnabled());
    shoot(QStringLiteral("menu-locked.png"));

    const QImage image = grab();
    const int enabledText = brightest(image, sceneRect(openItem));
    const int disabledText = brightest(image, sceneRect(deleteItem));
    EXPECT_GE(enabledText, 230);
    EXPECT_LE(disabledText, enabledText * 0.65) << "enabled " << enabledText << ", disabled " << disabledText;

    // Clicking it does nothing: no question opens.
    click(deleteItem);
    settle(100);
    EXPECT_EQ(manager->projects().size(), 5);
}

namespace {

double luminance(QRgb pixel)
{
    const auto lin = [](int v) {
        const double c = v / 255.0;
        return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * lin(qRed(pixel)) + 0.7152 * lin(qGreen(pixel)) + 0.0722 * lin(qBlue(pixel));
}

double contrast(QRgb a, QRgb b)
{
    double la = luminance(a);
    double lb = luminance(b);
    if (la < lb)
        std::swap(la, lb);
    return (la + 0.05) / (lb + 0.05);
}

int channelDistance(QRgb a, QRgb b)
{
    return std::max({ std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)), std::abs(qBlue(a) - qBlue(b)) });
}

const Project* inputProject(const ProjectManager& manager)
{
    for (const Project& p : manager.projects()) {
        if (p.pathTemplate.contains(u"{INPUT:"))
            return &p;
    }
    return nullptr;
}

PendingDuplicateElsewhere duplicateQuestion(const Project& project)
{
    PendingDuplicateElsewhere question;
    question.id = QUuid::createUuid();
    question.device.volumeName = QStringLiteral("EOS_DIGITAL");
    question.project = project;
    question.fileName = QStringLiteral("IMG_0042.CR3");
    question.elsewhereProjectName = QStringLiteral("Iceland 2026");
    return question;
}

} // namespace

// The text corrections sheet: rounded corners with nothing square over them, the replacement
// placeholder whole, and the amber "Done" set off from the amber backdrop it sits on.
TEST_F(RealWindow, TheCorrectionsSheetShowsItsCornersItsPlaceholderAndItsButton)
{
    window->resize(window->minimumWidth(), window->minimumHeight());
    settle(100);
    TokenCorrectionsModel& sheet = *root->corrections();
    sheet.open();
    QQuickItem* frame = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        const auto found = itemsNamed(QStringLiteral("sheetBackground"));
        frame = found.isEmpty() ? nullptr : found.first();
        return frame != nullptr;
    }));
    settle(200);
    shoot(QStringLiteral("corrections-sheet.png"));
    const QImage image = grab();
    // The whole sheet stays inside the smallest window.
    EXPECT_TRUE(QRectF(0, 0, window->width(), window->height()).contains(sceneRect(frame)))
        << sceneRect(frame).y() << " " << sceneRect(frame).height();

    // The corner pixel of the frame's box is the dimmed window, as just outside the box.
    const QRectF box = sceneRect(frame);
    const QPoint corner(int(box.left()) + 1, int(box.top()) + 1);
    const QPoint outside(int(box.left()) - 4, int(box.top()) + 1);
    EXPECT_LE(channelDistance(image.pixel(corner), image.pixel(outside)), 12)
        << std::hex << image.pixel(corner) << " vs " << image.pixel(outside);

    // Every replacement field shows its whole placeholder.
    const QList<QQuickItem*> placeholders = findItems([&](QQuickItem* i) {
        return i->inherits("QQuickText") && i->property("text").toString() == sheet.replacePlaceholder();
    });
    ASSERT_FALSE(placeholders.isEmpty());
    for (QQuickItem* p : placeholders)
        EXPECT_FALSE(p->property("truncated").toBool());

    // Below the prominent button its edge stands apart from the fill.
    QQuickItem* done = itemWithText(sheet.doneText(), "QQuickAbstractButton");
    ASSERT_NE(done, nullptr);
    const QRectF button = sceneRect(done);
    const QRgb fill = image.pixel(int(button.left()) + 6, int(button.center().y()));
    const QRgb edge = image.pixel(int(button.center().x()), int(std::ceil(button.bottom())));
    EXPECT_GE(contrast(fill, edge), 1.6) << std::hex << fill << " vs " << edge << std::dec << " at " << button.x() << "," << button.y() << " " << button.width() << "x" << button.height();
    sheet.done();
}

// Two questions at once: the input sheet, open first, is alone on screen; the already-imported
// question waits and shows once the first is answered.
TEST_F(RealWindow, TwoImportQuestionsShowOneAtATime)
{
    const Project* studio = inputProject(*manager);
    ASSERT_NE(studio, nullptr);
    manager->timing.demoFirstArrival = 0.05;
    manager->copyEngine().arm(*studio);
    manager->scheduleDemoArrival();
    ImportInputSheetModel& input = *root->inputSheet();
    ASSERT_TRUE(waitUntil([&] { return input.shown(); }));
    root->duplicateSheet()->reset(duplicateQuestion(*studio));
    settle(250);
    shoot(QStringLiteral("two-questions.png"));

    EXPECT_NE(itemWithText(input.title()), nullptr);
    EXPECT_EQ(itemWithText(root->duplicateSheet()->title()), nullptr) << "the second question covers the first";

    // A long answer: the path row gives way at its head with "…" and keeps its end.
    ASSERT_TRUE(waitUntil([&] { return window->activeFocusItem() && window->activeFocusItem()->inherits("QQuickTextInput"); }));
    const QString longValue = QStringLiteral("Northern Coastal Tourism Board Spring Campaign Second Session Extra Long");
    for (const QChar c : longValue) {
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
        QKeyEvent release(QEvent::KeyRelease, 0, Qt::NoModifier, QString(c));
        QCoreApplication::sendEvent(window, &press);
        QCoreApplication::sendEvent(window, &release);
    }
    settle(100);
    const QList<QQuickItem*> previews = itemsNamed(QStringLiteral("pathPreview"));
    ASSERT_EQ(previews.size(), 1);
    const QString shown = previews.first()->property("text").toString();
    EXPECT_TRUE(shown.startsWith(QChar(0x2026))) << shown.toStdString();
    EXPECT_TRUE(input.pathPreview().endsWith(shown.mid(1))) << shown.toStdString();
    shoot(QStringLiteral("input-long-preview.png"));

    // The input question goes (its model closes it): the waiting question comes up.
    input.reset(std::nullopt);
    ASSERT_TRUE(waitUntil([&] { return itemWithText(root->duplicateSheet()->title()) != nullptr; }));
    EXPECT_EQ(itemWithText(input.title()), nullptr);
    EXPECT_EQ(root->presentedQuestion(), QStringLiteral("duplicate"));
    shoot(QStringLiteral("waiting-question.png"));
    root->duplicateSheet()->reset(std::nullopt);
}

TEST(QuestionOrder, TheQuestionOnScreenStaysUntilAnsweredAndTheOtherWaits)
{
    using Q = RootViewPresenter::Question;
    const struct {
        Q current;
        bool input;
        bool duplicate;
        Q shown;
    } cases[] = {
        { Q::none, false, false, Q::none },
        { Q::none, true, false, Q::input },
        { Q::none, false, true, Q::duplicate },
        { Q::none, true, true, Q::input },
        { Q::input, true, true, Q::input },
        { Q::duplicate, true, true, Q::duplicate },
        { Q::input, false, true, Q::duplicate },
        { Q::duplicate, true, false, Q::input },
        { Q::duplicate, false, false, Q::none },
    };
    for (const auto& c : cases)
        EXPECT_EQ(RootViewPresenter::presentedQuestion(c.current, c.input, c.duplicate), c.shown)
            << int(c.current) << c.input << c.duplicate;
}

// Motion at a fifth of real speed, so a transition can be seen on its way.
class SlowWindow : public RealWindow {
protected:
    std::optional<double> motionScale() const override { return 0.2; }
};

// Choosing the primary destination opens the additional-destinations field by growing, so the
// rows below slide down instead of jumping.
TEST_F(SlowWindow, TheAdditionalDestinationsFieldGrowsOpen)
{
    // One frame that outlasts the whole 1.1 s opening (a loaded sanitizer run) shows only its end
    // and says nothing either way: the sheet is then opened afresh, up to three times.
    bool grew = false;
    for (int attempt = 0; attempt < 3 && !grew; ++attempt) {
        panels.folders = { dir.filePath("archive") };
        root->setShowingNewProject(true);
        settle(300);
        const QList<QQuickItem*> reveals = itemsNamed(QStringLiteral("destinationsReveal"), true);
        ASSERT_EQ(reveals.size(), 1);
        QQuickItem* reveal = reveals.first();
        // Closed while there is no destination (a sheet opened again first folds what it showed).
        ASSERT_TRUE(waitUntil([&] { return reveal->height() == 0; }));

        QQuickItem* choose = itemWithText(root->newProjectDraft()->property("texts").toMap().value("choose").toString(),
                                          "QQuickAbstractButton");
        ASSERT_NE(choose, nullptr);
        click(choose);
        ASSERT_TRUE(root->newProjectDraft()->property("hasDestination").toBool());
        const qreal full = reveal->childItems().first()->implicitHeight();
        ASSERT_GT(full, 40);
        ASSERT_TRUE(waitUntil([&] { return reveal->height() > 0; }));
        grew = reveal->height() < full;
        EXPECT_TRUE(waitUntil([&] { return qFuzzyCompare(reveal->height(), full); }));
        root->setShowingNewProject(false);
        ASSERT_TRUE(waitUntil([&] { return itemsNamed(QStringLiteral("destinationsReveal"), true).isEmpty(); }));
    }
    EXPECT_TRUE(grew) << "the field opened at once";
}

namespace {

// The detail screen of a stored project with three imported .thm files on disk, whose
// destination is a long path.
class StoredWindow : public RealWindow {
protected:
    bool demoMode() const override { return false; }

    void SetUp() override
    {
        RealWindow::SetUp();
        if (HasFatalFailure())
            return;
        const QString destination = dir.filePath("Archive of the studio/Weddings and ceremonies/2026/Ostrel and Partner");
        QDir().mkpath(destination);
        Project made = Project::makeNew(QStringLiteral("Ostrel Wedding"), destination, QStringLiteral("{YYYY}/{DATE}"));
        made.accentHex = QStringLiteral("FF4FA3");
        project = database->save(made);
        loadProjects(*manager);
        QList<FileRecord> records;
        for (const QString& name : { QStringLiteral("A.THM"), QStringLiteral("B.THM"), QStringLiteral("C.THM") }) {
            FileRecord record;
            record.id = QUuid::createUuid().toString(QUuid::WithoutBraces);
            record.projectId = project.id;
            record.sourcePath = QStringLiteral("/media/card/") + name;
            record.destinationPath = destination + u'/' + name;
            record.fileName = name;
            record.fileSize = 4;
            record.status = TransferStatus::completed;
            record.dedupKey = FileRecord::makeDedupKey(name, 4, std::nullopt, std::nullopt);
            record.createdAt = QDateTime::currentDateTimeUtc();
            QFile file(*record.destinationPath);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write("data");
            records << record;
        }
        database->upsert(records);
        manager->setRoute(AppRoute::project(project.id));
        settle(300);
    }

    QVariantMap texts() const { return root->detail()->property("texts").toMap(); }

    // The message of the question that has just opened, once it is fully shown.
    QQuickItem* openQuestionMessage()
    {
        QQuickItem* message = nullptr;
        waitUntil([&] {
            message = itemsNamed(QStringLiteral("questionMessage")).value(0);
            return message && message->opacity() > 0.99;
        });
        settle(200);
        return message;
    }

    void excludeAndDeleteFromAFileRow(QSize size)
    {
        pressDeleteInAFileRowsExclusion(size);
        if (HasFatalFailure())
            return;
        QQuickItem* said = nullptr;
        ASSERT_TRUE(waitUntil([&] {
            said = itemWithText(QStringLiteral("3 .thm file(s) removed from the archive and its history."), "QQuickText");
            return said && WindowDriver::shown(said);
        }));
        settle(300);
        EXPECT_TRUE(WindowDriver::inView(window, said)) << "the count shows out of sight";
        shoot(QStringLiteral("exclusion-deleted-%1.png").arg(size.width()));
        EXPECT_TRUE(QDir(project.destinationPath).entryList(QDir::Files).isEmpty());
    }

    // A file row's menu, its exclude item, then the question's delete button.
    void pressDeleteInAFileRowsExclusion(QSize size)
    {
        window->resize(size);
        settle(150);
        QQuickItem* rowMenu = nullptr;
        ASSERT_TRUE(waitUntil([&] {
            rowMenu = findItems([](QQuickItem* i) {
                return i->inherits("QQuickAbstractButton") && i->objectName() == QStringLiteral("fileRowMenu") && i->isVisible();
            }).value(0);
            return rowMenu != nullptr;
        })) << "no file row offers its menu";
        WindowDriver::scrollIntoView(rowMenu);
        settle(200);
        ASSERT_TRUE(WindowDriver::inView(window, rowMenu));
        click(rowMenu);
        QQuickItem* exclude = nullptr;
        ASSERT_TRUE(waitUntil([&] {
            exclude = itemWithText(ProjectDetailPresenter::excludeMenuText(QStringLiteral("thm")), "QQuickMenuItem");
            return exclude && exclude->opacity() > 0.99;
        }));
        click(exclude);
        ASSERT_NE(openQuestionMessage(), nullptr);
        QQuickItem* remove = findItems([&](QQuickItem* i) {
            return i->inherits("QQuickAbstractButton")
                && i->property("text").toString() == root->detail()->property("exclusionDeleteText").toString();
        }).value(0);
        ASSERT_NE(remove, nullptr);
        click(remove);
    }

    // The error alert's text once it shows in the window, or an empty text.
    QString shownAlertText()
    {
        QString shown;
        waitUntil([&] {
            QQuickItem* text = itemWithText(root->errorText(), "QQuickLabel");
            if (!root->hasError() || !text || !WindowDriver::shown(text) || !WindowDriver::inView(window, text))
                return false;
            shown = root->errorText();
            return true;
        });
        return shown;
    }

    Project project;
};

// The left edge of the text a Label draws.
qreal textLeft(const QQuickItem* label)
{
    return label->mapToScene(QPointF(label->property("leftPadding").toReal(), 0)).x();
}

} // namespace

// Picking a colour on the detail screen recolours the window behind it at once, before saving.
TEST_F(StoredWindow, TheDetailBackgroundFollowsTheDraftColour)
{
    ASSERT_EQ(root->screen(), QStringLiteral("project"));
    const QPoint probe(window->width() - 8, window->height() / 3);
    const QColor before = grab().pixelColor(probe);
    const QList<QQuickItem*> blue = findItems([](QQuickItem* i) {
        return i->property("modelData").toString() == u"4D7CFF" && i->width() == 22;
    });
    ASSERT_EQ(blue.size(), 1);
    click(blue.first());
    ASSERT_EQ(root->detail()->accentHex(), QStringLiteral("4D7CFF"));
    settle(100);
    const QColor after = grab().pixelColor(probe);
    shoot(QStringLiteral("detail-draft-colour.png"));
    EXPECT_GT(after.blue(), before.blue() + 20) << qPrintable(before.name()) << " -> " << qPrintable(after.name());
    EXPECT_LT(after.red(), before.red()) << qPrintable(before.name()) << " -> " << qPrintable(after.name());
}

// The delete question: its message starts under its title, and the path in it is never broken
// after a "/" (it stays whole, or breaks only where a line is full).
TEST_F(StoredWindow, TheDeleteQuestionAlignsItsMessageAndKeepsThePathWhole)
{
    for (const int width : { 1100, 900 }) {
        SCOPED_TRACE(width);
        window->resize(width, width == 900 ? 560 : 720);
        settle(150);
        QQuickItem* button = itemWithText(texts().value("deleteButton").toString(), "QQuickAbstractButton");
        ASSERT_NE(button, nullptr);
        // Scroll the card into view as a user would, then click it.
        const QList<QQuickItem*> flicks = findItems([](QQuickItem* i) { return i->inherits("QQuickFlickable") && i->height() > 300; });
        ASSERT_FALSE(flicks.isEmpty());
        QQuickItem* flick = flicks.first();
        flick->setProperty("contentY", std::max(0.0, flick->property("contentHeight").toReal() - flick->height()));
        settle(100);
        click(button);
        QQuickItem* message = openQuestionMessage();
        ASSERT_NE(message, nullptr);
        shoot(QStringLiteral("delete-question-%1.png").arg(width));
        QQuickItem* title = itemWithText(root->detail()->deleteTitle(), "QQuickLabel");
        ASSERT_NE(title, nullptr);
        EXPECT_NEAR(textLeft(message), textLeft(title), 1.0);

        // No line may end inside the path except by running out of room.
        const QString shown = message->property("text").toString();
        const QString plain = QString(shown).remove(QChar(0x2060));
        EXPECT_EQ(plain, root->detail()->deleteMessage());
        const qsizetype start = shown.indexOf(u'/');
        const qsizetype end = shown.indexOf(QStringLiteral(" stay on the disk"));
        ASSERT_GT(start, 0);
        ASSERT_GT(end, start);
        QTextBoundaryFinder lines(QTextBoundaryFinder::Line, shown);
        int slashBreaks = 0;
        for (qsizetype at = lines.toNextBoundary(); at > 0; at = lines.toNextBoundary()) {
            if (at > start && at < end && (shown.at(at - 1) == u'/' || shown.at(at - 1) == QChar(0x2060)))
                ++slashBreaks;
        }
        EXPECT_EQ(slashBreaks, 0) << shown.toStdString();
        EXPECT_EQ(message->property("wrapMode").toInt(), int(QTextOption::WrapAtWordBoundaryOrAnywhere));

        QQuickItem* cancel = findItems([&](QQuickItem* i) {
            return i->inherits("QQuickAbstractButton") && i->property("text").toString() == texts().value("cancel").toString()
                && sceneRect(i).top() > sceneRect(message).bottom();
        }).value(0);
        ASSERT_NE(cancel, nullptr);
        click(cancel);
        ASSERT_TRUE(waitUntil([&] { return itemsNamed(QStringLiteral("questionMessage")).isEmpty(); }));
        EXPECT_TRUE(manager->project(project.id).has_value());
    }
}

// The exclusion question's three buttons stand in one row or all stacked, never two and one.
// Excluding an extension and deleting its copies as a user does it, in the default and in the
// smallest window: a file row's menu, its exclude item, then the question's delete button. The
// files leave the disk and the count of removed files shows where the user is looking.
TEST_F(StoredWindow, ExcludingAndDeletingFromAFileRowRemovesTheCopies)
{
    excludeAndDeleteFromAFileRow(QSize(1100, 720));
}

TEST_F(StoredWindow, ExcludingAndDeletingFromAFileRowInTheSmallestWindow)
{
    excludeAndDeleteFromAFileRow(QSize(window->minimumWidth(), window->minimumHeight()));
}

// While a command-line import of another process writes into the project, neither its copies
// nor the project itself may be deleted from the window: the alert says why, and everything stays.
TEST_F(StoredWindow, DeletingWhileAnotherProcessImportsIntoTheProjectIsRefused)
{
    if (!OtherProcessLock::available())
        GTEST_SKIP() << "flock(1) is not installed";
    OtherProcessLock other;
    ASSERT_TRUE(other.hold(ProjectLock::lockFilePath(database->path(), project.id)));
    const QString busy = QStringLiteral("Another Corvane import is writing into the project \"Ostrel Wedding\" (process id %1). Try again when "
                                        "it has finished.")
                             .arg(other.pid());

    pressDeleteInAFileRowsExclusion(QSize(window->minimumWidth(), window->minimumHeight()));
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ(shownAlertText().toStdString(), (QStringLiteral("Deleting imported files: ") + busy).toStdString());
    QQuickItem* alertMessage = itemWithText(root->errorText(), "QQuickLabel");
    QQuickItem* alertTitle = itemWithText(root->property("alertTitle").toString(), "QQuickLabel");
    ASSERT_NE(alertMessage, nullptr);
    ASSERT_NE(alertTitle, nullptr);
    EXPECT_NEAR(textLeft(alertMessage), textLeft(alertTitle), 1.0) << "the alert's message and title start apart";
    shoot(QStringLiteral("exclusion-refused-%1.png").arg(window->width()));
    EXPECT_EQ(QDir(project.destinationPath).entryList(QDir::Files).size(), 3);
    EXPECT_EQ(database->completedFileRecords(project.id).size(), 3);
    EXPECT_EQ(itemWithText(QStringLiteral("0 .thm file(s) removed from the archive and its history."), "QQuickText"), nullptr)
        << "a refused deletion claims that nothing was there";
    root->dismissError();

    window->resize(1100, 720);
    settle(200);
    const auto pressDeleteProject = [&] {
        QQuickItem* deleteButton = findItems([&](QQuickItem* i) {
            return i->inherits("QQuickAbstractButton") && i->property("text").toString() == texts().value("deleteButton").toString();
        }).value(0);
        ASSERT_NE(deleteButton, nullptr);
        WindowDriver::scrollIntoView(deleteButton);
        settle(200);
        click(deleteButton);
        QQuickItem* confirm = nullptr;
        ASSERT_TRUE(waitUntil([&] {
            confirm = findItems([&](QQuickItem* i) {
                return i->inherits("QQuickAbstractButton") && i->property("text").toString() == texts().value("delete").toString()
                    && WindowDriver::shown(i);
            }).value(0);
            return confirm != nullptr;
        }));
        settle(300);
        click(confirm);
    };
    pressDeleteProject();
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ(shownAlertText().toStdString(), (QStringLiteral("Deleting the project: ") + busy).toStdString());
    shoot(QStringLiteral("project-deletion-refused-%1.png").arg(window->width()));
    EXPECT_TRUE(manager->project(project.id).has_value());
    EXPECT_EQ(root->screen(), QStringLiteral("project"));
    root->dismissError();
    settle(200);

    // The same from the home grid: the tile's menu, its delete item, then the question's button.
    manager->setRoute(AppRoute::home());
    settle(600);
    QQuickItem* tile = tileOf(project.id);
    ASSERT_NE(tile, nullptr);
    QQuickItem* question = openTileDeleteQuestion(tile);
    ASSERT_NE(question, nullptr);
    QQuickItem* confirmOnHome = findItems([&](QQuickItem* i) {
        return i->inherits("QQuickAbstractButton") && !i->inherits("QQuickMenuItem")
            && i->property("text").toString() == root->tiles()->deleteText() && sceneRect(i).top() > sceneRect(question).bottom();
    }).value(0);
    ASSERT_NE(confirmOnHome, nullptr);
    click(confirmOnHome);
    EXPECT_EQ(shownAlertText().toStdString(), (QStringLiteral("Deleting the project: ") + busy).toStdString());
    shoot(QStringLiteral("tile-deletion-refused-%1.png").arg(window->width()));
    EXPECT_TRUE(manager->project(project.id).has_value());
    root->dismissError();
    settle(200);
    manager->setRoute(AppRoute::project(project.id));
    settle(600);

    // Once that import has ended, the same clicks delete.
    ASSERT_TRUE(other.release());
    pressDeleteProject();
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_TRUE(waitUntil([&] { return !manager->project(project.id).has_value(); }));
    EXPECT_FALSE(root->hasError()) << root->errorText().toStdString();
}

TEST_F(StoredWindow, TheExclusionQuestionNeverLeavesOneButtonAlone)
{
    for (const int width : { 1100, 900 }) {
        SCOPED_TRACE(width);
        window->resize(width, width == 900 ? 560 : 720);
        settle(150);
        root->detail()->excludeExtension(QStringLiteral("thm"));
        ASSERT_TRUE(waitUntil([&] { return root->detail()->property("askingExclusion").toBool(); }));
        QQuickItem* message = openQuestionMessage();
        ASSERT_NE(message, nullptr);
        shoot(QStringLiteral("exclusion-question-%1.png").arg(width));
        const QStringList labels { texts().value("cancel").toString(), texts().value("excludeOnly").toString(),
                                   root->detail()->property("exclusionDeleteText").toString() };
        QList<QRectF> buttons;
        for (const QString& label : labels) {
            QQuickItem* b = findItems([&](QQuickItem* i) {
                return i->inherits("QQuickAbstractButton") && i->property("text").toString() == label
                    && sceneRect(i).top() > sceneRect(message).bottom();
            }).value(0);
            ASSERT_NE(b, nullptr) << label.toStdString();
            buttons << sceneRect(b);
        }
        QList<int> rows;
        for (const QRectF& r : buttons) {
            if (!rows.contains(int(r.top())))
                rows << int(r.top());
        }
        EXPECT_TRUE(rows.size() == 1 || rows.size() == 3) << rows.size() << " rows";
        if (rows.size() == 3) {
            EXPECT_NEAR(buttons[0].width(), buttons[1].width(), 1.0);
            EXPECT_NEAR(buttons[0].left(), buttons[2].left(), 1.0);
        }
        EXPECT_NEAR(textLeft(message), textLeft(itemWithText(QStringLiteral("Also delete the files already imported?"), "QQuickLabel")), 1.0);
        root->detail()->closeExclusionQuestion();
        settle(150);
    }
}

// Opening a project: the screens cross-fade, the tile grows into the project's screen, and the
// content comes in a moment later rising 8 points; going back shrinks the screen into the tile.
TEST_F(SlowWindow, OpeningAProjectGrowsItsTileAndTheContentRises)
{
    const QString id = manager->projects().at(1).id;
    const QList<QQuickItem*> tiles = findItems([&](QQuickItem* item) {
        return isType(item, "ProjectTile") && item->property("projectId").toString() == id;
    });
    ASSERT_EQ(tiles.size(), 1);
    const QRectF tileRect = sceneRect(tiles.first());
    QTest::mouseMove(window, centre(tiles.first()) - QPoint(3, 3));
    QTest::mouseMove(window, centre(tiles.first()));
    QQuickItem* open = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        open = findItems([&](QQuickItem* i) {
            return i->property("symbol").toString() == u"slider.horizontal.3" && tileRect.contains(sceneRect(i));
        }).value(0);
        return open != nullptr;
    })) << "the tile shows no open button under the pointer";
    settle(200);
    click(open);
    ASSERT_EQ(root->screen(), QStringLiteral("project"));

    QQuickItem* hero = itemsNamed(QStringLiteral("tileHero"), true).value(0);
    ASSERT_NE(hero, nullptr);
    ASSERT_TRUE(waitUntil([&] { return hero->isVisible() && hero->width() > tileRect.width() + 1; }, 3000));
    shoot(QStringLiteral("route-growing.png"));
    EXPECT_LT(hero->width(), window->width() - 1) << "the tile did not grow, it jumped";
    QQuickItem* home = findItems([](QQuickItem* i) { return isType(i, "HomeScreen"); }).value(0);
    ASSERT_NE(home, nullptr) << "the home screen vanished at once";
    EXPECT_LT(home->parentItem()->opacity(), 1.0);
    QQuickItem* content = itemsNamed(QStringLiteral("detailContent"), true).value(0);
    ASSERT_NE(content, nullptr);
    const auto offset = [&] { return content->mapToScene(QPointF(0, 0)).y() - content->parentItem()->mapToScene(QPointF(0, 0)).y(); };
    // Still on its way, and as far below its place as it is faded: a loaded machine may show a
    // first frame well into the rise.
    const double shown = content->opacity();
    EXPECT_LT(shown, 1.0);
    EXPECT_NEAR(offset(), 8.0 * (1.0 - shown), 0.01);

    EXPECT_TRUE(waitUntil([&] { return content->opacity() >= 1.0 && !hero->isVisible(); }));
    EXPECT_NEAR(offset(), 0.0, 0.01);
    EXPECT_TRUE(waitUntil([&] { return findItems([](QQuickItem* i) { return isType(i, "HomeScreen"); }).isEmpty(); }));

    // Back home: the screen shrinks into the tile while the home screen fades in.
    QQuickItem* back = findItems([](QQuickItem* i) { return i->property("symbol").toString() == u"chevron.left"; }).value(0);
    ASSERT_NE(back, nullptr);
    click(back);
    ASSERT_TRUE(manager->route().isHome());
    ASSERT_TRUE(waitUntil([&] { return hero->isVisible() && hero->width() < window->width() - 1; }, 3000));
    shoot(QStringLiteral("route-shrinking.png"));
    EXPECT_GT(hero->width(), tileRect.width() + 1);
    EXPECT_TRUE(waitUntil([&] {
        QQuickItem* h = findItems([](QQuickItem* i) { return isType(i, "HomeScreen"); }).value(0);
        return h && h->parentItem()->opacity() >= 1.0 && !hero->isVisible()
            && itemsNamed(QStringLiteral("detailContent")).isEmpty();
    }));
}

// Over a window nearly full of a bright liquid, the status strip's title still stands out from
// the card it sits on (4.5:1 between its brightest pixel and the card around it).
TEST_F(RealWindow, StatusTextStaysReadableOverAHighLiquid)
{
    QQuickItem* background = findItems([](QQuickItem* i) { return isType(i, "CorvaneBackground"); }).value(0);
    ASSERT_NE(background, nullptr);
    background->setProperty("liquid", 0.97);
    background->setProperty("liquidTint", QColor(QStringLiteral("#FFC93C")));
    settle(200);
    QQuickItem* strip = itemsNamed(QStringLiteral("statusStrip")).value(0);
    ASSERT_NE(strip, nullptr);
    QQuickItem* title = nullptr;
    for (QQuickItem* text : findItems([&](QQuickItem* i) {
             return i->inherits("QQuickText") && !i->property("text").toString().isEmpty()
                 && sceneRect(strip).contains(sceneRect(i));
         })) {
        if (!title || text->property("font").value<QFont>().pixelSize() > title->property("font").value<QFont>().pixelSize())
            title = text;
    }
    ASSERT_NE(title, nullptr);
    shoot(QStringLiteral("high-liquid.png"));
    const QImage image = grab();
    const QRect r = sceneRect(title).toAlignedRect().intersected(image.rect());
    QList<QRgb> pixels;
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x)
            pixels << image.pixel(x, y);
    ASSERT_GT(pixels.size(), 100);
    std::sort(pixels.begin(), pixels.end(), [](QRgb a, QRgb b) { return luminance(a) < luminance(b); });
    const QRgb card = pixels.at(pixels.size() / 4);
    const QRgb text = pixels.last();
    EXPECT_GE(contrast(text, card), 4.5) << std::hex << text << " on " << card;
}

// The folder-structure preview of the new-project sheet: a long path gives way at its head
// with "…" and keeps its end in view, at the default and the smallest window size.
TEST_F(RealWindow, TheFolderStructurePreviewElidesItsHead)
{
    for (const QSize size : { QSize(1100, 720), QSize(window->minimumWidth(), window->minimumHeight()) }) {
        window->resize(size);
        Project draft = Project::makeNew(QStringLiteral("Northern Coastal Tourism Board Spring Campaign"), dir.filePath("archive"),
                                         QStringLiteral("{PROJECT}/{YYYY}/{CAMERA_MAKE} {CAMERA_MODEL}/{LENS}/{DATE} {PROJECT}/{FILENAME}"));
        root->setShowingNewProject(true);
        root->newProjectDraft()->replaceDraft(draft);
        settle(300);
        QQuickItem* preview = itemsNamed(QStringLiteral("templatePreview")).value(0);
        ASSERT_NE(preview, nullptr);
        const QString full = root->newProjectDraft()->tree()->preview();
        const QString shown = preview->property("text").toString();
        EXPECT_TRUE(shown.startsWith(QChar(0x2026))) << shown.toStdString();
        EXPECT_TRUE(full.endsWith(shown.mid(1))) << shown.toStdString();
        shoot(QStringLiteral("new-project-%1.png").arg(size.width()));
        root->setShowingNewProject(false);
        settle(200);
    }
}

namespace {

// Waits until the value keeps still over several samples in a row and gives it: under a sanitizer
// one frame can take longer than a sample, and a value between two frames is not one at rest.
// Each sample is compared with the one before it, with nothing run between them: a value that
// moved while the loop waited must count as moving.
std::optional<double> valueAtRest(const std::function<double()>& value)
{
    QElapsedTimer timer;
    timer.start();
    double end = value();
    int still = 0;
    while (still < 5 && timer.elapsed() < 20000) {
        WindowDriver::settle(60);
        const double now = value();
        still = now == end ? still + 1 : 0;
        end = now;
    }
    return still >= 5 ? std::optional(end) : std::nullopt;
}

// After `start`, the value leaves where it was and, a moment later, is still on its way to where
// it comes to rest. With every core busy under a sanitizer, one frame can outlast the whole
// transition and show only its end; such a run says nothing either way, so `back` undoes the change
// and it is tried again, up to three times. A transition that really jumps does so every time.
void expectGradualChange(const std::function<double()>& value, const std::function<void()>& start,
                         const std::function<void()>& back, const char* what)
{
    for (int attempt = 0; attempt < 3; ++attempt) {
        const std::optional<double> from = valueAtRest(value);
        ASSERT_TRUE(from) << what << " was not at rest";
        start();
        ASSERT_TRUE(waitUntil([&] { return value() != *from; })) << what << " did not change";
        WindowDriver::settle(100);
        const double midway = value();
        const std::optional<double> end = valueAtRest(value);
        ASSERT_TRUE(end) << what << " never came to rest";
        if (std::abs(midway - *from) < std::abs(*end - *from))
            return;
        back();
    }
    ADD_FAILURE() << what << " jumped to its end";
}

} // namespace

// Motion at a fifth of real speed makes transitions five times longer, never shorter: the
// settings screen is still fading in well after its real-speed 0.35 s would have ended at 0.2,
// and so are a switch's knob and a tile growing under the pointer.
TEST_F(SlowWindow, ASlowerMotionClockStretchesTransitions)
{
    root->setShowingSettings(true);
    QQuickItem* settings = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        settings = findItems([](QQuickItem* i) { return isType(i, "SettingsScreen"); }).value(0);
        return settings != nullptr;
    }));
    settle(250);
    EXPECT_LT(settings->parentItem()->opacity(), 1.0);
    EXPECT_GT(settings->parentItem()->opacity(), 0.0);
    EXPECT_TRUE(waitUntil([&] { return settings->parentItem()->opacity() >= 1.0; }));

    // A switch's knob slides over 0.75 s (0.15 s at real speed).
    QQuickItem* toggle = findItems([](QQuickItem* i) { return i->inherits("QQuickSwitch"); }).value(0);
    ASSERT_NE(toggle, nullptr);
    QQuickItem* knob = toggle->property("indicator").value<QQuickItem*>()->childItems().value(0);
    ASSERT_NE(knob, nullptr);
    const auto flip = [&] {
        const bool wasChecked = toggle->property("checked").toBool();
        click(toggle);
        ASSERT_NE(toggle->property("checked").toBool(), wasChecked);
    };
    expectGradualChange([&] { return knob->x(); }, flip, flip, "the knob");
    root->setShowingSettings(false);
    ASSERT_TRUE(waitUntil([&] { return findItems([](QQuickItem* i) { return isType(i, "SettingsScreen"); }).isEmpty(); }));

    // A tile grows under the pointer over 0.9 s (0.18 s at real speed).
    QQuickItem* tile = items("ProjectTile").value(0);
    ASSERT_NE(tile, nullptr);
    const auto enter = [&] {
        QTest::mouseMove(window, centre(tile) - QPoint(3, 3));
        QTest::mouseMove(window, centre(tile));
    };
    const auto leave = [&] { QTest::mouseMove(window, QPoint(2, window->height() - 2)); };
    expectGradualChange([&] { return tile->scale(); }, enter, leave, "the tile");
}

// The tile menu's delete question is the same dialog as the detail screen's: message under the
// title, and its Cancel deletes nothing.
TEST_F(RealWindow, TheTileDeleteQuestionLooksLikeTheOtherQuestions)
{
    const int before = int(manager->projects().size());
    const QList<QQuickItem*> tiles = findItems([](QQuickItem* item) { return isType(item, "ProjectTile"); });
    ASSERT_GE(tiles.size(), 2);
    QQuickItem* message = openTileDeleteQuestion(tiles.at(1));
    ASSERT_NE(message, nullptr);
    shoot(QStringLiteral("tile-delete-question.png"));
    QQuickItem* title = itemWithText(root->tiles()->deleteTitle(1), "QQuickLabel");
    ASSERT_NE(title, nullptr);
    EXPECT_NEAR(message->mapToScene(QPointF(message->property("leftPadding").toReal(), 0)).x(),
                title->mapToScene(QPointF(title->property("leftPadding").toReal(), 0)).x(), 1.0);
    QQuickItem* cancel = findItems([&](QQuickItem* i) {
        return i->inherits("QQuickAbstractButton") && i->property("text").toString() == root->tiles()->cancelText();
    }).value(0);
    ASSERT_NE(cancel, nullptr);
    click(cancel);
    EXPECT_TRUE(waitUntil([&] { return itemsNamed(QStringLiteral("questionMessage")).isEmpty(); }));
    EXPECT_EQ(int(manager->projects().size()), before);
}
