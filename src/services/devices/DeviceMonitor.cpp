/*
 * Tracks the mounted volumes a user may import from, and ejects them through a disk session.
 * Session callbacks run on the session's worker, which turns disk descriptions into Device values
 * and posts add or remove to this object's thread. On that thread devices_ changes only through
 * publish. Full listings are numbered, and only the one requested last is published. An ejection
 * is a chain of steps posted to the worker: unmount the whole disk, retry after retryInterval_
 * until the attempts run out, run the fallback tool, then queue the result back to finishEject.
 */
#include "DeviceMonitor.h"

#include "platform/LinuxDiskSession.h"
#include "platform/VolumeFacts.h"
#include "utilities/OffMainThread.h"

#include <QMetaObject>
#include <algorithm>

namespace {

// Gives the text that finishEject logs; a value outside the enum falls back to stillInUse.
QString reasonName(EjectionFailureReason reason)
{
    switch (reason) {
    case EjectionFailureReason::stillInUse: return QStringLiteral("stillInUse");
    case EjectionFailureReason::volumeNotFound: return QStringLiteral("volumeNotFound");
    case EjectionFailureReason::volumeInternal: return QStringLiteral("volumeInternal");
    case EjectionFailureReason::monitoringInactive: return QStringLiteral("monitoringInactive");
    case EjectionFailureReason::cancelledByUser: return QStringLiteral("cancelledByUser");
    }
    return QStringLiteral("stillInUse");
}

// The disk mounted at the card's path, only while it is still that card: a reused device node
// (loop devices, a reader taking another card) can carry another filesystem at the same path.
std::optional<DiskDescription> cardDisk(const DiskSession& session, const Device& device)
{
    std::optional<DiskDescription> disk = session.diskForVolumePath(device.mountPoint, device.bsdName);
    // When the device recorded a UUID, a disk with a different one, or with none, no longer counts
    // as this card. When the device has no UUID, any disk mounted at the path counts.
    if (disk && device.volumeUUID && disk->volumeUUID != device.volumeUUID)
        return std::nullopt;
    return disk;
}

} // namespace

// One ejection in flight; held by whatever work is pending for it.
struct DeviceMonitor::EjectRequest {
    Device device;
    DiskSession* session = nullptr; // outlives the request: its worker runs every step

    // The retries left after the first unmount: eject sets it to unmountAttempts_ - 1.
    int forcedAttemptsLeft = 0;
    // Wraps the caller's completion so that it is queued to this object's thread.
    std::function<void(const Device&, bool, EjectionFailureReason)> completion;
};

// The attempt count is clamped to at least 1, so 0 or a negative value still gives one unmount try
// and no retry.
DeviceMonitor::DeviceMonitor(SessionFactory sessionFactory, std::chrono::milliseconds retryInterval, int unmountAttempts,
                             QString fallbackTool, QObject* parent)
    : QObject(parent)
    , sessionFactory_(std::move(sessionFactory))
    , retryInterval_(retryInterval)
    , unmountAttempts_(std::max(1, unmountAttempts))
    , fallbackTool_(std::move(fallbackTool))
{
}

DeviceMonitor::~DeviceMonitor()
{
    // The session's worker posts to this object: it must stop before this object goes.
    session_.reset();
}

DeviceMonitor::SessionFactory DeviceMonitor::linuxSession()
{
    return []() -> std::unique_ptr<DiskSession> { return LinuxDiskSession::create(); };
}

// Clearing awaitedListing_ makes any listing still in flight land ignored, so a list set here is
// not overwritten by an older scan.
void DeviceMonitor::setDevices(const QList<Device>& devices)
{
    awaitedListing_ = 0;
    publish(devices);
}

void DeviceMonitor::publish(const QList<Device>& devices)
{
    devices_ = devices;
    emit devicesChanged();
}

void DeviceMonitor::setMonitoring(bool monitoring)
{
    if (monitoring_ == monitoring)
        return;
    monitoring_ = monitoring;
    emit isMonitoringChanged();
}

