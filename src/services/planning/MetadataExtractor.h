#pragma once

#include "CaptureMetadata.h"

#include <QList>
#include <QString>
#include <cstddef>
#include <optional>

// Reads when and with what a file was shot: Exif for photos, container metadata for movies and
// sound, the camera's clip XML for what a clip's container lacks, and the file's modification
// date when nothing gives a capture date.
namespace MetadataExtractor {

// Sets up the metadata libraries once per process: call from main() before any worker thread.
void initializeLibraries();

// The largest block the movie library may allocate at once in this process.
constexpr size_t maximumMediaAllocation = 256 * 1024 * 1024;

// Never fails; fields that cannot be read stay absent.
CaptureMetadata extract(const QString& path);

CaptureMetadata extractFromImage(const QString& path);
CaptureMetadata extractFromAsset(const QString& path);

// One metadata item of a movie, as the container names it.
struct MediaItem {
    enum class CommonKey { none, creationDate, make, model, software };
    CommonKey commonKey = CommonKey::none;
    std::optional<QString> identifier;
    std::optional<QString> key;
    std::optional<QString> stringValue;
};

// The common items followed by the container's own items, and the movie header's creation date.
struct MediaItems {
    QList<MediaItem> items;
    std::optional<QString> creationDate;
};
MediaItems readMediaItems(const QString& path);

// What the items say, before the clip XML and the drone rule.
CaptureMetadata metadataFromItems(const MediaItems& media);
// A drone's model from its software item ("DJI Mini 4 Pro" gives "Mini 4 Pro").
std::optional<QString> djiModel(const QList<MediaItem>& items);

} // namespace MetadataExtractor
