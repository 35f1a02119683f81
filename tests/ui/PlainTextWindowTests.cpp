#include "WindowDriver.h"
#include "support/ControllerReads.h"

#include "ui/adapters/RootViewModel.h"
#include "ui/presenters/ProjectTilePresenter.h"

#include <QBuffer>
#include <QImage>
#include <QQmlComponent>
#include <QQmlContext>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUuid>

using namespace WindowDriver;

namespace {

// A local web server that records the path of every request it is sent.
class RequestRecorder {
public:
    RequestRecorder()
    {
        QImage pixel(1, 1, QImage::Format_ARGB32);
        pixel.fill(Qt::transparent);
        QBuffer buffer(&image);
        buffer.open(QIODevice::WriteOnly);
        pixel.save(&buffer, "PNG");
        server.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&server, &QTcpServer::newConnection, [this] {
            while (QTcpSocket* socket = server.nextPendingConnection()) {
                QObject::connect(socket, &QTcpSocket::readyRead, [this, socket] {
                    const QList<QByteArray> words = socket->readLine().split(' ');
                    paths << QString::fromLatin1(words.value(1));
                    socket->write("HTTP/1.0 200 OK\r\nContent-Type: image/png\r\nContent-Length: "
                                  + QByteArray::number(image.size()) + "\r\n\r\n" + image);
                    socket->disconnectFromHost();
                });
            }
        });
    }
    QString url(const QString& name) const { return QStringLiteral("http://127.0.0.1:%1/%2.png").arg(server.serverPort()).arg(name); }

    QTcpServer server;
    QStringList paths;
    QByteArray image;
};

// The text of a text item, whichever kind it is, and whether it is read as plain text.
struct ShownText {
    QString text;
    bool plain = false;
};

std::optional<ShownText> shownText(QQuickItem* item)
{
    // Text and TextEdit both number PlainText 0; a text input never reads markup.
    if (item->inherits("QQuickText") || item->inherits("QQuickTextEdit"))
        return ShownText { item->property("text").toString(), item->property("textFormat").toInt() == 0 };
    if (item->inherits("QQuickTextInput"))
        return ShownText { item->property("text").toString(), true };
    return std::nullopt;
}

// The hostile texts shown anywhere in the window: each must be plain.
QStringList markupShown(QQuickWindow* window, const QString& marker)
{
    QStringList out;
    walk(window->contentItem(), [&](QQuickItem* item) {
        const std::optional<ShownText> shown = shownText(item);
        if (shown && shown->text.contains(marker) && !shown->plain)
            out << QStringLiteral("%1 shows \"%2\" as markup").arg(QString::fromLatin1(item->metaObject()->className()), shown->text);
    });
    return out;
}

// The shown plain texts holding `text`.
QList<QQuickItem*> shownTextItems(QQuickWindow* window, const QString& text)
{
    return items(window, [&](QQuickItem* item) {
        const std::optional<ShownText> shown = shownText(item);
        return shown && shown->plain && shown->text.contains(text) && WindowDriver::shown(item);
    });
}

bool showsLiterally(QQuickWindow* window, const QString& text) { return !shownTextItems(window, text).isEmpty(); }

class HostileTexts : public WindowFixture {
protected:

    // A name that is markup, with an image on the local server that markup would fetch.
    QString hostile(const QString& what) const
    {
        return QStringLiteral("%1 <b>bold</b><img src=\"%2\">").arg(what, server.url(what));
    }

    RequestRecorder server;
};

} // namespace

