#include "HeadlessIngest.h"

#include "platform/Log.h"
#include "services/planning/MetadataExtractor.h"

#include <QCoreApplication>
#include <QStringList>
#include <cstdio>

int main(int argc, char** argv)
{
    // Decided from the raw arguments: the command line must not need a display, so no
    // application object exists before the mode is known.
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    const std::optional<HeadlessIngest::Job> job = HeadlessIngest::job(arguments);

    if (!job) {
        Log::bootstrap();
        std::fputs("corvane: the window is not available in this build; "
                   "import a card with --ingest <mount point> --project <name>\n",
                   stderr);
        return HeadlessIngest::kUsageError;
    }

    MetadataExtractor::initializeLibraries();
    QCoreApplication application(argc, argv);
    return HeadlessIngest::run(*job);
}
