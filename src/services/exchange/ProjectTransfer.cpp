/*
 * Converts a project's settings to and from the exchange document. Export copies the project's
 * fields into a Payload, wraps it in a Document with the format identifier, schema version and
 * date, and writes it through JsonNode's fixed layout. Import parses the bytes with
 * nlohmann::json, where member, textOf and the optional readers turn absent or null keys into
 * empty optionals and any wrongly typed value into an unreadable error. checkedProject then checks
 * format and version and rebuilds every field through the sanitized* repairs, with a new id and
 * timestamps. project() turns every failure into a TransferError, and projectFromFile passes
 * maximumFileSize to readRegularFile and maps its outcomes to errors.
 */
#include "ProjectTransfer.h"

#include "AtomicFile.h"
#include "JsonNode.h"
#include "models/TokenSubstitution.h"
#include "models/ProjectPalette.h"
#include "utilities/DateText.h"
#include "utilities/FileHelpers.h"
#include "utilities/PathSafeName.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>
#include <QTextBoundaryFinder>

#include <algorithm>
#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>

namespace ProjectTransfer {

namespace {

using Json = nlohmann::json;

// Limits used while repairing imported fields. Name, path and extension lengths are counted in
// user-perceived characters (see leadingCharacters and characters), while the other limits count
// list entries or template levels.
constexpr qsizetype nameLimit = 120;
constexpr qsizetype pathLimit = 1000;
constexpr qsizetype templateLevelLimit = 12;
constexpr qsizetype deviceEntryLimit = 64;
constexpr qsizetype extensionLimit = 64;
constexpr qsizetype extensionLengthLimit = 12;
// A private-use character that stands in for the colon of "{INPUT:" while sanitizedPathComponent
// runs, so that colon is out of its reach; sanitizedTemplate restores it afterwards.
constexpr char16_t placeholderColon = u'\uE000';

// Used when an imported template has no usable level left.
const QString& defaultTemplate()
{
    static const QString text = QStringLiteral("{YYYY}-{MM}/{CAMERA_MODEL}");
    return text;
}

// The first `limit` user-perceived characters.
QString leadingCharacters(const QString& text, qsizetype limit)
{
    // Fast path: a string of at most limit UTF-16 units cannot hold more than limit graphemes.
    if (text.size() <= limit)
        return text;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype end = 0;
    // Moves one grapheme boundary per counted character. For example, limit 3 on "e" plus a
    // combining accent, then "abc", gives boundaries 2, 3 and 4, so left(4) keeps the accented e,
    // a and b.
    for (qsizetype count = 0; count < limit; ++count) {
        end = finder.toNextBoundary();
        // The boundaries ran out before limit characters, so the text is shorter in graphemes and
        // is returned whole.
        if (end < 0)
            return text;
    }
    return text.left(end);
}

// Every user-perceived character of the text, in order.
QStringList characters(const QString& text)
{
    QStringList result;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype start = 0;
    // Each boundary after position 0 ends one grapheme. toNextBoundary returns -1 past the end,
    // which stops the loop, so an empty text gives an empty list.
    for (qsizetype end = finder.toNextBoundary(); end > 0; end = finder.toNextBoundary()) {
        result.append(text.mid(start, end - start));
        start = end;
    }
    return result;
}

bool isLetterOrNumber(const QString& character)
{
    // Only the first code point decides, so a letter followed by combining marks counts as a
    // letter.
    const char32_t first = character.toUcs4().value(0);
    return QChar::isLetter(first) || QChar::isNumber(first);
}

// ASCII value of a hexadecimal digit, full-width forms included; 0 when it is none.
char16_t asciiHexDigit(char16_t c)
{
    // Lower-case a to f are not accepted here; sanitizedAccentHex upper-cases its text first.
    if ((c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'F'))
        return c;
    // The full-width digits map by their distance from the full-width zero, so U+FF15 becomes '5'.
    if (c >= u'\uFF10' && c <= u'\uFF19')
        return static_cast<char16_t>(u'0' + (c - u'\uFF10'));
    if (c >= u'\uFF21' && c <= u'\uFF26')
        return static_cast<char16_t>(u'A' + (c - u'\uFF21'));
    return 0;
}

// The internet date-time form the export writes: whole seconds, "Z" or a numeric offset.
std::optional<QDateTime> internetDate(const QString& text)
{
    // The pattern is anchored and strict: fractional seconds, a lower-case z or a missing offset
    // do not match.
    static const QRegularExpression pattern(QStringLiteral(
        R"(^([0-9]{4})-([0-9]{2})-([0-9]{2})T([0-9]{2}):([0-9]{2}):([0-9]{2})(Z|([+-])([0-9]{2}):([0-9]{2}))$)"));
    const auto match = pattern.match(text);
    if (!match.hasMatch())
        return std::nullopt;
    const QDate day(match.captured(1).toInt(), match.captured(2).toInt(), match.captured(3).toInt());
    const QTime time(match.captured(4).toInt(), match.captured(5).toInt(), match.captured(6).toInt());
    // QDate and QTime reject parts the digit pattern still allows, such as month 13, day 31 in a
    // 30-day month, or hour 24.
    if (!day.isValid() || !time.isValid())
        return std::nullopt;
    int offset = 0;
    if (match.captured(7) != u"Z") {
        const int hours = match.captured(9).toInt();
        const int minutes = match.captured(10).toInt();
        // Nothing else validates the offset digits, so their ranges are checked here. For example,
        // "+05:30" gives (5*60+30)*60 = 19800 seconds, and "-05:30" gives -19800.
        if (hours > 23 || minutes > 59)
            return std::nullopt;
        offset = (hours * 60 + minutes) * 60 * (match.captured(8) == u"-" ? -1 : 1);
    }
    // The instant is returned in UTC, whatever offset the text carried.
    return QDateTime(day, time, Qt::OffsetFromUTC, offset).toUTC();
}

// Reading the document: absent keys and nulls give nothing, a wrong type ends the read.

const Json* member(const Json& object, const char* key)
{
    // A null value is treated like a missing key, so callers get nullptr for both.
    const auto found = object.find(key);
    if (found == object.end() || found->is_null())
        return nullptr;
    return &*found;
}

QString textOf(const Json& value)
{
    // Any non-string, numbers included, is rejected rather than converted.
    if (!value.is_string())
        throw TransferError::unreadable();
    return QString::fromStdString(value.get_ref<const std::string&>());
}

qint64 integerOf(const Json& value)
{
    // nlohmann stores non-negative integers as unsigned. Values above qint64's maximum must
    // therefore be refused before the cast.
    if (value.is_number_unsigned()) {
        const auto number = value.get<std::uint64_t>();
        if (number > static_cast<std::uint64_t>(std::numeric_limits<qint64>::max()))
            throw TransferError::unreadable();
        return static_cast<qint64>(number);
    }
    if (value.is_number_integer())
        return value.get<std::int64_t>();
    if (value.is_number_float()) {
        // A number written with a fraction or an exponent still counts when it is whole.
        const double number = value.get<double>();
        // The bounds are -2^63 inclusive and 2^63 exclusive, the whole doubles that fit in qint64.
        // For example, 3.0 or 3e0 gives 3, while 3.5, NaN and infinity fall through to the error.
        if (std::isfinite(number) && number == std::trunc(number) && number >= -9.2233720368547758e18
            && number < 9.2233720368547758e18)
            return static_cast<qint64>(number);
    }
    throw TransferError::unreadable();
}

std::optional<QString> optionalText(const Json& object, const char* key)
{
    const Json* value = member(object, key);
    return value ? std::optional(textOf(*value)) : std::nullopt;
}

std::optional<qint64> optionalInteger(const Json& object, const char* key)
{
    const Json* value = member(object, key);
    return value ? std::optional(integerOf(*value)) : std::nullopt;
}

std::optional<bool> optionalBoolean(const Json& object, const char* key)
{
    const Json* value = member(object, key);
    if (!value)
        return std::nullopt;
    // A boolean has no numeric form here: 0 or 1 ends the read.
    if (!value->is_boolean())
        throw TransferError::unreadable();
    return value->get<bool>();
}

std::optional<QStringList> optionalTextList(const Json& object, const char* key,
                                            qsizetype maximumSize = std::numeric_limits<qsizetype>::max())
{
    const Json* value = member(object, key);
    if (!value)
        return std::nullopt;
    // A list longer than maximumSize is refused as a whole, not cut. Each element must also be a
    // string, or the read ends.
    if (!value->is_array() || static_cast<qsizetype>(value->size()) > maximumSize)
        throw TransferError::unreadable();
    QStringList list;
    list.reserve(static_cast<qsizetype>(value->size()));
    for (const Json& element : *value)
        list.append(textOf(element));
    return list;
}

DevicePayload devicePayloadOf(const Json& value)
{
    if (!value.is_object())
        throw TransferError::unreadable();
    // Every device field is optional, but the entry itself must be an object.
    return DevicePayload { optionalText(value, "volumeUUID"), optionalText(value, "volumeName"),
                           optionalInteger(value, "capacity") };
}

Payload payloadOf(const Json& value)
{
    if (!value.is_object())
        throw TransferError::unreadable();
    Payload payload;
    payload.name = optionalText(value, "name");
    payload.destinationPath = optionalText(value, "destinationPath");
    // Only the secondary destinations are capped while reading. The other lists are read whole and
    // are trimmed or filtered later by the sanitize step.
    payload.secondaryDestinationPaths = optionalTextList(value, "secondaryDestinationPaths", maximumSecondaryDestinations);
    payload.pathTemplate = optionalText(value, "pathTemplate");
    payload.includedKinds = optionalTextList(value, "includedKinds");
    payload.includedExtensions = optionalTextList(value, "includedExtensions");
    payload.excludedExtensions = optionalTextList(value, "excludedExtensions");
    payload.accentHex = optionalText(value, "accentHex");
    payload.enforcesDeviceWhitelist = optionalBoolean(value, "enforcesDeviceWhitelist");
    // allowedDevices is read by hand because its elements are objects, not strings.
    if (const Json* devices = member(value, "allowedDevices")) {
        if (!devices->is_array())
            throw TransferError::unreadable();
        QList<DevicePayload> list;
        for (const Json& element : *devices)
            list.append(devicePayloadOf(element));
        payload.allowedDevices = list;
    }
    return payload;
}

JsonNode textListNode(const QStringList& list)
{
    JsonNode node = JsonNode::array();
    for (const QString& text : list)
        node.append(JsonNode::string(text));
    return node;
}

// Only present fields are written, matching what payloadOf reads back. Insertion order does not
// shape the output, since JsonNode sorts keys.
JsonNode payloadNode(const Payload& payload)
{
    JsonNode node = JsonNode::object();
    const auto putText = [&node](const char* key, const std::optional<QString>& value) {
        if (value)
            node.insert(QString::fromLatin1(key), JsonNode::string(*value));
    };
    const auto putList = [&node](const char* key, const std::optional<QStringList>& value) {
        if (value)
            node.insert(QString::fromLatin1(key), textListNode(*value));
    };
    putText("name", payload.name);
    putText("destinationPath", payload.destinationPath);
    putList("secondaryDestinationPaths", payload.secondaryDestinationPaths);
    putText("pathTemplate", payload.pathTemplate);
    putList("includedKinds", payload.includedKinds);
    putList("includedExtensions", payload.includedExtensions);
    putList("excludedExtensions", payload.excludedExtensions);
    putText("accentHex", payload.accentHex);
    if (payload.enforcesDeviceWhitelist)
        node.insert(QStringLiteral("enforcesDeviceWhitelist"), JsonNode::boolean(*payload.enforcesDeviceWhitelist));
    if (payload.allowedDevices) {
        JsonNode devices = JsonNode::array();
        for (const DevicePayload& device : *payload.allowedDevices) {
            JsonNode entry = JsonNode::object();
            if (device.volumeUUID)
                entry.insert(QStringLiteral("volumeUUID"), JsonNode::string(*device.volumeUUID));
            if (device.volumeName)
                entry.insert(QStringLiteral("volumeName"), JsonNode::string(*device.volumeName));
            if (device.capacity)
                entry.insert(QStringLiteral("capacity"), JsonNode::integer(*device.capacity));
            devices.append(std::move(entry));
        }
        node.insert(QStringLiteral("allowedDevices"), std::move(devices));
    }
    return node;
}

// Copies every field as it stands, with no repair; kinds are written as their raw text values.
Payload payloadFor(const Project& project)
{
    Payload payload;
    payload.name = project.name;
    payload.destinationPath = project.destinationPath;
    payload.secondaryDestinationPaths = project.secondaryDestinationPaths;
    payload.pathTemplate = project.pathTemplate;
    QStringList kinds;
    for (const FileKind kind : project.includedKinds)
        kinds.append(FileKinds::rawValue(kind));
    payload.includedKinds = kinds;
    payload.includedExtensions = project.includedExtensions;
    payload.excludedExtensions = project.excludedExtensions;
    payload.accentHex = project.accentHex;
    payload.enforcesDeviceWhitelist = project.enforcesDeviceWhitelist;
    QList<DevicePayload> devices;
    for (const DeviceRef& device : project.allowedDevices)
        devices.append(DevicePayload { device.volumeUUID, device.volumeName, device.capacity });
    payload.allowedDevices = devices;
    return payload;
}

// Checks run in a fixed order: size, parse, format, version, presence of a project, then name and
// destination. The error raised is the first one that fails.
Project checkedProject(const QByteArray& bytes)
{
    if (bytes.size() > maximumFileSize)
        throw TransferError::fileTooLarge();
    const Document document = decodedDocument(bytes);
    // A missing format is accepted; only a different one is refused.
    if (document.format && *document.format != formatIdentifier())
        throw TransferError::notAProjectFile();
    // An absent version, or one below 1, means the file is not a project. One above the current
    // version gets the version-specific message instead.
    if (!document.schemaVersion || *document.schemaVersion < 1)
        throw TransferError::notAProjectFile();
    if (*document.schemaVersion > currentSchemaVersion)
        throw TransferError::unsupportedVersion(*document.schemaVersion);
    if (!document.project)
        throw TransferError::notAProjectFile();
    const Payload& payload = *document.project;

    // Name and destination are the only fields that can stop the import: an empty name after
    // cleaning, or a destination that does not resolve to an absolute path. Every other field
    // falls back to a default.
    const QString name = sanitizedText(payload.name.value_or(QString()), nameLimit);
    if (name.isEmpty())
        throw TransferError::missingName();
    const std::optional<QString> destination = sanitizedDestination(payload.destinationPath.value_or(QString()));
    if (!destination)
        throw TransferError::invalidDestination();

    Project project;
    // A fresh id and timestamps mean the imported project does not carry the exporting project's
    // identity or dates.
    project.id = newUuidText();
    project.name = name;
    project.destinationPath = *destination;
    // Runs after the destination is settled, so the sanitized main destination can be removed from
    // the secondary list.
    project.secondaryDestinationPaths =
        sanitizedSecondaryDestinations(payload.secondaryDestinationPaths.value_or(QStringList()), *destination);
    project.pathTemplate = sanitizedTemplate(payload.pathTemplate.value_or(QString()));
    project.includedKinds = sanitizedKinds(payload.includedKinds.value_or(QStringList()));
    project.includedExtensions = sanitizedExtensions(payload.includedExtensions.value_or(QStringList()));
    project.excludedExtensions = sanitizedExtensions(payload.excludedExtensions.value_or(QStringList()));
    // An unusable or missing colour becomes a random palette colour rather than an error.
    project.accentHex = sanitizedAccentHex(payload.accentHex);
    project.enforcesDeviceWhitelist = payload.enforcesDeviceWhitelist.value_or(false);
    project.allowedDevices = sanitizedDevices(payload.allowedDevices.value_or(QList<DevicePayload>()));
    project.createdAt = nowUtc();
    project.updatedAt = nowUtc();
    return project;
}

} // namespace

QString formatIdentifier()
{
    return QStringLiteral("com.corvane.project");
}

QString fileExtension()
{
    return QStringLiteral("corvaneproject");
}

// The message is rendered once here, so what() can return a pointer that lives as long as the
// error.
TransferError::TransferError(Kind kind, qint64 version)
    : kind_(kind)
    , version_(version)
    , what_(errorDescription().toStdString())
{
}

TransferError TransferError::unsupportedVersion(qint64 version) { return TransferError(Kind::unsupportedVersion, version); }
TransferError TransferError::fileTooLarge() { return TransferError(Kind::fileTooLarge); }
TransferError TransferError::unreadable() { return TransferError(Kind::unreadable); }
TransferError TransferError::notAProjectFile() { return TransferError(Kind::notAProjectFile); }
TransferError TransferError::missingName() { return TransferError(Kind::missingName); }
TransferError TransferError::invalidDestination() { return TransferError(Kind::invalidDestination); }

QString TransferError::errorDescription() const
{
    switch (kind_) {
    case Kind::unsupportedVersion:
        return QStringLiteral("The file was written by a newer version of Corvane ") + QStringLiteral("(schema ")
            + QString::number(version_) + QStringLiteral("): update the app to open it.");
    case Kind::fileTooLarge:
        return QStringLiteral("The file is too big to be an exported project.");
    case Kind::unreadable:
        return QStringLiteral("The file is unreadable or incomplete: it holds no Corvane project.");
    case Kind::notAProjectFile:
        return QStringLiteral("This file is not a Corvane project.");
    case Kind::missingName:
        return QStringLiteral("The project in the file has no name.");
    case Kind::invalidDestination:
        return QStringLiteral("The destination folder written in the file is not a valid path.");
    }
    // Reached only if kind_ holds a value outside the enumerators.
    return {};
}

Document decodedDocument(const QByteArray& bytes)
{
    // Parsing with exceptions turned off means malformed text yields a discarded value instead of
    // throwing.
    const Json root = Json::parse(bytes.constBegin(), bytes.constEnd(), nullptr, false);
    if (root.is_discarded() || !root.is_object())
        throw TransferError::unreadable();
    Document document;
    document.format = optionalText(root, "format");
    document.schemaVersion = optionalInteger(root, "schemaVersion");
    // A missing date is fine, but a present one must be in the strict form internetDate accepts.
    if (const auto text = optionalText(root, "exportedAt")) {
        document.exportedAt = internetDate(*text);
        if (!document.exportedAt)
            throw TransferError::unreadable();
    }
    if (const Json* payload = member(root, "project"))
        document.project = payloadOf(*payload);
    return document;
}

QByteArray encodedDocument(const Document& document)
{
    JsonNode root = JsonNode::object();
    if (document.format)
        root.insert(QStringLiteral("format"), JsonNode::string(*document.format));
    if (document.schemaVersion)
        root.insert(QStringLiteral("schemaVersion"), JsonNode::integer(*document.schemaVersion));
    if (document.exportedAt)
        root.insert(QStringLiteral("exportedAt"), JsonNode::string(isoDateText(*document.exportedAt)));
    if (document.project)
        root.insert(QStringLiteral("project"), payloadNode(*document.project));
    return root.prettyText();
}

QByteArray exportData(const Project& project, const QDateTime& exportedAt)
{
    // Every Document field is filled here, so an exported file carries format, version, date and
    // project.
    return encodedDocument(Document { formatIdentifier(), currentSchemaVersion, exportedAt, payloadFor(project) });
}

Project project(const QByteArray& bytes)
{
    // A TransferError passes through unchanged. Any other exception, for example from a JSON value
    // conversion, becomes unreadable.
    try {
        return checkedProject(bytes);
    } catch (const TransferError&) {
        throw;
    } catch (...) {
        // Whatever the JSON reader raised stays inside: the caller only ever sees our message.
        throw TransferError::unreadable();
    }
}

Project projectFromFile(const QString& path)
{
    // tooLarge is kept apart so the user gets the size message; any other outcome except read
    // counts as unreadable.
    const FileRead read = readRegularFile(path, maximumFileSize);
    if (read.outcome == FileRead::Outcome::tooLarge)
        throw TransferError::fileTooLarge();
    if (read.outcome != FileRead::Outcome::read)
        throw TransferError::unreadable();
    return project(read.bytes);
}

QString suggestedFileName(const Project& project)
{
    // Falls back to "Project" when the name has no path-safe form.
    return sanitizedPathComponent(project.name).value_or(QStringLiteral("Project")) + u'.' + fileExtension();
}

bool writeFile(const QByteArray& bytes, const QString& path, QString* error)
{
    return AtomicFile::write(path, bytes, error);
}

QString sanitizedText(const QString& text, qsizetype maxLength)
{
    // Control and format characters become spaces before the collapse, so a tab or zero-width
    // joiner separates words instead of hiding between them. For example, "A\tB  C" becomes "A B
    // C".
    QList<uint> scalars = text.toUcs4();
    for (uint& c : scalars) {
        const auto category = QChar::category(char32_t(c));
        if (category == QChar::Other_Control || category == QChar::Other_Format)
            c = U' ';
    }
    const QString spaced = QString::fromUcs4(reinterpret_cast<const char32_t*>(scalars.constData()), scalars.size());
    const QString collapsed = spaced.split(QChar(u' '), Qt::SkipEmptyParts).join(QChar(u' '));
    // Truncation comes last, after trimming, so the limit counts only the characters that are
    // kept.
    return leadingCharacters(trimmedWhitespace(collapsed), maxLength);
}

std::optional<QString> sanitizedDestination(const QString& text)
{
    // Cleaning first turns control characters inside the path into spaces, collapses runs of
    // spaces and cuts the result to pathLimit graphemes.
    const QString path = sanitizedText(text, pathLimit);
    if (!path.startsWith(u'/'))
        return std::nullopt;
    QStringList components;
    // ".." removes a component but never climbs above the root. For example, "/a/../../b/./c"
    // resolves to "/b/c".
    for (const QString& component : path.split(u'/', Qt::SkipEmptyParts)) {
        if (component == u".")
            continue;
        if (component == u"..") {
            if (!components.isEmpty())
                components.removeLast();
            continue;
        }
        components.append(component);
    }
    // A path that resolves to the root alone, such as "/" or "/..", is refused.
    if (components.isEmpty())
        return std::nullopt;
    return u'/' + components.join(u'/');
}

QStringList sanitizedSecondaryDestinations(const QStringList& paths, const QString& primary)
{
    QStringList valid;
    for (const QString& entry : paths) {
        // Entries that are not valid absolute paths are dropped silently rather than failing the
        // import.
        if (const std::optional<QString> path = sanitizedDestination(entry))
            valid.append(*path);
    }
    // A repeat or the main destination itself would only copy files onto themselves.
    return Project::distinctSecondaryDestinations(valid, primary);
}

QString sanitizedTemplate(const QString& text)
{
    QStringList levels;
    // Levels are cleaned one by one. Empty levels from "//" vanish, and a level that
    // sanitizedPathComponent rejects is dropped without ending the template.
    for (QString component : leadingCharacters(text, pathLimit).split(u'/', Qt::SkipEmptyParts)) {
        // The placeholder must only ever stand for the colon of "{INPUT:", never for one the file brought.
        component.remove(QChar(placeholderColon));
        // For example, "{INPUT:x}" goes into the component check as "{INPUT", the placeholder and
        // "x}", and gets its colon back afterwards.
        component.replace(QStringLiteral("{INPUT:"), QStringLiteral("{INPUT") + QChar(placeholderColon));
        std::optional<QString> safe = sanitizedPathComponent(component);
        if (!safe)
            continue;
        safe->replace(QChar(placeholderColon), QChar(u':'));
        levels.append(*safe);
        // At most twelve levels are kept; later ones are ignored.
        if (levels.size() == templateLevelLimit)
            break;
    }
    return levels.isEmpty() ? defaultTemplate() : levels.join(u'/');
}

QList<FileKind> sanitizedKinds(const QStringList& texts)
{
    QList<FileKind> kinds;
    for (const QString& text : texts) {
        const std::optional<FileKind> kind =
            text == u"rawPhoto" ? std::optional(FileKind::photo) : FileKinds::fromRawValue(text);
        if (kind && !kinds.contains(*kind))
            kinds.append(*kind);
    }
    return kinds;
}

QStringList sanitizedExtensions(const QStringList& texts)
{
    QStringList result;
    for (const QString& text : texts) {
        // Extensions are compared lower-case and without one leading dot, so ".JPG" and "jpg"
        // collapse into a single entry.
        QString extension = trimmedWhitespace(text).toLower();
        if (extension.startsWith(u'.'))
            extension.remove(0, 1);
        const QStringList letters = characters(extension);
        // Length is counted in graphemes: from 1 to 12 is allowed.
        if (letters.isEmpty() || letters.size() > extensionLengthLimit)
            continue;
        // Any character that is not a letter or number rejects the entry, so "tar.gz" is dropped.
        if (!std::all_of(letters.begin(), letters.end(), isLetterOrNumber))
            continue;
        if (result.contains(extension))
            continue;
        result.append(extension);
        // Stops once 64 distinct extensions are kept.
        if (result.size() == extensionLimit)
            break;
    }
    return result;
}

QString sanitizedAccentHex(const std::optional<QString>& text)
{
    // Upper-casing first lets asciiHexDigit see only A to F, in either the ASCII or the full-width
    // form.
    QString hex = trimmedWhitespace(text.value_or(QString())).toUpper();
    if (hex.startsWith(u'#'))
        hex.remove(0, 1);
    // Length is checked in UTF-16 units after removing an optional '#'. Any character that is not
    // a hex digit is skipped, so fewer than six digits remain and the text is refused. For
    // example, "#1a2B3c" gives "1A2B3C".
    if (hex.size() == 6) {
        QString ascii;
        for (const QChar c : hex) {
            if (const char16_t digit = asciiHexDigit(c.unicode()))
                ascii.append(QChar(digit));
        }
        // Stored colours are plain ASCII, whichever digit forms the file used.
        if (ascii.size() == 6)
            return ascii;
    }
    return ProjectPalette::randomHex();
}

QList<DeviceRef> sanitizedDevices(const QList<DevicePayload>& devices)
{
    QList<DeviceRef> result;
    QSet<QString> seen;
    // Only the first 64 entries are looked at, before any are dropped, so empty or repeated
    // entries still use up places.
    for (const DevicePayload& device : devices.mid(0, deviceEntryLimit)) {
        const QString uuid = sanitizedText(device.volumeUUID.value_or(QString()), nameLimit);
        const QString name = sanitizedText(device.volumeName.value_or(QString()), nameLimit);
        // An entry needs at least a UUID or a name to identify the card.
        if (uuid.isEmpty() && name.isEmpty())
            continue;
        DeviceRef entry;
        if (!uuid.isEmpty())
            entry.volumeUUID = uuid;
        // The name is kept even when empty, while the UUID is set only when it has text.
        entry.volumeName = name;
        // A capacity below 1 is dropped, not refused.
        if (device.capacity && *device.capacity >= 1)
            entry.capacity = device.capacity;
        entry.addedAt = nowUtc();
        // The first entry with a given id() wins; later entries with the same id() are skipped.
        if (seen.contains(entry.id()))
            continue;
        seen.insert(entry.id());
        result.append(entry);
    }
    return result;
}

} // namespace ProjectTransfer
