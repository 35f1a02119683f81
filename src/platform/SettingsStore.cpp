#include "SettingsStore.h"

#include "Log.h"
#include "utilities/FileHelpers.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>
#include <QStandardPaths>
#include <cstdio>
#include <mutex>
#include <optional>
#include <sys/stat.h>

namespace {

std::mutex& storeMutex()
{
    static std::mutex mutex;
    return mutex;
}

QString& overridePath()
{
    static QString path;
    return path;
}

// Settings files are a few kilobytes; a larger one is not ours and is not read whole.
constexpr qint64 kMaxSettingsBytes = 1024 * 1024;

enum class FileState { missing, readable, damaged };

// The last file read and what it held. Some settings are read again for every file of an
// import; an unchanged file is not parsed again. Guarded by the store's mutex.
struct ReadCache {
    QString path;
    struct stat identity {};
    QJsonObject object;
    FileState state = FileState::missing;
};

std::optional<ReadCache>& readCache()
{
    static std::optional<ReadCache> cache;
    return cache;
}

bool sameFile(const struct stat& a, const struct stat& b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size && a.st_mtim.tv_sec == b.st_mtim.tv_sec
        && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec && a.st_ctim.tv_sec == b.st_ctim.tv_sec && a.st_ctim.tv_nsec == b.st_ctim.tv_nsec;
}

QJsonObject parseObject(const QString& path, FileState* state)
{
    const FileRead read = readRegularFile(path, kMaxSettingsBytes);
    if (read.outcome == FileRead::Outcome::missing) {
        *state = FileState::missing;
        return {};
    }
    if (read.outcome != FileRead::Outcome::read) {
        *state = FileState::damaged;
        // A pipe or a device in the file's place is read as no settings at all.
        if (read.outcome != FileRead::Outcome::unreadable)
            Logger(QStringLiteral("com.corvane.app"))
                .warning(QStringLiteral("Impostazioni ignorate: non sono un file regolare di dimensioni ragionevoli"),
                         { { QStringLiteral("path"), path } });
        return {};
    }
    const QByteArray& bytes = read.bytes;
    QJsonParseError error {};
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject()) {
        // An empty file holds nothing worth keeping.
        *state = bytes.trimmed().isEmpty() ? FileState::missing : FileState::damaged;
        return {};
    }
    *state = FileState::readable;
    return document.object();
}

QJsonObject readObject(const QString& path, FileState* state = nullptr)
{
    FileState found = FileState::missing;
    QJsonObject object;
    // Taken before reading, so that a change made while the file is read is seen next time.
    struct stat identity {};
    if (::stat(QFile::encodeName(path).constData(), &identity) != 0) {
        readCache().reset();
    } else if (std::optional<ReadCache>& cache = readCache(); cache && cache->path == path && sameFile(cache->identity, identity)) {
        found = cache->state;
        object = cache->object;
    } else {
        object = parseObject(path, &found);
        cache = ReadCache { path, identity, object, found };
    }
    if (state)
        *state = found;
    return object;
}

// Reads the file for a change. A damaged file is moved aside first so that the write that
// follows does not destroy what the user may still want back; false when it cannot be.
bool readForChange(const QString& path, QJsonObject* object)
{
    FileState state = FileState::missing;
    *object = readObject(path, &state);
    if (state != FileState::damaged)
        return true;
    const QString aside = path + QStringLiteral(".damaged-")
        + QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMddHHmmsszzz"));
    const Logger log(QStringLiteral("com.corvane.app"));
    // The name itself moves, whatever it is: a copy would read a pipe or a device forever.
    if (::rename(QFile::encodeName(path).constData(), QFile::encodeName(aside).constData()) != 0) {
        log.error(QStringLiteral("Impostazioni illeggibili, non sovrascritte"), { { QStringLiteral("path"), path } });
        return false;
    }
    log.warning(QStringLiteral("Impostazioni illeggibili, messe da parte"), { { QStringLiteral("path"), aside } });
    return true;
}

bool writeObject(const QString& path, const QJsonObject& object)
{
    readCache().reset();
    QDir().mkpath(QFileInfo(path).absolutePath());
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.write(QJsonDocument(object).toJson(QJsonDocument::Indented));
    return file.commit();
}

} // namespace

namespace SettingsStore {

QString filePath()
{
    {
        std::lock_guard lock(storeMutex());
        if (!overridePath().isEmpty())
            return overridePath();
    }
    QString base = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (base.isEmpty() || !QDir::isAbsolutePath(base))
        base = QDir::homePath() + QStringLiteral("/.config");
    return base + QStringLiteral("/Corvane/settings.json");
}

void setFilePathOverride(const QString& path)
{
    std::lock_guard lock(storeMutex());
    overridePath() = path;
}

std::optional<QJsonValue> value(const QString& key)
{
    const QString path = filePath();
    std::lock_guard lock(storeMutex());
    const QJsonObject object = readObject(path);
    if (!object.contains(key))
        return std::nullopt;
    return object.value(key);
}

bool setValue(const QString& key, const QJsonValue& newValue)
{
    const QString path = filePath();
    std::lock_guard lock(storeMutex());
    QJsonObject object;
    bool ok = readForChange(path, &object);
    if (ok) {
        object.insert(key, newValue);
        ok = writeObject(path, object);
    }
    if (!ok)
        Logger(QStringLiteral("com.corvane.app")).warning(QStringLiteral("Impostazioni non salvate"), { { QStringLiteral("path"), path } });
    return ok;
}

bool remove(const QString& key)
{
    const QString path = filePath();
    std::lock_guard lock(storeMutex());
    QJsonObject object;
    if (!readForChange(path, &object))
        return false;
    if (!object.contains(key))
        return true;
    object.remove(key);
    return writeObject(path, object);
}

} // namespace SettingsStore
