#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <utility>

// Small real media made at test time, and the moments tests compare with.
namespace MediaFixtures {

// A moment given in the current local time zone (Europe/Rome unless a test sets another).
QDateTime localMoment(int year, int month, int day, int hour, int minute, int second = 0);

// Runs a test in another time zone and puts the pinned one back afterwards.
class ZoneScope {
public:
    explicit ZoneScope(const char* zone);
    ~ZoneScope();
    ZoneScope(const ZoneScope&) = delete;
    ZoneScope& operator=(const ZoneScope&) = delete;
    // False when the machine has no rules for the zone (the C library would then use UTC).
    static bool known(const char* zone);

private:
    QByteArray previous_;
};

// Sets a file's modification time; returns false when it cannot.
bool setModificationTime(const QString& path, qint64 secondsSinceEpoch);

// A small JPEG carrying the given Exif tags as text ("Exif.Image.Make" = "Canon").
bool writeJpeg(const QString& path, const QList<std::pair<QString, QString>>& exifTags);

// A tiny QuickTime movie with container metadata. With quickTimeKeys the keys are written as
// they are ("com.apple.quicktime.make"); otherwise as the classic user-data items (make, model, date).
bool writeMovie(const QString& path, const QList<std::pair<QString, QString>>& metadata, bool quickTimeKeys);

// ISO base media boxes for hand-made clip files.
QByteArray box(const char type[4], const QByteArray& content);
QByteArray largeBox(const char type[4], const QByteArray& content, quint64 declaredSize = 0);
QByteArray rawHeader(quint32 size, const char type[4]);
QByteArray fullBoxHeaderBytes(); // version and flags of a "meta" full box

} // namespace MediaFixtures
