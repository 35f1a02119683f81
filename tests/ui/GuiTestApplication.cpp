#include <QApplication>
#include <QDir>
#include <QFile>
#include <QtQml/qqmlextensionplugin.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>

Q_IMPORT_QML_PLUGIN(Corvane_UIPlugin)

// The window's tests draw: they run under a GUI application on the offscreen platform with the
// software renderer (the one every machine has).
std::unique_ptr<QCoreApplication> makeTestApplication(int& argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    if (qEnvironmentVariableIsEmpty("QT_QUICK_BACKEND"))
        qputenv("QT_QUICK_BACKEND", "software");
    // A runtime folder of this run's own (mkdtemp makes it 0700), never one another user or run
    // shares; removed when the run ends.
    if (qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR")) {
        static std::string runtime = QFile::encodeName(QDir::tempPath() + QStringLiteral("/corvane-ui-runtime-XXXXXX")).toStdString();
        if (::mkdtemp(runtime.data())) {
            qputenv("XDG_RUNTIME_DIR", QByteArray::fromStdString(runtime));
            std::atexit([] {
                std::error_code ignored;
                std::filesystem::remove_all(runtime, ignored);
            });
        }
    }
    return std::make_unique<QApplication>(argc, argv);
}
