// Draws the new-project sheet's additional destinations as an exchange file fills them, up to
// the largest list a file may bring: the time from the list replacing the draft's until the
// field is drawn, on the offscreen platform with the software renderer.
#include "services/exchange/ProjectTransfer.h"
#include "ui/adapters/Panels.h"
#include "ui/adapters/SecondaryDestinationsModel.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QtQml/qqmlextensionplugin.h>
#include <cstdio>
#include <memory>

// Links the statically built UI plugin, so "import Corvane.UI" in the inline QML resolves.
Q_IMPORT_QML_PLUGIN(Corvane_UIPlugin)

namespace {

// Every chooser answers as if cancelled, which lets the model be built without showing a dialog.
class NoPanels final : public Panels {
public:
    std::optional<QString> chooseFolder(const QString&) override { return std::nullopt; }
    std::optional<QString> openFile(const QString&, const QStringList&, const QString&) override { return std::nullopt; }
    std::optional<QString> saveFile(const QString&, const QString&, const QStringList&, const QString&, const QString&) override
    {
        return std::nullopt;
    }
};

} // namespace

int main(int argc, char** argv)
{
    // Both variables must be set before QApplication is built, because it picks the platform and
    // renderer then. A value already in the environment is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    if (qEnvironmentVariableIsEmpty("QT_QUICK_BACKEND"))
        qputenv("QT_QUICK_BACKEND", "software");
    QApplication app(argc, argv);

    NoPanels panels;
    SecondaryDestinationsModel model(panels);
    QQuickView view;
    view.engine()->addImportPath(QStringLiteral("qrc:/"));
    view.resize(700, 900);
    QQmlComponent host(view.engine());
    // The model is passed in through a required property, so the component can't be created
    // without it.
    host.setData("import QtQuick\nimport Corvane.UI\n"
                 "Flickable { required property SecondaryDestinationsModel destinations; width: 700; height: 900\n"
                 "  contentHeight: field.height\n"
                 "  SecondaryDestinationsField { id: field; width: 660; model: destinations } }\n",
                 QUrl(QStringLiteral("file:///inline/Host.qml")));
    std::unique_ptr<QObject> object(host.createWithInitialProperties({ { QStringLiteral("destinations"), QVariant::fromValue(&model) } }));
    auto* item = qobject_cast<QQuickItem*>(object.get());
    if (!item) {
        std::fprintf(stderr, "%s\n", qPrintable(host.errorString()));
        return 1;
    }
    // Without a parent item in the view's scene, the field would never be drawn.
    item->setParentItem(view.contentItem());
    view.show();

    bool drawn = false;
    QObject::connect(&view, &QQuickWindow::frameSwapped, [&] { drawn = true; });
    // Clearing the flag first means that only a frame swapped after this update ends the wait.
    // Events are processed with a 5 ms wake-up until then.
    const auto waitForFrame = [&] {
        drawn = false;
        view.update();
        while (!drawn)
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 5);
    };
    // The first frame is drawn untimed, so startup work stays out of the measurements.
    waitForFrame();

    for (const qsizetype count : { qsizetype(16), qsizetype(64), ProjectTransfer::maximumSecondaryDestinations }) {
        QStringList paths;
        for (qsizetype i = 0; i < count; ++i)
            paths << QStringLiteral("/mnt/backup-%1/Weddings/2025").arg(i);
        // Each round starts from an empty, already drawn field, so the timing does not include
        // tearing down the previous count's rows.
        model.reset({}, QStringLiteral("/srv/archive"));
        waitForFrame();
        QElapsedTimer timer;
        timer.start();
        // Only the reset with the full list and the frame that shows it are timed.
        model.reset(paths, QStringLiteral("/srv/archive"));
        waitForFrame();
        std::printf("%lld additional destinations drawn in %lld ms\n", static_cast<long long>(count),
                    static_cast<long long>(timer.elapsed()));
    }
    return 0;
}
