#include "AppShell.h"
#include "DesktopLookups.h"
#include "DisplayGuard.h"
#include "GraphicsChoice.h"
#include "HeadlessIngest.h"

#include "platform/ThreadPriority.h"
#include "services/engine/AsyncSupport.h"
#include "services/engine/OtherProjectCopies.h"
#include "services/store/DatabaseService.h"
#include "services/engine/UsableCores.h"
#include "ui/adapters/AppIdentity.h"
#include "ui/adapters/Panels.h"
#include "services/planning/MetadataExtractor.h"

#include <QApplication>
#include <QCoreApplication>
#include <QStringList>
#include <QtQml/QQmlExtensionPlugin>
#include <cstdio>
#include <unistd.h>

Q_IMPORT_QML_PLUGIN(Corvane_UIPlugin)

namespace {

// How long the window's process lives on after its window closed and its engines went, at most
// (with the engines' own two seconds before, twelve in all): the imports they stopped are closed
// and their history written meanwhile.
constexpr std::chrono::seconds kExitBound { 10 };

} // namespace

int main(int argc, char** argv)
{
    // This program as the child that looks into other projects' archives for an import.
    if (const std::optional<int> status = answerOtherArchiveLooks(argc, argv))
        return *status;
    // Or the child that shows one file panel for the window.
    if (const std::optional<int> status = answerFilePanel(argc, argv))
        return *status;
    // Decided from the raw arguments: the command line must not need a display, so no
    // application object exists before the mode is known.
    QSet<qsizetype> notUtf8;
    const QStringList arguments = HeadlessIngest::decodedArguments(argc, argv, notUtf8);
    const std::optional<HeadlessIngest::Job> job = HeadlessIngest::job(arguments, notUtf8);

    if (!job) {
        if (const std::optional<QString> answer = HeadlessIngest::terminalAnswer(arguments, QStringLiteral(CORVANE_VERSION))) {
            HeadlessIngest::printLine(*answer);
            return 0;
        }
    }

    if (!job) {
        MetadataExtractor::initializeLibraries();
        std::optional<ThreadPriority::SoftwareDrawingShare> drawingShare(std::in_place, usableCores());
        std::optional<DisplayGuard> displayGuard(std::in_place);
        DesktopLookups::composeWithoutHome();
        DesktopLookups::drawWithoutRemoteCaches();
        QApplication application(argc, argv);
        DesktopLookups::userComposeAfterReading();
        displayGuard.reset();
        GraphicsChoice::choose();
        // The choice made the process's first OpenGL context, with the rasteriser's threads.
        drawingShare.reset();
        QApplication::setApplicationName(QStringLiteral("Corvane"));
        QApplication::setApplicationVersion(QStringLiteral(CORVANE_VERSION));
        AppIdentity::apply();
        int status = 1;
        {
            AppShell shell(AppShell::parse(arguments));
            if (shell.launch())
                status = application.exec();
        }
        // The runs the window's engines left are closed on their own threads first (each within
        // RunClosing::bound). A job that outlives the window by seconds (an existence check on a
        // network disk that stopped answering) would meet the statics that exit destroys: leave
        // without them.
        if (!waitForBackgroundWork(QDeadlineTimer(kExitBound))) {
            std::fflush(stdout);
            std::fflush(stderr);
            ::_exit(status);
        }
        // Every run has ended and written its records: the window's store lets go of its history
        // as an import's does, so that only a crash leaves its mark and its log behind.
        DatabaseService::closeShared();
        return status;
    }

    MetadataExtractor::initializeLibraries();
    QCoreApplication application(argc, argv);
    return HeadlessIngest::run(*job);
}
