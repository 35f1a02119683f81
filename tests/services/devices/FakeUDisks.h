#pragma once

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QList>
#include <QMap>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QVariantMap>

// Stands for the UDisks2 service on a private system bus: answers the calls the disk session
// makes on block devices and drives and keeps every call. An idle card is really unmounted (the
// fake runs as root, as the service does); a busy one is refused as the service refuses it.
// A block device named in `drives` sits in a drive (a USB card reader), which ejects its medium
// and powers off, or refuses with the error names given.
class FakeUDisks : public QDBusVirtualObject {
public:
    struct Call {
        QString path;
        QString interface;
        QString member;
        QVariantMap options;
    };

    enum class Mode { unmounts, busy };

    Mode mode = Mode::unmounts;
    // Block object name (e.g. "loop3") to the folder it is mounted on.
    QMap<QString, QString> mounts;
    // Block object name to the filesystem's label and UUID, which the service reads as root.
    QMap<QString, std::pair<QString, QString>> identities;
    QList<Call> calls;
    // Block object name (e.g. "sdb") to the name of its drive object.
    QMap<QString, QString> drives;
    bool canPowerOff = true;
    // The D-Bus error names of a refused Eject or PowerOff; empty where the drive obeys.
    QString ejectError;
    QString powerOffError;

    static inline const QString kRoot = QStringLiteral("/org/freedesktop/UDisks2");
    static inline const QString kBlocks = QStringLiteral("/org/freedesktop/UDisks2/block_devices/");
    static inline const QString kDrives = QStringLiteral("/org/freedesktop/UDisks2/drives/");

    bool registerOn(QDBusConnection& bus)
    {
        return bus.registerVirtualObject(kRoot, this, QDBusConnection::SubPath) && bus.registerService(QStringLiteral("org.freedesktop.UDisks2"));
    }

    // The method calls, property reads left out.
    QStringList callNames() const
    {
        QStringList names;
        for (const Call& call : calls)
            if (call.interface != u"org.freedesktop.DBus.Properties")
                names << call.path.mid(kRoot.size() + 1) + u' ' + call.interface.section(u'.', -1) + u'.' + call.member;
        return names;
    }

    QString introspect(const QString&) const override { return {}; }

    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override
    {
        QVariantMap options;
        const QList<QVariant> arguments = message.arguments();
        if (!arguments.isEmpty() && arguments.last().canConvert<QDBusArgument>())
            options = qdbus_cast<QVariantMap>(arguments.last().value<QDBusArgument>());
        calls.append({ message.path(), message.interface(), message.member(), options });

        const QString block = message.path().startsWith(kBlocks) ? message.path().mid(kBlocks.size()) : QString();
        if (message.interface() == u"org.freedesktop.DBus.Properties" && message.member() == u"Get") {
            const QString name = arguments.value(1).toString();
            QVariant value;
            if (name == u"IdLabel")
                value = identities.value(block).first;
            else if (name == u"IdUUID")
                value = identities.value(block).second;
            else if (name == u"Drive") // a loop device has none
                value = QVariant::fromValue(QDBusObjectPath(drives.contains(block) ? kDrives + drives.value(block) : QStringLiteral("/")));
            else if (name == u"CanPowerOff" && message.path().startsWith(kDrives))
                value = canPowerOff;
            else
                return connection.send(message.createErrorReply(QStringLiteral("org.freedesktop.DBus.Error.InvalidArgs"),
                                                                QStringLiteral("No such property ") + name));
            return connection.send(message.createReply(QVariant::fromValue(QDBusVariant(value))));
        }
        if (message.interface() == u"org.freedesktop.UDisks2.Filesystem" && message.member() == u"Unmount") {
            if (!mounts.contains(block))
                return connection.send(message.createErrorReply(QStringLiteral("org.freedesktop.UDisks2.Error.NotMounted"),
                                                                QStringLiteral("Filesystem is not mounted")));
            if (mode == Mode::busy)
                return connection.send(message.createErrorReply(
                    QStringLiteral("org.freedesktop.UDisks2.Error.DeviceBusy"),
                    QStringLiteral("Error unmounting /dev/%1: target is busy").arg(block)));
            if (QProcess::execute(QStringLiteral("umount"), { QStringLiteral("--"), mounts.take(block) }) != 0)
                return connection.send(message.createErrorReply(QStringLiteral("org.freedesktop.UDisks2.Error.Failed"),
                                                                QStringLiteral("umount failed")));
            return connection.send(message.createReply());
        }
        if (message.interface() == u"org.freedesktop.UDisks2.Drive" && message.path().startsWith(kDrives)) {
            const QString refusal = message.member() == u"Eject" ? ejectError : message.member() == u"PowerOff" ? powerOffError : QString();
            if (refusal.isEmpty() && (message.member() == u"Eject" || message.member() == u"PowerOff"))
                return connection.send(message.createReply());
            if (!refusal.isEmpty())
                return connection.send(message.createErrorReply(refusal, QStringLiteral("Refused by the test")));
        }
        if (message.interface() == u"org.freedesktop.UDisks2.Loop" && message.member() == u"Delete")
            return connection.send(message.createReply()); // the loop device clears itself once unmounted
        return connection.send(message.createErrorReply(QStringLiteral("org.freedesktop.DBus.Error.UnknownMethod"),
                                                        message.interface() + u'.' + message.member()));
    }
};
