/*
 * Builds real media files and expected moments for planning tests. A global gtest environment pins
 * TZ to Europe/Rome and initializes the extractor's libraries before any test runs, so localMoment
 * and ZoneScope read wall-clock times in a known zone. writeJpeg (Exiv2) and writeMovie
 * (libavformat) produce files the extractor can read. box, largeBox and rawHeader assemble ISO
 * base media boxes byte by byte for hand-made clips.
 */
#include "MediaFixtures.h"

#include "services/planning/MetadataExtractor.h"

#include <QFile>
#include <QtEndian>
#include <ctime>
#include <exiv2/exiv2.hpp>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
}

namespace {

class PlanningEnvironment : public ::testing::Environment {
public:
    // tzset must follow setenv so that mktime and localtime pick up the new zone.
    void SetUp() override
    {
        ::setenv("TZ", "Europe/Rome", 1);
        ::tzset();
        MetadataExtractor::initializeLibraries();
    }
};

// Registered during static initialization; gtest owns the environment from then on.
[[maybe_unused]] ::testing::Environment* const environment = ::testing::AddGlobalTestEnvironment(new PlanningEnvironment);

} // namespace

namespace MediaFixtures {

QDateTime localMoment(int year, int month, int day, int hour, int minute, int second)
{
    std::tm local {};
    local.tm_year = year - 1900;
    local.tm_mon = month - 1;
    local.tm_mday = day;
    local.tm_hour = hour;
    local.tm_min = minute;
    local.tm_sec = second;
    // A value of -1 lets mktime choose DST, so 2024-07-01 12:00 in Rome counts as UTC+2 and yields
    // 10:00 UTC.
    local.tm_isdst = -1;
    return QDateTime::fromSecsSinceEpoch(static_cast<qint64>(std::mktime(&local)), Qt::UTC);
}

// Captures TZ before changing it so the destructor can put it back.
ZoneScope::ZoneScope(const char* zone) : previous_(qgetenv("TZ"))
{
    ::setenv("TZ", zone, 1);
    ::tzset();
}

// Calls tzset again so later tests see the earlier zone.
ZoneScope::~ZoneScope()
{
    ::setenv("TZ", previous_.constData(), 1);
    ::tzset();
}

bool ZoneScope::known(const char* zone)
{
    return QFile::exists(QStringLiteral("/usr/share/zoneinfo/") + QString::fromLatin1(zone));
}

bool setModificationTime(const QString& path, qint64 secondsSinceEpoch)
{
    // Index 0 is the access time and index 1 the modification time; both get the same whole
    // second, with zero nanoseconds.
    struct timespec times[2] {};
    times[0].tv_sec = static_cast<time_t>(secondsSinceEpoch);
    times[1].tv_sec = static_cast<time_t>(secondsSinceEpoch);
    // With AT_SYMLINK_NOFOLLOW, a symlink's own times change, not its target's.
    return ::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, AT_SYMLINK_NOFOLLOW) == 0;
}

bool writeJpeg(const QString& path, const QList<std::pair<QString, QString>>& exifTags)
{
    try {
        const std::string native = QFile::encodeName(path).toStdString();
        auto image = Exiv2::ImageFactory::create(Exiv2::ImageType::jpeg, native);
        Exiv2::ExifData exif;
        for (const auto& [key, value] : exifTags)
            exif[key.toStdString()] = value.toStdString();
        image->setExifData(exif);
        image->writeMetadata();
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

bool writeMovie(const QString& path, const QList<std::pair<QString, QString>>& metadata, bool quickTimeKeys)
{
    const QByteArray native = QFile::encodeName(path);
    AVFormatContext* context = nullptr;
    // The "mov" muxer is chosen explicitly, whatever the file extension.
    if (avformat_alloc_output_context2(&context, nullptr, "mov", native.constData()) < 0 || !context)
        return false;
    bool ok = false;
    AVStream* stream = avformat_new_stream(context, nullptr);
    AVDictionary* options = nullptr;
    if (stream) {
        // The muxer needs a stream before it can write a header, so one 16x16 MJPEG video stream
        // is declared.
        stream->codecpar->codec_type = AVMEDIA_TYPE_VIDEO;
        stream->codecpar->codec_id = AV_CODEC_ID_MJPEG;
        stream->codecpar->width = 16;
        stream->codecpar->height = 16;
        stream->time_base = AVRational { 1, 25 };
        for (const auto& [key, value] : metadata)
            av_dict_set(&context->metadata, key.toUtf8().constData(), value.toUtf8().constData(), 0);
        if (quickTimeKeys)
            av_dict_set(&options, "movflags", "use_metadata_tags", 0);
        if (avio_open(&context->pb, native.constData(), AVIO_FLAG_WRITE) >= 0) {
            if (avformat_write_header(context, &options) >= 0) {
                QByteArray frame(64, '\x11');
                AVPacket packet {};
                packet.data = reinterpret_cast<uint8_t*>(frame.data());
                packet.size = static_cast<int>(frame.size());
                packet.stream_index = 0;
                packet.pts = 0;
                packet.dts = 0;
                packet.duration = 1;
                packet.flags = AV_PKT_FLAG_KEY;
                // The trailer writes the movie's index, so success requires both the frame and the
                // trailer.
                ok = av_write_frame(context, &packet) >= 0 && av_write_trailer(context) >= 0;
            }
            avio_closep(&context->pb);
        }
    }
    av_dict_free(&options);
    avformat_free_context(context);
    return ok;
}

QByteArray rawHeader(quint32 size, const char type[4])
{
    QByteArray bytes(4, '\0');
    // A four-byte big-endian size, followed by the four-character type.
    qToBigEndian(size, bytes.data());
    bytes.append(type, 4);
    return bytes;
}

QByteArray box(const char type[4], const QByteArray& content)
{
    // The size includes the 8-byte header, so 4 bytes of content give a size of 12.
    return rawHeader(static_cast<quint32>(8 + content.size()), type) + content;
}

QByteArray largeBox(const char type[4], const QByteArray& content, quint64 declaredSize)
{
    // A size field of 1 means a 64-bit size follows the type.
    QByteArray bytes = rawHeader(1, type);
    QByteArray size(8, '\0');
    // When declaredSize is 0, the real size (16 + content) is used; a nonzero value lets a test
    // declare a size that disagrees with the content.
    qToBigEndian<quint64>(declaredSize ? declaredSize : static_cast<quint64>(16 + content.size()), size.data());
    return bytes + size + content;
}

QByteArray fullBoxHeaderBytes()
{
    // Version 0 and flags 0.
    return QByteArray(4, '\0');
}

} // namespace MediaFixtures