// Does nothing while monitoring. A missing factory or a null session leaves monitoring off, so
// eject answers monitoringInactive. Two of the three callbacks share handleDiskAppeared; add
// ignores an id that is already listed, so repeated reports do not duplicate a device.
void DeviceMonitor::start()
{
    if (monitoring_)
        return;
    std::unique_ptr<DiskSession> session = sessionFactory_ ? sessionFactory_() : nullptr;
    if (!session) {
        logger_.error(QStringLiteral("DASessionCreate ha restituito nil: monitoraggio non disponibile"));
        return;
    }
    session_ = std::move(session);
    session_->setCallbacks([this](const DiskDescription& d) { handleDiskAppeared(d); },
                           [this](const DiskDescription& d) { handleDiskDisappeared(d); },
                           [this](const DiskDescription& d) { handleDiskAppeared(d); });
    session_->schedule();
    setMonitoring(true);
    // The first listing is taken after the callbacks are set, so volumes mounted before start
    // still show up.
    refreshMountedVolumes();
    logger_.info(QStringLiteral("Monitoraggio dispositivi avviato"));
}

void DeviceMonitor::refreshMountedVolumes()
{
    // Worked example: after requests 1 and 2, awaitedListing_ is 2. Result 1 is dropped whenever
    // it arrives: before 2 lands it does not match 2, and after 2 lands it does not match the
    // reset 0.
    const quint64 listing = ++listings_;
    awaitedListing_ = listing;
    if (session_) {
        // On the session's queue: reports read before this listing reach the main thread before
        // it, and later ones after it.
        const DiskSession* session = session_.get();
        session_->post([this, session, listing] {
            const QList<Device> found = listMounted(session);
            // The queued call has this object as its context, so Qt discards it if the monitor is
            // destroyed before delivery.
            QMetaObject::invokeMethod(this, [this, listing, found] { listingLanded(listing, found); }, Qt::QueuedConnection);
        });
        return;
    }
    // Without a session, on a pooled thread; the result goes with the monitor.
    runOffMainThread(*QThreadPool::globalInstance(), this, [] { return listMounted(nullptr); },
                     [this, listing](const QList<Device>& found) { listingLanded(listing, found); });
}

void DeviceMonitor::listingLanded(quint64 listing, const QList<Device>& devices)
{
    // A later listing, or a list written meanwhile, is newer than this one.
    if (listing != awaitedListing_)
        return;
    awaitedListing_ = 0;
    publish(devices);
}

// Runs off the main thread. When the session has no description for a path, or its description has
// no volume path, the device is built from the path alone. Volumes that are not importable are
// dropped before sorting.
QList<Device> DeviceMonitor::listMounted(const DiskSession* session)
{
    const QStringList paths = session ? session->mountedVolumePaths() : VolumeInfo::mountedVolumePaths();
    QList<Device> found;
    for (const QString& path : paths) {
        std::optional<Device> device;
        if (session) {
            if (const std::optional<DiskDescription> disk = session->diskForVolumePath(path, std::nullopt))
                device = makeDevice(*disk);
        }
        if (!device)
            device = Device::mounted(path);
        if (device && isImportable(*device))
            found.append(*device);
    }
    sortByVolumeName(found);
    return found;
}

// Starts from what Device::mounted reads at the volume path, then overlays only the fields the
// description carries. The UUID is taken from the description only when the mount itself gave
// none.
std::optional<Device> DeviceMonitor::makeDevice(const DiskDescription& description)
{
    if (!description.volumePath)
        return std::nullopt;
    std::optional<Device> device = Device::mounted(*description.volumePath);
    if (!device)
        return std::nullopt;
    device->bsdName = description.bsdName;
    if (description.removable)
        device->isRemovable = *description.removable;
    if (description.ejectable)
        device->isEjectable = *description.ejectable;
    if (description.deviceProtocol)
        device->busProtocol = *description.deviceProtocol;
    if (description.mediaSize)
        device->totalCapacity = *description.mediaSize;
    if (description.volumeName)
        device->volumeName = *description.volumeName;
    if (description.volumeUUID && !device->volumeUUID)
        device->volumeUUID = description.volumeUUID;
    return device;
}

