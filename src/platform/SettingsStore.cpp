#include "SettingsStore.h"

#include "Log.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>
#include <QStandardPaths>
#include <mutex>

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

// Settings files are tiny; a larger one is not ours and is not read whole.
constexpr qint64 kMaxSettingsBytes = 4 * 1024 * 1024;

enum class FileState { missing, readable, damaged };

QJsonObject readObject(const QString& path, FileState* state = nullptr)
{
    const auto report = [state](FileState value) {
        if (state)
            *state = value;
    };
    QFile file(path);
    if (!file.exists()) {
        report(FileState::missing);
        return {};
    }
    if (!file.open(QIODevice::ReadOnly) || file.size() > kMaxSettingsBytes) {
        report(FileState::damaged);
        return {};
    }
    const QByteArray bytes = file.readAll();
    QJsonParseError error {};
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject()) {
        // An empty file holds nothing worth keeping.
        report(bytes.trimmed().isEmpty() ? FileState::missing : FileState::damaged);
        return {};
    }
    report(FileState::readable);
    return document.object();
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
    if (!QFile::rename(path, aside)) {
        log.error(QStringLiteral("Impostazioni illeggibili, non sovrascritte"), { { QStringLiteral("path"), path } });
        return false;
    }
    log.warning(QStringLiteral("Impostazioni illeggibili, messe da parte"), { { QStringLiteral("path"), aside } });
    return true;
}

bool writeObject(const QString& path, const QJsonObject& object)
{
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
