/*
 * Builds and tears down small ext4 card images for the tests by running the system tools through
 * runCommand. The constructor makes a 16 MiB image, formats it with the chosen label and UUID, and
 * mounts it so the folders can be created; it then unmounts it again unless the card should stay
 * mounted. Each successful mount records the loop device, so the destructor can still detach it
 * after a lazy unmount. Whether loop mounts work at all is probed once with a throwaway card, and
 * the answer is cached.
 */
#include "LoopCard.h"

#include "platform/VolumeFacts.h"

#include <QDir>
#include <QProcess>
#include <QUuid>
#include <unistd.h>

// Standard error is merged into standard output, so a failing tool's message reaches the caller's
// error text. The result is -1 when the tool cannot start, runs past 60 seconds, or does not exit
// normally.
int runCommand(const QString& program, const QStringList& arguments, QString* output)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    if (!process.waitForStarted() || !process.waitForFinished(60000))
        return -1;
    if (output)
        *output = QString::fromUtf8(process.readAll()).trimmed();
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}

QString LoopCard::mountingUnavailableReason()
{
    // The static local is computed once per process. The probe card is built and destroyed on the
    // spot, so a working machine is left with no leftover image or mount.
    static const QString reason = [] {
        if (::geteuid() != 0)
            return QStringLiteral("mounting loop images needs root");
        LoopCard probe(Options().withLabel(QStringLiteral("PROBE")).withFolders({}));
        return probe.ok() ? QString() : QStringLiteral("cannot loop-mount an ext4 image here: ") + probe.error();
    }();
    return reason;
}

QString LoopCard::uniqueLabel(const QString& prefix)
{
    // With the default prefix the result is "EOS_" plus 32 random hex digits, cut to 16
    // characters, which leaves 12 random ones.
    return (prefix + u'_' + QUuid::createUuid().toString(QUuid::Id128)).left(16);
}

LoopCard::LoopCard(const Options& options)
{
    label_ = options.label.isEmpty() ? uniqueLabel() : options.label;
    uuid_ = options.uuid.isEmpty() ? QUuid::createUuid().toString(QUuid::WithoutBraces) : options.uuid;
    imagePath_ = dir_.filePath(QStringLiteral("card.img"));
    mountPath_ = dir_.mkdir(options.mountFolderName);
    QString output;
    // truncate makes a file of 16 * 1024 * 1024 = 16777216 bytes, which is the capacity the
    // monitor tests expect to see.
    if (runCommand(QStringLiteral("truncate"), { QStringLiteral("-s"), QStringLiteral("16M"), imagePath_ }, &output) != 0) {
        error_ = QStringLiteral("truncate failed: ") + output;
        return;
    }
    if (runCommand(QStringLiteral("mkfs.ext4"), { QStringLiteral("-q"), QStringLiteral("-L"), label_, QStringLiteral("-U"), uuid_,
                                                 imagePath_ }, &output) != 0) {
        error_ = QStringLiteral("mkfs.ext4 failed: ") + output;
        return;
    }
    // The card is mounted even when it is meant to end up unmounted, because its folders can only
    // be made on the mounted filesystem. On failure, mount has already set error_.
    if (!mount())
        return;
    for (const QString& folder : options.folders)
        QDir(mountPath_).mkpath(folder);
    if (!options.mountNow)
        unmount();
}

LoopCard::~LoopCard()
{
    unmount();
    // A lazily unmounted card may keep its loop device a little longer; detach what is ours.
    if (!lastDevice_.isEmpty()) {
        QString backing;
        // The device is detached only when losetup still names this image as its backing file, so
        // a loop device since reused for another image is left alone.
        runCommand(QStringLiteral("losetup"), { QStringLiteral("-n"), QStringLiteral("-O"), QStringLiteral("BACK-FILE"), lastDevice_ }, &backing);
        if (backing == imagePath_)
            runCommand(QStringLiteral("losetup"), { QStringLiteral("-d"), lastDevice_ });
    }
}

bool LoopCard::mount()
{
    QString output;
    if (runCommand(QStringLiteral("mount"), { QStringLiteral("-o"), QStringLiteral("loop"), imagePath_, mountPath_ }, &output) != 0) {
        error_ = QStringLiteral("mount failed: ") + output;
        return false;
    }
    // The device path is saved while the card is mounted, because devicePath returns empty once
    // the card is unmounted.
    lastDevice_ = devicePath();
    return true;
}

bool LoopCard::isMounted() const
{
    return VolumeInfo::isMountPoint(mountPath_);
}

QString LoopCard::devicePath() const
{
    if (!isMounted())
        return {};
    const std::optional<VolumeFacts> facts = VolumeInfo::read(mountPath_);
    return facts ? facts->devicePath : QString();
}

bool LoopCard::unmount()
{
    // An unmounted card counts as success, so the destructor and a test can both call this without
    // failing.
    if (!isMounted())
        return true;
    if (runCommand(QStringLiteral("umount"), { QStringLiteral("--"), mountPath_ }) == 0)
        return true;
    // Something still holds it (a failed test): detach it anyway so the machine stays clean.
    return runCommand(QStringLiteral("umount"), { QStringLiteral("--lazy"), QStringLiteral("--"), mountPath_ }) == 0;
}
