#pragma once

#include <QJsonValue>
#include <QString>
#include <optional>

// The user's defaults: a typed JSON file under $XDG_CONFIG_HOME/Corvane/, read at every use
// (another Corvane process may have changed it) and replaced atomically on every write.
namespace SettingsStore {

// The settings file in use.
QString filePath();
// Points the store at another file (tests); an empty path restores the default location.
void setFilePathOverride(const QString& path);

// The stored value, or absent. A damaged file reads as empty.
std::optional<QJsonValue> value(const QString& key);
// Stores a value (Booleans keep their type). A damaged file is first moved aside as
// "<file>.damaged-<UTC time>". Returns false when the file cannot be written.
bool setValue(const QString& key, const QJsonValue& value);
bool remove(const QString& key);

} // namespace SettingsStore