TEST_F(HostileTexts, NamesFromUsersCardsAndFilesShowAsTheirOwnCharacters)
{
    ASSERT_TRUE(server.server.isListening());
    const QString destination = dir.filePath(QStringLiteral("Shoots <i>dest"));
    QDir().mkpath(destination);
    Project project = database->save(Project::makeNew(hostile("project"), destination, QStringLiteral("{YYYY}/{INPUT:Client}")));
    loadProjects(*manager);

    FileRecord record;
    record.id = QUuid::createUuid().toString(QUuid::WithoutBraces);
    record.projectId = project.id;
    record.fileName = QStringLiteral("IMG_<u>0042</u>.CR3");
    record.sourcePath = QStringLiteral("/media/card/") + record.fileName;
    record.destinationPath = destination + u'/' + record.fileName;
    record.fileSize = 4;
    record.cameraModel = hostile("camera");
    record.status = TransferStatus::completed;
    record.dedupKey = FileRecord::makeDedupKey(record.fileName, 4, std::nullopt, record.cameraModel);
    record.createdAt = QDateTime::currentDateTimeUtc();
    database->upsert({ record });
    reloadFiles(*manager);

    showWindow();
    ASSERT_NE(window, nullptr);

    // Home: the tile, and the status strip of the armed project.
    manager->copyEngine().arm(project);
    EXPECT_TRUE(waitUntil([&] { return showsLiterally(window, hostile("project")); })) << "home";
    EXPECT_EQ(markupShown(window, QStringLiteral("<")).join(u'\n').toStdString(), "");
    manager->disarm();
    settle(100);

    // The delete question names the project in its title and its destination in its message.
    QTest::mouseClick(window, Qt::RightButton, Qt::NoModifier, centre(shownTextItems(window, hostile("project")).value(0)));
    ASSERT_TRUE(waitUntil([&] { return !shownTextItems(window, root->tiles()->deleteText()).isEmpty(); }));
    click(window, shownTextItems(window, root->tiles()->deleteText()).first());
    const QString question = ProjectTilePresenter::deleteConfirmationTitle(hostile("project"));
    ASSERT_TRUE(waitUntil([&] { return showsLiterally(window, question); }));
    EXPECT_TRUE(showsLiterally(window, QStringLiteral("Shoots <i>dest")));
    EXPECT_EQ(markupShown(window, QStringLiteral("<")).join(u'\n').toStdString(), "");
    QTest::keyClick(window, Qt::Key_Escape);
    settle(300);

    // The detail screen: name, destination, the recent file and its camera.
    manager->setRoute(AppRoute::project(project.id));
    EXPECT_TRUE(waitUntil([&] { return showsLiterally(window, hostile("project")); })) << "detail";
    EXPECT_TRUE(waitUntil([&] { return showsLiterally(window, QStringLiteral("Shoots <i>dest")); }));
    EXPECT_TRUE(waitUntil([&] { return showsLiterally(window, QStringLiteral("IMG_<u>0042</u>.CR3")); }));
    EXPECT_TRUE(waitUntil([&] { return showsLiterally(window, hostile("camera")); }));
    QDir().mkpath(QStringLiteral(CORVANE_UI_SCREENSHOT_DIR));
    window->grabWindow().save(QStringLiteral(CORVANE_UI_SCREENSHOT_DIR "/hostile-detail.png"));
    EXPECT_EQ(markupShown(window, QStringLiteral("<")).join(u'\n').toStdString(), "");

    // A card plugged in shows on the settings screen's device list.
    const QString volume = dir.filePath(QStringLiteral("card"));
    QDir().mkpath(volume);
    DiskDescription card;
    card.volumePath = volume;
    card.bsdName = QStringLiteral("sdx1");
    card.devicePath = QStringLiteral("/dev/sdx1");
    card.wholeDiskName = QStringLiteral("sdx");
    card.removable = true;
    card.ejectable = true;
    card.deviceProtocol = QStringLiteral("USB");
    card.mediaSize = 64'000'000'000;
    card.volumeName = hostile("device");
    ASSERT_NE(session, nullptr);
    session->reportAppeared(card);
    manager->setRoute(AppRoute::home());
    root->setShowingSettings(true);
    EXPECT_TRUE(waitUntil([&] { return showsLiterally(window, hostile("device")); })) << "settings";
    EXPECT_EQ(markupShown(window, QStringLiteral("<")).join(u'\n').toStdString(), "");

    const auto place = [&](QQmlComponent& component) {
        auto* item = qobject_cast<QQuickItem*>(component.beginCreate(loaded.engine->rootContext()));
        if (item)
            item->setParentItem(window->contentItem());
        component.completeCreate();
        return item;
    };

    // An exchange file loaded into the new-project sheet: its name and the project it holds.
    root->setShowingSettings(false);
    const QString exchange = dir.filePath(QStringLiteral("Shared <b>x<img src=\"x.png\">.corvaneproject"));
    std::optional<bool> exported;
    manager->exportProject(project, exchange, [&](bool written) { exported = written; });
    ASSERT_TRUE(waitUntil([&] { return exported.has_value(); }));
    ASSERT_TRUE(*exported) << manager->errorMessage().value_or(QString()).toStdString();
    panels.openedFiles = { exchange };
    root->newProject();
    const QString importLink = root->newProjectDraft()->texts().value(QStringLiteral("importLink")).toString();
    ASSERT_TRUE(waitUntil([&] { return !shownTextItems(window, importLink).isEmpty(); }));
    // Clicked where the sheet rests once it has come in.
    settle(400);
    click(window, shownTextItems(window, importLink).value(0));
    ASSERT_TRUE(waitUntil([&] { return showsLiterally(window, QStringLiteral("Shared <b>x<img src=\"x.png\">.corvaneproject")); }));
    EXPECT_TRUE(showsLiterally(window, hostile("project")));
    EXPECT_EQ(markupShown(window, QStringLiteral("<")).join(u'\n').toStdString(), "");
    root->setShowingNewProject(false);
    settle(300);

    // Tooltips attached anywhere share one instance: its label is plain too.
    QQmlComponent tipped(loaded.engine.get());
    tipped.setData("import QtQuick\nimport QtQuick.Controls\nItem { width: 10; height: 10; property bool on; ToolTip.visible: on; ToolTip.text: tip }\n",
                   QUrl(QStringLiteral("file:///inline/Tipped.qml")));
    loaded.engine->rootContext()->setContextProperty(QStringLiteral("tip"), hostile("tooltip"));
    QQuickItem* tippedItem = place(tipped);
    ASSERT_NE(tippedItem, nullptr) << tipped.errorString().toStdString();
    tippedItem->setProperty("on", true);
    EXPECT_TRUE(waitUntil([&] { return showsLiterally(window, hostile("tooltip")); })) << "tooltip";
    EXPECT_EQ(markupShown(window, QStringLiteral("<")).join(u'\n').toStdString(), "");

    // Markup the window does read fetches from the server: once that request is in, any
    // request a hostile text caused would be in too.
    QQmlComponent control(loaded.engine.get());
    control.setData(QStringLiteral("import QtQuick\nText { textFormat: Text.RichText; text: '<img src=\"%1\">' }\n")
                        .arg(server.url(QStringLiteral("control")))
                        .toUtf8(),
                    QUrl(QStringLiteral("file:///inline/Control.qml")));
    QQuickItem* controlItem = place(control);
    ASSERT_NE(controlItem, nullptr) << control.errorString().toStdString();
    ASSERT_TRUE(waitUntil([&] { return server.paths.contains(QStringLiteral("/control.png")); }));
    settle(200);
    EXPECT_EQ(server.paths.join(u' ').toStdString(), "/control.png");
    delete controlItem;
    delete tippedItem;
}
