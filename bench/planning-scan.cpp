// Scans a generated card of 2,000 JPEGs and 20 movies and reads every file's capture metadata,
// as the import does before copying; prints files per second, one worker and all workers.
#include "services/planning/ImportPlanner.h"
#include "services/planning/MetadataExtractor.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QThreadPool>
#include <QtConcurrent>
#include <cstdio>
#include <exiv2/exiv2.hpp>

extern "C" {
#include <libavformat/avformat.h>
}

namespace {

// Exiv2 writes a minimal JPEG with make, model, lens and capture date. Its bytes are then read
// back so every photo on the card is a plain copy of them.
QByteArray makeJpeg(const QString& path)
{
    auto image = Exiv2::ImageFactory::create(Exiv2::ImageType::jpeg, QFile::encodeName(path).toStdString());
    Exiv2::ExifData exif;
    exif["Exif.Image.Make"] = "Canon";
    exif["Exif.Image.Model"] = "Canon EOS R5";
    exif["Exif.Photo.LensModel"] = "RF24-70mm F2.8 L IS USM";
    exif["Exif.Photo.DateTimeOriginal"] = "2024:03:07 14:05:09";
    image->setExifData(exif);
    image->writeMetadata();
    QFile file(path);
    file.open(QIODevice::ReadOnly);
    // Some image data after the header; metadata reads never go past it, so the card stays small.
    return file.readAll() + QByteArray(64 * 1024, '\0');
}

// Builds a one-frame QuickTime file with a 16x16 MJPEG stream and make and creation_time tags. If
// opening or the header fails, whatever is on disk is read back.
QByteArray makeMovie(const QString& path)
{
    const QByteArray native = QFile::encodeName(path);
    AVFormatContext* context = nullptr;
    avformat_alloc_output_context2(&context, nullptr, "mov", native.constData());
    AVStream* stream = avformat_new_stream(context, nullptr);
    stream->codecpar->codec_type = AVMEDIA_TYPE_VIDEO;
    stream->codecpar->codec_id = AV_CODEC_ID_MJPEG;
    stream->codecpar->width = 16;
    stream->codecpar->height = 16;
    stream->time_base = AVRational { 1, 25 };
    av_dict_set(&context->metadata, "make", "Sony", 0);
    av_dict_set(&context->metadata, "creation_time", "2024-03-07T13:05:09Z", 0);
    if (avio_open(&context->pb, native.constData(), AVIO_FLAG_WRITE) >= 0) {
        if (avformat_write_header(context, nullptr) >= 0) {
            // The frame is 4096 filler bytes, not a decodable picture.
            QByteArray frame(4096, '\x11');
            AVPacket packet {};
            packet.data = reinterpret_cast<uint8_t*>(frame.data());
            packet.size = static_cast<int>(frame.size());
            packet.flags = AV_PKT_FLAG_KEY;
            av_write_frame(context, &packet);
            av_write_trailer(context);
        }
        // avio_closep closes the file and clears pb before the context is freed.
        avio_closep(&context->pb);
    }
    avformat_free_context(context);
    QFile file(path);
    file.open(QIODevice::ReadOnly);
    return file.readAll();
}

void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    file.open(QIODevice::WriteOnly | QIODevice::Truncate);
    file.write(bytes);
}

} // namespace

int main()
{
    MetadataExtractor::initializeLibraries();
    // The temporary folder, with the card and the archive in it, is removed when main returns.
    QTemporaryDir work;
    const QString card = work.filePath("card");
    QDir().mkpath(card + "/DCIM/100CANON");
    QDir().mkpath(card + "/PRIVATE/M4ROOT/CLIP");

    const QByteArray jpeg = makeJpeg(work.filePath("sample.jpg"));
    const QByteArray movie = makeMovie(work.filePath("sample.mov"));
    // The container carries only a make, so each movie's camera model has to come from this XML
    // for the final check to pass.
    const QByteArray clipXml = "<?xml version=\"1.0\"?><NonRealTimeMeta><Device manufacturer=\"Sony\" modelName=\"ILME-FX3\"/>"
                               "<Lens modelName=\"FE 24-70mm F2.8 GM II\"/></NonRealTimeMeta>";
    const int photos = 2000;
    const int movies = 20;
    for (int i = 0; i < photos; ++i)
        writeFile(QStringLiteral("%1/DCIM/100CANON/IMG_%2.JPG").arg(card).arg(i, 4, 10, QChar(u'0')), jpeg);
    for (int i = 0; i < movies; ++i) {
        const QString stem = QStringLiteral("%1/PRIVATE/M4ROOT/CLIP/C%2").arg(card).arg(i, 4, 10, QChar(u'0'));
        writeFile(stem + ".MP4", movie);
        writeFile(stem + "M01.XML", clipXml);
    }

    Device device;
    device.id = card;
    device.mountPoint = card;
    device.volumeName = "BENCH";
    const Project project = Project::makeNew("Bench", work.filePath("archive"), "{YYYY}/{CAMERA_MODEL}");

    // One pass first so every run reads from the page cache alike.
    ImportPlanner::scan(device, project);

    QElapsedTimer timer;
    timer.start();
    // The timed scan runs on a warm cache, like the serial and parallel passes after it.
    const QStringList files = ImportPlanner::scan(device, project);
    const double scanSeconds = timer.nsecsElapsed() / 1e9;

    timer.restart();
    int withModel = 0;
    for (const QString& path : files)
        withModel += ImportPlanner::makeRecord(path, project).cameraModel ? 1 : 0;
    const double serialSeconds = timer.nsecsElapsed() / 1e9;

    timer.restart();
    // blockingMapped spreads makeRecord over the global thread pool and returns the records in the
    // order of files.
    const QList<FileRecord> records = QtConcurrent::blockingMapped(files, [&](const QString& path) {
        return ImportPlanner::makeRecord(path, project);
    });
    const double parallelSeconds = timer.nsecsElapsed() / 1e9;

    // Both metadata totals include the scan time, as an import scans first. For example, 2020
    // files over 0.1 s of scan plus 0.9 s of reading gives 2020 files/s.
    const double count = files.size();
    std::printf("card: %d JPEGs, %d movies with clip XML; scanned %lld files\n", photos, movies, static_cast<long long>(files.size()));
    std::printf("scan only:                      %8.3f s  %10.0f files/s\n", scanSeconds, count / scanSeconds);
    std::printf("scan + metadata, 1 worker:      %8.3f s  %10.0f files/s\n", scanSeconds + serialSeconds, count / (scanSeconds + serialSeconds));
    std::printf("scan + metadata, %2d workers:    %8.3f s  %10.0f files/s\n", QThreadPool::globalInstance()->maxThreadCount(),
                scanSeconds + parallelSeconds, count / (scanSeconds + parallelSeconds));
    std::printf("records with a camera model: %d of %lld\n", withModel, static_cast<long long>(records.size()));
    // Exit code 0 needs exactly 2020 files in the scan (the 20 XML sidecars must not be listed)
    // and a camera model on every one of them.
    return files.size() == photos + movies && withModel == photos + movies ? 0 : 1;
}