// Internal fixed disks are excluded; internal removable media and every external volume pass,
// provided they are browsable.
bool DeviceMonitor::isImportable(const Device& device)
{
    return device.isBrowsable && (!device.isInternal || device.isRemovable);
}

void DeviceMonitor::sortByVolumeName(QList<Device>& devices)
{
    std::stable_sort(devices.begin(), devices.end(), [](const Device& a, const Device& b) {
        // NFC makes a composed and a decomposed accented name compare equal. The order is by code
        // point, so "Zeta" sorts before "alpha"; the stable sort keeps equal names in their prior
        // order.
        const QList<uint> left = a.volumeName.normalized(QString::NormalizationForm_C).toUcs4();
        const QList<uint> right = b.volumeName.normalized(QString::NormalizationForm_C).toUcs4();
        return std::lexicographical_compare(left.begin(), left.end(), right.begin(), right.end());
    });
}

// Runs on the session's worker. Reading the card's folders there keeps that disk access off the
// main thread.
void DeviceMonitor::handleDiskAppeared(const DiskDescription& description)
{
    if (std::optional<Device> device = makeDevice(description)) {
        // The card's folders are looked at here too: the main thread gets the answer.
        const bool cameraMedia = isImportable(*device) && device->looksLikeCameraMedia();
        // An appearance of a non-importable device is still posted; add drops it there.
        QMetaObject::invokeMethod(this, [this, device = *device, cameraMedia] { add(device, cameraMedia); }, Qt::QueuedConnection);
    } else if (description.bsdName) {
        // Unmounted while its disk stays attached.
        QMetaObject::invokeMethod(this, [this, name = *description.bsdName] { remove(name, std::nullopt); },
                                  Qt::QueuedConnection);
    }
}

void DeviceMonitor::handleDiskDisappeared(const DiskDescription& description)
{
    QMetaObject::invokeMethod(this, [this, name = description.bsdName, path = description.volumePath] { remove(name, path); },
                              Qt::QueuedConnection);
}

// The list is published before the hooks run, so listeners already see the new device in devices_.
void DeviceMonitor::add(const Device& device, bool cameraMedia)
{
    if (!isImportable(device))
        return;
    if (std::any_of(devices_.cbegin(), devices_.cend(), [&](const Device& listed) { return listed.id == device.id; }))
        return;
    QList<Device> updated = devices_;
    updated.append(device);
    sortByVolumeName(updated);
    publish(updated);
    logger_.info(QStringLiteral("Volume montato"), { { QStringLiteral("volume"), device.volumeName } });
    if (onVolumeMounted)
        onVolumeMounted(device);
    if (cameraMedia && onCameraMediaMounted)
        onCameraMediaMounted(device);
}

// A device matches when its bsdName equals the given one, or when its id equals the given path.
// Every match is removed in one publish, so two volumes on one BSD name both go.
void DeviceMonitor::remove(const std::optional<QString>& bsdName, const std::optional<QString>& mountPath)
{
    if (!bsdName && !mountPath)
        return;
    QList<Device> matched;
    for (const Device& device : std::as_const(devices_)) {
        if ((bsdName && device.bsdName == bsdName) || (mountPath && device.id == *mountPath))
            matched.append(device);
    }
    if (matched.isEmpty())
        return;
    QList<Device> kept;
    for (const Device& device : std::as_const(devices_)) {
        const bool gone = std::any_of(matched.cbegin(), matched.cend(), [&](const Device& m) { return m.id == device.id; });
        if (!gone)
            kept.append(device);
    }
    publish(kept);
    for (const Device& device : std::as_const(matched))
        logger_.info(QStringLiteral("Volume smontato"), { { QStringLiteral("volume"), device.volumeName } });
}

