#pragma once

#include "support/TempDir.h"
#include "support/TestWait.h"

#include "models/Device.h"
#include "services/devices/DeviceMonitor.h"

// A card folder `name` in `dir` with `photos` JPEG-named files of distinct bytes, added to the
// devices `monitor` lists.
inline Device makeCardFolder(const TempDir& dir, DeviceMonitor& monitor, const QString& name, int photos, quint32 seed,
                             qsizetype size = 64 * 1024)
{
    dir.mkdir(name + "/DCIM/100TEST");
    for (int i = 0; i < photos; ++i)
        dir.write(QStringLiteral("%1/DCIM/100TEST/IMG_%2.JPG").arg(name).arg(i, 4, 10, QChar(u'0')),
                  randomBytes(size, seed * 100 + static_cast<quint32>(i)));
    Device device = *Device::mounted(dir.filePath(name));
    device.volumeName = name;
    QList<Device> listed = monitor.devices();
    listed << device;
    monitor.setDevices(listed);
    return device;
}
