/*
 * Maps file extensions to the kinds photo, video, audio, sidecar and other, and converts kinds and
 * transfer statuses to and from the text stored for them. Four private lists hold each kind's
 * extensions in their display order. extensionsByKind turns them once into sets for lookup,
 * fromExtension walks those sets in photo, video, audio, sidecar order, and orderedExtensions
 * hands back the lists themselves. Kind lists are stored as comma-joined raw values through
 * encodeList and read back through decodeList.
 */
#include "FileKind.h"

#include <QStringList>

namespace {

// Held in a function-local static, so the list is built on first use and then shared; the other
// three lists work the same way.
const QStringList& photoExtensions()
{
    static const QStringList list = {
        "jpg", "jpeg", "jpe", "png", "heic", "heif", "hif", "tif", "tiff", "gif", "bmp", "webp",
        "avif", "jxl", "raw", "dng", "cr2", "cr3", "crw", "nef", "nrw", "arw", "arq", "srf",
        "sr2", "raf", "rw2", "orf", "ori", "pef", "ptx", "srw", "rwl", "3fr", "fff", "iiq",
        "cap", "eip", "mos", "x3f", "erf", "mef", "mrw", "dcr", "kdc", "bay", "gpr", "insp",
    };
    return list;
}

const QStringList& videoExtensions()
{
    static const QStringList list = {
        "mov", "mp4", "m4v", "avi", "mkv", "webm", "mpg", "mpeg", "mts", "m2ts", "m2t", "mxf",
        "braw", "r3d", "crm", "nev", "ari", "insv", "360",
    };
    return list;
}

const QStringList& audioExtensions()
{
    static const QStringList list = {
        "wav", "bwf", "w64", "aiff", "aif", "aifc", "mp3", "m4a", "flac", "caf", "aac", "ogg", "opus",
    };
    return list;
}

const QStringList& sidecarExtensions()
{
    static const QStringList list = {
        "xmp", "thm", "lrv", "aae", "xml", "cpi", "bim", "sec", "modd", "moff", "mpl", "nksc",
        "lrf", "pmi", "srt", "dop", "pp3", "cos", "on1",
    };
    return list;
}

// Copies a list into a set for constant-time lookup. The set drops the order, so orderedExtensions
// reads the lists and not these sets.
QSet<QString> toSet(const QStringList& list) { return QSet<QString>(list.begin(), list.end()); }

} // namespace

namespace FileKinds {

const QList<FileKind>& allCases()
{
    static const QList<FileKind> all = { FileKind::photo, FileKind::video, FileKind::audio, FileKind::sidecar, FileKind::other };
    return all;
}

const QList<FileKind>& mediaKinds()
{
    static const QList<FileKind> media = { FileKind::photo, FileKind::video, FileKind::audio };
    return media;
}

QString rawValue(FileKind kind)
{
    switch (kind) {
    case FileKind::photo: return QStringLiteral("photo");
    case FileKind::video: return QStringLiteral("video");
    case FileKind::audio: return QStringLiteral("audio");
    case FileKind::sidecar: return QStringLiteral("sidecar");
    case FileKind::other: return QStringLiteral("other");
    }
    // Reached only for a value outside the five enumerators, such as one made by a cast.
    return QStringLiteral("other");
}

// Compares exactly and case-sensitively against each kind's raw value: "photo" gives photo,
// "Photo" gives nullopt.
std::optional<FileKind> fromRawValue(const QString& raw)
{
    for (FileKind kind : allCases()) {
        if (rawValue(kind) == raw)
            return kind;
    }
    return std::nullopt;
}

const QList<std::pair<FileKind, QSet<QString>>>& extensionsByKind()
{
    // Function-local statics are built once, safely against concurrent first use.
    static const QList<std::pair<FileKind, QSet<QString>>> table = {
        { FileKind::photo, toSet(photoExtensions()) },
        { FileKind::video, toSet(videoExtensions()) },
        { FileKind::audio, toSet(audioExtensions()) },
        { FileKind::sidecar, toSet(sidecarExtensions()) },
    };
    return table;
}

// Returns a copy of the kind's list; other has no list and gets an empty one.
QStringList orderedExtensions(FileKind kind)
{
    switch (kind) {
    case FileKind::photo: return photoExtensions();
    case FileKind::video: return videoExtensions();
    case FileKind::audio: return audioExtensions();
    case FileKind::sidecar: return sidecarExtensions();
    case FileKind::other: return {};
    }
    return {};
}

FileKind fromExtension(const QString& extension)
{
    // Lower-cased first because every table entry is lower case: "JPG" becomes "jpg" and is found
    // in the photo set.
    const QString lower = extension.toLower();
    // Sets are tried in table order and the first one holding the extension wins; an extension in
    // no set falls through to other.
    for (const auto& [kind, extensions] : extensionsByKind()) {
        if (extensions.contains(lower))
            return kind;
    }
    return FileKind::other;
}

QList<FileKind> decodeList(const QString& text)
{
    QList<FileKind> kinds;
    for (const QString& piece : text.split(u',', Qt::SkipEmptyParts)) {
        // "rawPhoto" is not the raw value of any kind but is read as photo. Trace:
        // "rawPhoto,video,,photo,xyz" gives photo, then video; split skipped the empty piece, the
        // second photo is a repeat and "xyz" has no kind.
        std::optional<FileKind> kind = piece == u"rawPhoto" ? std::optional(FileKind::photo) : fromRawValue(piece);
        if (kind && !kinds.contains(*kind))
            kinds.append(*kind);
    }
    return kinds;
}

QString encodeList(const QList<FileKind>& kinds)
{
    QStringList raw;
    for (FileKind kind : kinds)
        raw.append(rawValue(kind));
    // An empty list gives empty text, which decodeList reads back as an empty list.
    return raw.join(u',');
}

} // namespace FileKinds

namespace TransferStatuses {

const QList<TransferStatus>& allCases()
{
    static const QList<TransferStatus> all = {
        TransferStatus::pending, TransferStatus::copying, TransferStatus::verifying,
        TransferStatus::completed, TransferStatus::skippedDuplicate, TransferStatus::failed,
    };
    return all;
}

QString rawValue(TransferStatus status)
{
    switch (status) {
    case TransferStatus::pending: return QStringLiteral("pending");
    case TransferStatus::copying: return QStringLiteral("copying");
    case TransferStatus::verifying: return QStringLiteral("verifying");
    case TransferStatus::completed: return QStringLiteral("completed");
    case TransferStatus::skippedDuplicate: return QStringLiteral("skippedDuplicate");
    case TransferStatus::failed: return QStringLiteral("failed");
    }
    // As with kinds, reached only for a value outside the enumerators, and it falls back to
    // pending.
    return QStringLiteral("pending");
}

// Exact, case-sensitive match, so "skippedDuplicate" must keep its capital D.
std::optional<TransferStatus> fromRawValue(const QString& raw)
{
    for (TransferStatus status : allCases()) {
        if (rawValue(status) == raw)
            return status;
    }
    return std::nullopt;
}

} // namespace TransferStatuses
