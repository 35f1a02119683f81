#include "MetadataExtractor.h"

#include "CanonRawTime.h"
#include "CaptureDateText.h"
#include "SonyClipMetadata.h"
#include "models/FileKind.h"
#include "platform/Log.h"
#include "utilities/DateText.h"
#include "utilities/FileHelpers.h"
#include "utilities/PathSafeName.h"

#include <QFile>
#include <QTimeZone>
#include <dlfcn.h>
#include <exiv2/exiv2.hpp>
#include <memory>
#include <mutex>
#include <sys/stat.h>

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
#include <libavutil/log.h>
#include <libavutil/macros.h>
#include <libavutil/mem.h>
}

namespace MetadataExtractor {

namespace {

enum class Field { captureDate, make, model, lens };

std::optional<QString> exifText(const Exiv2::ExifData& exif, const char* key)
{
    const auto it = exif.findKey(Exiv2::ExifKey(key));
    if (it == exif.end() || it->typeId() != Exiv2::asciiString)
        return std::nullopt;
    std::string text = it->toString();
    // Exif strings end with NUL; what follows it is padding, not text.
    const auto nul = text.find('\0');
    if (nul != std::string::npos)
        text.resize(nul);
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

std::optional<QDateTime> modificationDate(const QString& path)
{
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return std::nullopt;
    // Range first: a far-future time in milliseconds would overflow.
    const std::optional<QDateTime> date = dateFromStoreSeconds(static_cast<qint64>(st.st_mtim.tv_sec));
    return date ? std::optional(date->addMSecs(st.st_mtim.tv_nsec / 1000000)) : std::nullopt;
}

std::optional<Field> field(const MediaItem& item)
{
    switch (item.commonKey) {
    case MediaItem::CommonKey::creationDate: return Field::captureDate;
    case MediaItem::CommonKey::make: return Field::make;
    case MediaItem::CommonKey::model: return Field::model;
    default: break;
    }
    QString text;
    if (item.identifier)
        text = *item.identifier;
    else if (item.key)
        text = *item.key;
    else
        return std::nullopt;
    const QStringList pieces = text.split(u'/', Qt::SkipEmptyParts);
    if (!pieces.isEmpty())
        text = pieces.last();
    for (const QString& prefix : { QStringLiteral("com.apple.quicktime."), QStringLiteral("com.apple.proapps."), QStringLiteral("\u00A9") }) {
        if (text.startsWith(prefix))
            text = text.mid(prefix.size());
    }
    static const QHash<QString, Field> table = {
        { "creationdate", Field::captureDate }, { "date", Field::captureDate }, { "day", Field::captureDate },
        { "datetimeoriginal", Field::captureDate },
        { "make", Field::make }, { "mak", Field::make }, { "manufacturer", Field::make }, { "cameramanufacturer", Field::make },
        { "model", Field::model }, { "mod", Field::model }, { "cameramodel", Field::model }, { "camera.identifier", Field::model },
        { "lens", Field::lens }, { "lensmodel", Field::lens }, { "camera.lens_model", Field::lens },
    };
    const auto found = table.constFind(text.toLower());
    if (found == table.constEnd())
        return std::nullopt;
    return *found;
}

std::optional<QString> string(const MediaItem& item)
{
    if (!item.stringValue)
        return std::nullopt;
    const QString trimmed = trimmedWhitespace(*item.stringValue);
    if (trimmed.isEmpty())
        return std::nullopt;
    return trimmed;
}

std::optional<QDateTime> dateFromText(const std::optional<QString>& text)
{
    if (!text)
        return std::nullopt;
    if (auto date = CaptureDateText::fromInternetText(*text))
        return date;
    return CaptureDateText::fromExifText(*text);
}

// Demuxers of the containers cameras and recorders write. Anything else (playlists, concat
// lists, image sequences) could make the library open other files, so it is not opened at all.
const char* const containerDemuxers = "mov,mp4,m4a,3gp,3g2,mj2,mpegts,mxf,avi,matroska,webm,mpeg,mpegps,"
                                      "wav,w64,aiff,mp3,flac,ogg,caf,aac,dv";

// The container library is loaded on the first movie or sound file, not at start: it brings a
// hundred more libraries that every start, and every card of photos, would pay to map and link.
struct ContainerLibrary {
    decltype(&avformat_open_input) openInput = nullptr;
    decltype(&avformat_close_input) closeInput = nullptr;
    decltype(&av_dict_set) dictSet = nullptr;
    decltype(&av_dict_get) dictGet = nullptr;
    decltype(&av_dict_free) dictFree = nullptr;
};

template<typename Function>
bool resolve(void* handle, const char* name, Function& function)
{
    function = reinterpret_cast<Function>(::dlsym(handle, name));
    return function != nullptr;
}

const ContainerLibrary* containerLibrary()
{
    static const std::optional<ContainerLibrary> library = []() -> std::optional<ContainerLibrary> {
        const Logger logger(QStringLiteral("com.corvane.metadata"));
        const char* const name = "libavformat.so." AV_STRINGIFY(LIBAVFORMAT_VERSION_MAJOR);
        void* handle = ::dlopen(name, RTLD_NOW | RTLD_LOCAL);
        if (!handle) {
            logger.error(QStringLiteral("Movie and sound metadata can't be read: ") + QString::fromLocal8Bit(::dlerror()));
            return std::nullopt;
        }
        ContainerLibrary loaded;
        decltype(&av_log_set_level) setLogLevel = nullptr;
        decltype(&av_max_alloc) setMaxAlloc = nullptr;
        if (!resolve(handle, "avformat_open_input", loaded.openInput) || !resolve(handle, "avformat_close_input", loaded.closeInput)
            || !resolve(handle, "av_dict_set", loaded.dictSet) || !resolve(handle, "av_dict_get", loaded.dictGet)
            || !resolve(handle, "av_dict_free", loaded.dictFree) || !resolve(handle, "av_log_set_level", setLogLevel)
            || !resolve(handle, "av_max_alloc", setMaxAlloc)) {
            logger.error(QStringLiteral("Movie and sound metadata can't be read: ") + QString::fromLocal8Bit(::dlerror()));
            return std::nullopt;
        }
        setLogLevel(AV_LOG_QUIET);
        // Demuxers size some buffers from what the file declares: a damaged file of a few bytes
        // could otherwise have gigabytes allocated and zeroed. Metadata never needs a block this big.
        setMaxAlloc(maximumMediaAllocation);
        return loaded;
    }();
    return library ? &*library : nullptr;
}

std::optional<MediaItem::CommonKey> commonKeyForContainerKey(const QString& key)
{
    const QString lower = key.toLower();
    if (lower == QStringLiteral("com.apple.quicktime.creationdate") || lower == QStringLiteral("date"))
        return MediaItem::CommonKey::creationDate;
    if (lower == QStringLiteral("com.apple.quicktime.make") || lower == QStringLiteral("make"))
        return MediaItem::CommonKey::make;
    if (lower == QStringLiteral("com.apple.quicktime.model") || lower == QStringLiteral("model"))
        return MediaItem::CommonKey::model;
    if (lower == QStringLiteral("com.apple.quicktime.software") || lower == QStringLiteral("encoder"))
        return MediaItem::CommonKey::software;
    return std::nullopt;
}

// A photo opened with its metadata read. The image may parse from `head`, which must outlive it.
struct OpenedImage {
    QByteArray head;
    std::unique_ptr<Exiv2::Image> image;
};

// Metadata read without seeking through the file: the head of the file is read once and parsed
// in memory when it is the whole file, or when it is a JPEG (whose Exif lies in its first
// segments) that gives its Exif from the head alone. Anything else is read from the file. No
// image for a movie container: its readers give no Exif and can loop forever on a damaged file.
OpenedImage openWithMetadata(const QString& path)
{
    constexpr qint64 headBytes = 256 * 1024;
    OpenedImage opened;
    QFile file(path);
    if (file.open(QIODevice::ReadOnly | QIODevice::Unbuffered)) {
        opened.head = file.read(headBytes);
        const bool whole = file.size() <= opened.head.size();
        const auto* data = reinterpret_cast<const Exiv2::byte*>(opened.head.constData());
        const long size = static_cast<long>(opened.head.size());
        if (size > 0 && (whole || Exiv2::ImageFactory::getType(data, size) == Exiv2::ImageType::jpeg)) {
            opened.image.reset(Exiv2::ImageFactory::open(data, size).release());
            if (opened.image->mimeType().rfind("video/", 0) == 0)
                return {};
            try {
                opened.image->readMetadata();
                if (whole || !opened.image->exifData().empty())
                    return opened;
            } catch (const std::exception&) {
                // The head is the whole file: what was read before the damage is all there is.
                if (whole)
                    return opened;
            }
        }
    }
    opened = {};
    opened.image.reset(Exiv2::ImageFactory::open(QFile::encodeName(path).toStdString()).release());
    // Exiv2's movie readers give no Exif, and on a damaged file from a card they can loop
    // forever: a "photo" that is really a movie container is not read here.
    if (!opened.image || opened.image->mimeType().rfind("video/", 0) == 0)
        return {};
    try {
        opened.image->readMetadata();
    } catch (const std::exception&) {
        // A damaged block further on (a cut preview box, a truncated maker note) ends the
        // reading; the tags read before it are whole and still name the camera and date.
    }
    return opened;
}

} // namespace

void initializeLibraries()
{
    static std::once_flag once;
    std::call_once(once, [] {
        Exiv2::enableBMFF(true);
        Exiv2::XmpParser::initialize();
        Exiv2::LogMsg::setLevel(Exiv2::LogMsg::mute);
    });
}

CaptureMetadata extract(const QString& path)
{
    CaptureMetadata result;
    switch (FileKinds::fromExtension(pathExtension(path))) {
    case FileKind::photo:
        result = extractFromImage(path);
        break;
    case FileKind::video:
    case FileKind::audio:
        result = extractFromAsset(path);
        break;
    case FileKind::sidecar:
    case FileKind::other:
        break;
    }
    // A date the history cannot hold (years 1 to 9999) is as good as none.
    if (result.captureDate && !isStorableDate(*result.captureDate))
        result.captureDate.reset();
    if (!result.captureDate)
        result.captureDate = modificationDate(path);
    return result;
}

CaptureMetadata extractFromImage(const QString& path)
{
    CaptureMetadata result;
    try {
        const OpenedImage opened = openWithMetadata(path);
        if (!opened.image)
            return result;
        const Exiv2::ExifData& exif = opened.image->exifData();
        if (exif.empty())
            return result;
        std::optional<QString> dateText;
        if (opened.image->imageType() == Exiv2::ImageType::crw) {
            // The library's text for this format is in the computer's zone: read the clock's count.
            dateText = CanonRawTime::captureText(opened.image->io());
        } else {
            dateText = exifText(exif, "Exif.Photo.DateTimeOriginal");
            if (!dateText)
                dateText = exifText(exif, "Exif.Photo.DateTimeDigitized");
            if (!dateText)
                dateText = exifText(exif, "Exif.Image.DateTime");
        }
        if (dateText)
            result.captureDate = CaptureDateText::fromExifText(*dateText);
        result.cameraMake = exifText(exif, "Exif.Image.Make");
        result.cameraModel = exifText(exif, "Exif.Image.Model");
        result.lensModel = exifText(exif, "Exif.Photo.LensModel");
    } catch (const std::exception&) {
        return CaptureMetadata::empty();
    }
    return result;
}

MediaItems readMediaItems(const QString& path)
{
    MediaItems media;
    const ContainerLibrary* av = containerLibrary();
    if (!av)
        return media;
    AVFormatContext* context = nullptr;
    AVDictionary* options = nullptr;
    av->dictSet(&options, "protocol_whitelist", "file", 0);
    av->dictSet(&options, "format_whitelist", containerDemuxers, 0);
    const QByteArray native = QFile::encodeName(path);
    const int opened = av->openInput(&context, native.constData(), nullptr, &options);
    av->dictFree(&options);
    if (opened < 0 || !context)
        return media;

    QList<MediaItem> own;
    QList<MediaItem> common;
    const AVDictionaryEntry* entry = nullptr;
    while ((entry = av->dictGet(context->metadata, "", entry, AV_DICT_IGNORE_SUFFIX))) {
        const QString key = QString::fromUtf8(entry->key);
        const QString value = QString::fromUtf8(entry->value);
        if (key == QStringLiteral("creation_time")) {
            media.creationDate = value;
            continue;
        }
        own.append({ MediaItem::CommonKey::none, std::nullopt, key, value });
        if (const auto commonKey = commonKeyForContainerKey(key))
            common.append({ *commonKey, std::nullopt, key, value });
    }
    av->closeInput(&context);
    media.items = common + own;
    return media;
}

CaptureMetadata metadataFromItems(const MediaItems& media)
{
    CaptureMetadata result;
    for (const MediaItem& item : media.items) {
        const auto category = field(item);
        if (!category)
            continue;
        switch (*category) {
        case Field::make:
            if (!result.cameraMake)
                result.cameraMake = string(item);
            break;
        case Field::model:
            if (!result.cameraModel)
                result.cameraModel = string(item);
            break;
        case Field::lens:
            if (!result.lensModel)
                result.lensModel = string(item);
            break;
        case Field::captureDate:
            if (!result.captureDate)
                result.captureDate = dateFromText(string(item));
            break;
        }
    }
    if (!result.captureDate && media.creationDate)
        result.captureDate = dateFromText(trimmedWhitespace(*media.creationDate));
    return result;
}

std::optional<QString> djiModel(const QList<MediaItem>& items)
{
    for (const MediaItem& item : items) {
        if (item.commonKey != MediaItem::CommonKey::software || !item.stringValue)
            continue;
        const QString text = trimmedWhitespace(*item.stringValue);
        if (!text.startsWith(QStringLiteral("DJI")))
            continue;
        QString rest = text.mid(3);
        qsizetype begin = 0;
        qsizetype end = rest.size();
        while (begin < end && (rest[begin] == u' ' || rest[begin] == u'\t'))
            ++begin;
        while (end > begin && (rest[end - 1] == u' ' || rest[end - 1] == u'\t'))
            --end;
        rest = rest.mid(begin, end - begin);
        return rest.isEmpty() ? QStringLiteral("DJI") : rest;
    }
    return std::nullopt;
}

CaptureMetadata extractFromAsset(const QString& path)
{
    const MediaItems media = readMediaItems(path);
    CaptureMetadata result = metadataFromItems(media);
    if (!result.isComplete()) {
        if (const auto clip = SonyClipMetadata::read(path))
            result.fill(*clip);
    }
    if (!result.cameraModel) {
        if (const auto model = djiModel(media.items)) {
            result.cameraModel = model;
            if (!result.cameraMake)
                result.cameraMake = QStringLiteral("DJI");
        }
    }
    return result;
}

} // namespace MetadataExtractor
