#include "SettingsStore.h"

#include "Log.h"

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

QJsonObject readObject(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    if (file.size() > kMaxSettingsBytes)
        return {};
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll());
    return document.isObject() ? document.object() : QJsonObject();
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
    QJsonObject object = readObject(path);
    object.insert(key, newValue);
    const bool ok = writeObject(path, object);
    if (!ok)
        Logger(QStringLiteral("com.corvane.app")).warning(QStringLiteral("Impostazioni non salvate"), { { QStringLiteral("path"), path } });
    return ok;
}

bool remove(const QString& key)
{
    const QString path = filePath();
    std::lock_guard lock(storeMutex());
    QJsonObject object = readObject(path);
    if (!object.contains(key))
        return true;
    object.remove(key);
    return writeObject(path, object);
}

} // namespace SettingsStore
