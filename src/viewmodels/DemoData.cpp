/*
 * Builds the fixed demo content: five devices, five projects with folder sizes for four of them,
 * and a 24-file history synthesized per project. The lists are function-local statics built on
 * first call. Every timestamp outside files() is measured from firstUse(), which is captured once,
 * so the demo stays the same through a run. files() seeds SeededGenerator from a hash of the
 * project id, so sizes repeat for the same id, while capture times follow the current clock.
 */
#include "DemoData.h"

#include <QDateTime>
#include <QTimeZone>
#include <QtGlobal>

namespace DemoData {

namespace {

QDateTime firstUse()
{
    // A function-local static is set once, on the first call, and later calls return that same
    // instant.
    static const QDateTime now = QDateTime::currentDateTimeUtc();
    return now;
}

Project demoProject(const char* id, const char* name, const char* destination, const char* pathTemplate, QList<FileKind> kinds,
                    const char* accent, qint64 copied, qint64 total, std::optional<qint64> secondsAgo)
{
    Project p;
    p.id = QString::fromUtf8(id);
    p.name = QString::fromUtf8(name);
    p.destinationPath = QString::fromUtf8(destination);
    p.pathTemplate = QString::fromUtf8(pathTemplate);
    p.includedKinds = std::move(kinds);
    p.accentHex = QString::fromUtf8(accent);
    p.lastImportCopied = copied;
    p.lastImportTotal = total;
    // Without secondsAgo, lastImportAt keeps its default; otherwise the import is placed back from
    // first use, e.g. 345,600 seconds is four days earlier.
    if (secondsAgo)
        p.lastImportAt = firstUse().addSecs(-*secondsAgo);
    p.createdAt = firstUse();
    p.updatedAt = firstUse();
    return p;
}

Device demoDevice(const char* id, const char* name, const char* mount, std::optional<QString> uuid, bool removable,
                  const char* bus, qint64 total, qint64 available)
{
    Device d;
    d.id = QString::fromUtf8(id);
    d.volumeName = QString::fromUtf8(name);
    d.mountPoint = QString::fromUtf8(mount);
    d.volumeUUID = std::move(uuid);
    d.isRemovable = removable;
    // Every demo device is ejectable, external and browsable; only removability, bus and sizes
    // differ.
    d.isEjectable = true;
    d.isInternal = false;
    d.isBrowsable = true;
    d.busProtocol = QString::fromUtf8(bus);
    d.totalCapacity = total;
    d.availableCapacity = available;
    d.detectedAt = firstUse();
    return d;
}

} // namespace

quint64 SeededGenerator::next()
{
    // The shifts never turn a zero state into anything else, so a seed of 0 would give only zeros;
    // files() avoids it.
    state_ ^= state_ >> 12;
    state_ ^= state_ << 25;
    state_ ^= state_ >> 27;
    return state_ * 0x2545F4914F6CDD1DULL;
}

quint64 SeededGenerator::next(quint64 bound)
{
    // Unsigned wraparound makes 0 - bound equal 2^64 - bound, so this is 2^64 mod bound; e.g.
    // bound 3 gives 1.
    const quint64 threshold = (0 - bound) % bound;
    for (;;) {
        const unsigned __int128 product = static_cast<unsigned __int128>(next()) * bound;
        // Low words below the threshold are drawn again, which leaves every value of the high word
        // in [0, bound) equally likely; with bound 3, only a low word of 0 is rejected.
        if (static_cast<quint64>(product) >= threshold)
            return static_cast<quint64>(product >> 64);
    }
}

const QList<Device>& devices()
{
    static const QList<Device> list = {
        demoDevice("demo-sd", "EOS_DIGITAL", "/Volumes/EOS_DIGITAL", std::nullopt, true, "USB", 128'000'000'000, 41'000'000'000),
        demoDevice("demo-ssd", "Samsung T7", "/Volumes/Samsung T7", QStringLiteral("3F2A9C40-DEMO-4E51-9E0B-7C1D2B4A8F10"), false,
                   "Thunderbolt", 2'000'000'000'000, 730'000'000'000),
        demoDevice("demo-backup", "Time Machine", "/Volumes/Time Machine", QStringLiteral("8B77E1D2-DEMO-4A03-B6F5-11C9E4D07A22"), false,
                   "USB", 4'000'000'000'000, 512'000'000'000),
        demoDevice("demo-sd-2", "SONY_SD", "/Volumes/SONY_SD", std::nullopt, true, "USB", 64'000'000'000, 9'000'000'000),
        demoDevice("demo-sd-3", "NIKON_SD", "/Volumes/NIKON_SD", std::nullopt, true, "USB", 128'000'000'000, 22'000'000'000),
    };
    return list;
}

QList<Device> parallelArrivalDevices()
{
    QList<Device> list;
    for (const Device& d : devices()) {
        // Filters by id, so the result keeps the order in which the cards appear in devices().
        if (d.id == u"demo-sd-2" || d.id == u"demo-sd-3")
            list << d;
    }
    return list;
}

const QList<Project>& projects()
{
    // The lambda lets the travel project gain its device allow list before the list is frozen.
    static const QList<Project> list = [] {
        const QList<FileKind> media = FileKinds::mediaKinds();
        Project travel = demoProject("demo-travel", "Iceland 2026", "/Users/demo/Archive/Iceland", "{YYYY}/{DATE}/{KIND}",
                                     { FileKind::photo, FileKind::video }, "36D6D6", 96, 102, 345'600);
        travel.enforcesDeviceWhitelist = true;
        // The single allowed device carries the first demo card's volume name and 128 GB capacity
        // with no UUID, matching that card, which has none.
        travel.allowedDevices = { DeviceRef { std::nullopt, devices().first().volumeName, 128'000'000'000, firstUse() } };
        return QList<Project> {
            demoProject("demo-wedding", "Ostrel Wedding", "/Users/demo/Archive/Ostrel Wedding", "{YYYY}-{MM}/{CAMERA_MODEL}", media,
                        "FF4FA3", 248, 248, 64'800),
            travel,
            demoProject("demo-studio", "Studio \u2014 Still Life", "/Users/demo/Work/Still Life", "{DATE}/{INPUT:Client}", media,
                        "FF8A3D", 0, 0, std::nullopt),
            demoProject("demo-drone", "Drone Footage", "/Users/demo/Archive/Drone", "{YYYY}-{MM}/{KIND}", media, "4D7CFF", 41, 41,
                        950'400),
            demoProject("demo-offline", "Real Estate", "/Volumes/Backup SSD/Archive/Real Estate", "{YYYY}-{MM}/{KIND}", media,
                        "8A8FA3", 0, 0, std::nullopt),
        };
    }();
    return list;
}

const QHash<QString, FolderSizeScanner::Measurement>& folderStats()
{
    // demo-offline has no entry, so a lookup for it finds nothing.
    static const QHash<QString, FolderSizeScanner::Measurement> stats = {
        { QStringLiteral("demo-wedding"), { 184'200'000'000, 1204 } },
        { QStringLiteral("demo-travel"), { 62'700'000'000, 410 } },
        { QStringLiteral("demo-studio"), { 9'100'000'000, 88 } },
        { QStringLiteral("demo-drone"), { 231'500'000'000, 302 } },
    };
    return stats;
}

QList<FileRecord> files(const QString& projectId)
{
    if (projectId.isEmpty())
        return {};
    // Seed 0 is replaced because the generator's state would then stay zero.
    quint64 seed = static_cast<quint64>(qHash(projectId, 0));
    if (seed == 0)
        seed = 0x9E3779B97F4A7C15ULL;
    SeededGenerator generator(seed);
    static const char* const extensions[] = { "CR3", "JPG", "MOV", "ARW" };
    static const FileKind kinds[] = { FileKind::photo, FileKind::photo, FileKind::video, FileKind::photo };
    // Extensions and kinds cycle by i % 4 and cameras by i % 3, so the combinations repeat every
    // 12 files.
    static const char* const cameras[3][3] = {
        { "Canon", "Canon EOS R5", "RF24-70mm F2.8 L IS USM" },
        { "Sony", "ILCE-7RM5", "FE 35mm F1.4 GM" },
        { "Nikon", "NIKON Z 8", "NIKKOR Z 70-200mm f/2.8" },
    };
    const QDateTime now = QDateTime::currentDateTimeUtc();
    QList<FileRecord> records;
    for (int i = 0; i < 24; ++i) {
        FileRecord r;
        // The number is padded to four digits, e.g. i = 5 gives "IMG_4005.JPG".
        const QString name = QStringLiteral("IMG_%1.%2").arg(i + 4000, 4, 10, QChar(u'0')).arg(QLatin1String(extensions[i % 4]));
        r.kind = kinds[i % 4];
        r.cameraMake = QString::fromUtf8(cameras[i % 3][0]);
        r.cameraModel = QString::fromUtf8(cameras[i % 3][1]);
        r.lensModel = QString::fromUtf8(cameras[i % 3][2]);
        r.fileName = name;
        // A bounded draw gives 0 to 772,000,000, so sizes run from 8,000,000 to 780,000,000 bytes.
        r.fileSize = static_cast<qint64>(generator.next(772'000'001)) + 8'000'000;
        // Files 3 and 14 are duplicates and file 9 failed; the other 21 are completed, and only
        // those get a copiedAt.
        r.status = (i == 3 || i == 14) ? TransferStatus::skippedDuplicate : (i == 9 ? TransferStatus::failed : TransferStatus::completed);
        // Each file is 8 minutes older than the one before, so file 23 is 184 minutes old.
        const QDateTime t = now.addSecs(-static_cast<qint64>(i) * 480);
        r.captureDate = t;
        r.createdAt = t;
        if (r.status == TransferStatus::completed)
            r.copiedAt = t;
        // Ids such as "<project>-file-7" are unique within the project.
        r.id = projectId + QStringLiteral("-file-") + QString::number(i);
        r.projectId = projectId;
        r.sourcePath = QStringLiteral("/Volumes/EOS_DIGITAL/DCIM/100EOSR5/") + name;
        r.destinationPath = QStringLiteral("/Users/demo/Archive/") + name;
        // The dedup key joins name and size, e.g. "IMG_4000.CR3|12345678".
        r.dedupKey = name + u'|' + QString::number(r.fileSize);
        records << r;
    }
    return records;
}

} // namespace DemoData
