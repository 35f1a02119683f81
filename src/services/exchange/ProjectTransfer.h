#pragma once

#include "models/Device.h"
#include "models/FileKind.h"
#include "models/Project.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <exception>
#include <optional>
#include <string>

// A project's settings as a small JSON file that another machine opens as a new project.
// Only turns values into bytes and back; the file is outside input, so reading checks the
// document and repairs or drops every field.
namespace ProjectTransfer {

inline constexpr qint64 maximumFileSize = 1'048'576;
// Far beyond any real project; a file listing more additional destinations is not one of ours.
inline constexpr qsizetype maximumSecondaryDestinations = 256;
inline constexpr qint64 currentSchemaVersion = 1;
QString formatIdentifier();
QString fileExtension();

// One remembered card as the file carries it.
struct DevicePayload {
    std::optional<QString> volumeUUID;
    std::optional<QString> volumeName;
    std::optional<qint64> capacity;

    bool operator==(const DevicePayload&) const = default;
};

// The project's settings as the file carries them; absent means missing or null.
struct Payload {
    std::optional<QString> name;
    std::optional<QString> destinationPath;
    std::optional<QStringList> secondaryDestinationPaths;
    std::optional<QString> pathTemplate;
    std::optional<QStringList> includedKinds;
    std::optional<QStringList> includedExtensions;
    std::optional<QStringList> excludedExtensions;
    std::optional<QString> accentHex;
    std::optional<bool> enforcesDeviceWhitelist;
    std::optional<QList<DevicePayload>> allowedDevices;

    bool operator==(const Payload&) const = default;
};

struct Document {
    std::optional<QString> format;
    std::optional<qint64> schemaVersion;
    std::optional<QDateTime> exportedAt;
    std::optional<Payload> project;

    bool operator==(const Document&) const = default;
};

// Why a file could not be taken as a project; the message is shown to the user as it is.
class TransferError : public std::exception {
public:
    enum class Kind { unsupportedVersion, fileTooLarge, unreadable, notAProjectFile, missingName, invalidDestination };

    static TransferError unsupportedVersion(qint64 version);
    static TransferError fileTooLarge();
    static TransferError unreadable();
    static TransferError notAProjectFile();
    static TransferError missingName();
    static TransferError invalidDestination();

    Kind kind() const { return kind_; }
    qint64 version() const { return version_; }
    QString errorDescription() const;
    const char* what() const noexcept override { return what_.c_str(); }

    bool operator==(const TransferError& other) const
    {
        return kind_ == other.kind_ && (kind_ != Kind::unsupportedVersion || version_ == other.version_);
    }

private:
    TransferError(Kind kind, qint64 version = 0);
    Kind kind_;
    qint64 version_;
    std::string what_;
};

// The file's bytes for a project, its values written as they are.
QByteArray exportData(const Project& project, const QDateTime& exportedAt);

// A brand-new project from a file's bytes; throws one TransferError and nothing else.
Project project(const QByteArray& bytes);
// The same from a file: the size is looked at before the content is read, and no more than
// one byte over the limit is ever read. A file that cannot be read, or is not a regular file
// (a pipe, a device), is `unreadable`.
Project projectFromFile(const QString& path);

// The path-safe project name, or "Project", "." and the extension.
QString suggestedFileName(const Project& project);
// Writes exported bytes over the chosen file atomically; false with the reason on failure.
bool writeFile(const QByteArray& bytes, const QString& path, QString* error = nullptr);

// The document's JSON form. Reading throws `unreadable` for text that is not JSON, a top
// level that is not an object, a value of the wrong type or a date not in internet form.
Document decodedDocument(const QByteArray& bytes);
QByteArray encodedDocument(const Document& document);

// The repairs applied to each field on import.
QString sanitizedText(const QString& text, qsizetype maxLength);
std::optional<QString> sanitizedDestination(const QString& text);
// Valid entries in order, without repeats and without the main destination.
QStringList sanitizedSecondaryDestinations(const QStringList& paths, const QString& primary);
QString sanitizedTemplate(const QString& text);
QList<FileKind> sanitizedKinds(const QStringList& texts);
QStringList sanitizedExtensions(const QStringList& texts);
// Six upper-case ASCII hexadecimal digits; a palette colour at random when the text is unusable.
QString sanitizedAccentHex(const std::optional<QString>& text);
QList<DeviceRef> sanitizedDevices(const QList<DevicePayload>& devices);

} // namespace ProjectTransfer