// An internal fixed disk, or a monitor that was never started, is refused at once, and finishEject
// runs synchronously on the caller's thread. Otherwise a shared request keeps the state alive
// across the posted steps.
void DeviceMonitor::eject(const Device& device, EjectCompletion completion)
{
    if (device.isInternal && !device.isRemovable) {
        finishEject(device, false, EjectionFailureReason::volumeInternal, completion);
        return;
    }
    if (!session_) {
        finishEject(device, false, EjectionFailureReason::monitoringInactive, completion);
        return;
    }
    logger_.info(QStringLiteral("Espulsione richiesta"), { { QStringLiteral("volume"), device.volumeName } });
    auto request = std::make_shared<EjectRequest>();
    request->device = device;
    request->session = session_.get();
    request->forcedAttemptsLeft = unmountAttempts_ - 1;
    // Queued on this object: dropped, never called, once the monitor is gone.
    request->completion = [this, completion = std::move(completion)](const Device& d, bool ejected, EjectionFailureReason reason) {
        QMetaObject::invokeMethod(this, [this, d, ejected, reason, completion] { finishEject(d, ejected, reason, completion); },
                                  Qt::QueuedConnection);
    };
    request->session->post([this, request] { attempt(request); });
}

void DeviceMonitor::attempt(const std::shared_ptr<EjectRequest>& request)
{
    const Device& device = request->device;
    DiskSession& session = *request->session;
    const std::optional<DiskDescription> disk = cardDisk(session, device);
    if (!disk) {
        // A mount folder outlives its volume: the card is gone once nothing is mounted there.
        request->completion(device, !session.isMountTarget(device.mountPoint), EjectionFailureReason::volumeNotFound);
        return;
    }
    switch (session.unmountWholeDisk(*disk, true)) {
    case DiskSession::UnmountResult::unmounted:
        // Once every volume is off, the card counts as ejected whatever the eject step answers.
        session.ejectDisk(*disk);
        request->completion(device, true, EjectionFailureReason::stillInUse);
        return;
    case DiskSession::UnmountResult::protectedDisk:
        request->completion(device, false, EjectionFailureReason::volumeInternal);
        return;
    // Busy and refused are retried alike.
    case DiskSession::UnmountResult::busy:
    case DiskSession::UnmountResult::refused:
        retryOrGiveUp(request, EjectionFailureReason::stillInUse);
        return;
    }
}

// With unmountAttempts_ at 3, forcedAttemptsLeft starts at 2. The count goes from 2 to 1, then
// from 1 to 0, so there are three unmount tries, after which the fallback runs once.
void DeviceMonitor::retryOrGiveUp(const std::shared_ptr<EjectRequest>& request, EjectionFailureReason reason)
{
    if (request->forcedAttemptsLeft < 1) {
        attemptFallback(request, reason);
        return;
    }
    --request->forcedAttemptsLeft;
    request->session->postAfter(retryInterval_, [this, request] { attempt(request); });
}

void DeviceMonitor::attemptFallback(const std::shared_ptr<EjectRequest>& request, EjectionFailureReason reason)
{
    const Device& device = request->device;
    logger_.warning(QStringLiteral("Anche lo smontaggio forzato è stato rifiutato, provo diskutil"),
                    { { QStringLiteral("volume"), device.volumeName } });
    // The tool gets the path only while it is still this card's mount.
    DiskSession& session = *request->session;
    // The card is checked again before the fallback, so the tool is never pointed at a path that
    // another filesystem took over.
    if (!cardDisk(session, device)) {
        request->completion(device, !session.isMountTarget(device.mountPoint), reason);
        return;
    }
    // "--" stops a mount point that starts with a dash from being read as an option. Only exit
    // status 0 counts as ejected.
    const int status = session.runProgram(fallbackTool_, { QStringLiteral("--lazy"), QStringLiteral("--"), device.mountPoint });
    request->completion(device, status == 0, reason);
}

// Runs on this object's thread for queued results and on the caller's thread for the early
// refusals. A null completion is allowed.
void DeviceMonitor::finishEject(const Device& device, bool ejected, EjectionFailureReason reason, const EjectCompletion& completion)
{
    if (ejected) {
        logger_.info(QStringLiteral("Volume espulso"), { { QStringLiteral("volume"), device.volumeName } });
    } else {
        logger_.warning(QStringLiteral("Espulsione non riuscita"),
                        { { QStringLiteral("volume"), device.volumeName }, { QStringLiteral("motivo"), reasonName(reason) } });
    }
    if (completion)
        completion(ejected, reason);
}
