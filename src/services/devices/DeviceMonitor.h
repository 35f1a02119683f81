#pragma once

#include "models/Device.h"
#include "models/Ejection.h"
#include "platform/DiskSession.h"
#include "platform/Log.h"

#include <QList>
#include <QObject>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

// The one watcher of the machine's volumes: keeps the list of connected importable volumes,
// announces each newly listed one, and ejects cards on request. Lives on the main thread;
// the disk session's reports, every look at a volume's disk and all ejection steps run on the
// session's worker thread, so a slow or hung disk never holds the window.
class DeviceMonitor : public QObject {
    Q_OBJECT
    Q_PROPERTY(QList<Device> devices READ devices WRITE setDevices NOTIFY devicesChanged)
    Q_PROPERTY(bool isMonitoring READ isMonitoring WRITE setMonitoring NOTIFY isMonitoringChanged)

public:
    using SessionFactory = std::function<std::unique_ptr<DiskSession>()>;
    using EjectCompletion = std::function<void(bool ejected, EjectionFailureReason reason)>;

    static constexpr std::chrono::milliseconds kDefaultRetryInterval { 2000 };
    static constexpr int kDefaultUnmountAttempts = 6;
    static inline const QString kDefaultFallbackTool = QStringLiteral("/usr/bin/umount");

    explicit DeviceMonitor(SessionFactory sessionFactory = linuxSession(),
                           std::chrono::milliseconds retryInterval = kDefaultRetryInterval,
                           int unmountAttempts = kDefaultUnmountAttempts,
                           QString fallbackTool = kDefaultFallbackTool,
                           QObject* parent = nullptr);
    ~DeviceMonitor() override;

    static SessionFactory linuxSession();

    // Starts watching and lists what is mounted now, without announcing it. The list lands
    // once the volumes have been read on a worker (isListing() is true until then). Does
    // nothing while monitoring; tries again after a failed start.
    void start();
    // Rebuilds the list from the volumes mounted now, read on a worker; announces nothing.
    void refreshMountedVolumes();
    // A listing asked for has not landed yet.
    bool isListing() const { return awaitedListing_ != 0; }
    // Completion on the main thread, at most once: before returning for an internal volume or
    // without a session, later otherwise, never once the monitor is gone.
    void eject(const Device& device, EjectCompletion completion);

    const QList<Device>& devices() const { return devices_; }
    bool isMonitoring() const { return monitoring_; }
    // Demo mode writes both directly; a list written so replaces any listing still on its way.
    void setDevices(const QList<Device>& devices);
    void setMonitoring(bool monitoring);

    std::function<void(const Device&)> onVolumeMounted;
    std::function<void(const Device&)> onCameraMediaMounted;

    // A device from a disk description: the volume's own reading with the disk's facts over it.
    static std::optional<Device> makeDevice(const DiskDescription& description);
    // Browsable, and external or removable.
    static bool isImportable(const Device& device);
    // Stable sort by volume name, compared by Unicode scalar values after canonical composition.
    static void sortByVolumeName(QList<Device>& devices);

signals:
    void devicesChanged();
    void isMonitoringChanged();

private:
    struct EjectRequest;

    void handleDiskAppeared(const DiskDescription& description);   // worker thread
    void handleDiskDisappeared(const DiskDescription& description); // worker thread
    void add(const Device& device, bool cameraMedia);
    void publish(const QList<Device>& devices);
    void listingLanded(quint64 listing, const QList<Device>& devices);
    // The importable volumes mounted now, sorted; reads their disks, so never on the main thread.
    static QList<Device> listMounted(const DiskSession* session);
    void remove(const std::optional<QString>& bsdName, const std::optional<QString>& mountPath);
    void finishEject(const Device& device, bool ejected, EjectionFailureReason reason, const EjectCompletion& completion);

    void attempt(const std::shared_ptr<EjectRequest>& request);                       // worker thread
    void retryOrGiveUp(const std::shared_ptr<EjectRequest>& request, EjectionFailureReason reason);
    void attemptFallback(const std::shared_ptr<EjectRequest>& request, EjectionFailureReason reason);

    SessionFactory sessionFactory_;
    std::chrono::milliseconds retryInterval_;
    int unmountAttempts_;
    QString fallbackTool_;
    QList<Device> devices_;
    quint64 listings_ = 0;       // listings asked for so far
    quint64 awaitedListing_ = 0; // the one whose list is wanted, 0 for none
    bool monitoring_ = false;
    std::unique_ptr<DiskSession> session_;
    Logger logger_ { QStringLiteral("com.corvane.device-monitor") };
};
