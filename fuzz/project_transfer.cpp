// The project exchange file: any bytes give a project or one TransferError, never another
// exception; what it gives is a project whose destinations are clean absolute paths and which,
// exported again, reads back.
#include "FuzzSupport.h"

#include "services/exchange/ProjectTransfer.h"

#include <QDateTime>
#include <QTimeZone>

namespace {

// Checks that a destination is absolute, has at least one level and no trailing slash, and that no
// level is empty, "." or ".."; "/a//b" fails on its empty level.
void checkDestination(const QString& path)
{
    FUZZ_CHECK(path.startsWith(u'/') && path.size() > 1 && !path.endsWith(u'/'), path);
    // mid(1) drops the leading slash so the text before it is not taken as an empty first level.
    for (const QString& level : path.mid(1).split(u'/'))
        FUZZ_CHECK(!level.isEmpty() && level != u"." && level != u"..", path);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size)
{
    const QByteArray file(reinterpret_cast<const char*>(bytes), static_cast<qsizetype>(size));
    Project project;
    // Only TransferError is caught, so any other exception escapes and ends the run as a crash.
    try {
        project = ProjectTransfer::project(file);
    } catch (const ProjectTransfer::TransferError& error) {
        // A rejection must explain itself; no detail text is passed.
        FUZZ_CHECK(!error.errorDescription().isEmpty(), QString());
        return 0;
    }

    FUZZ_CHECK(!project.name.isEmpty(), project.name);
    checkDestination(project.destinationPath);
    for (const QString& secondary : project.secondaryDestinationPaths) {
        checkDestination(secondary);
        // A secondary destination equal to the main one fails the run.
        FUZZ_CHECK(secondary != project.destinationPath, secondary);
    }
    FUZZ_CHECK(!project.pathTemplate.isEmpty(), project.pathTemplate);
    FUZZ_CHECK(project.accentHex.size() == 6, project.accentHex);

    // A fixed export time makes the exported bytes depend on the project alone.
    const QByteArray exported = ProjectTransfer::exportData(project, QDateTime(QDate(2024, 3, 7), QTime(9, 30), QTimeZone::utc()));
    try {
        // The copy read back is compared only on destinations, included kinds and accent.
        const Project again = ProjectTransfer::project(exported);
        FUZZ_CHECK(again.destinationPath == project.destinationPath, again.destinationPath);
        FUZZ_CHECK(again.secondaryDestinationPaths == project.secondaryDestinationPaths,
                   again.secondaryDestinationPaths.join(u'|'));
        FUZZ_CHECK(again.includedKinds == project.includedKinds, QString());
        FUZZ_CHECK(again.accentHex == project.accentHex, again.accentHex);
    } catch (const ProjectTransfer::TransferError& error) {
        FuzzSupport::fail("an exported project does not read back", error.errorDescription());
    }
    return 0;
}
