/*
 * Applies find-and-replace rules to the values of path-template tokens, and stores rule lists and
 * text lists as JSON array text. Encoding writes the JSON by hand, with each object's keys in a
 * fixed order. Decoding parses with nlohmann::json in non-throwing mode and rejects the whole
 * input on any malformed element. Both coders map the empty list to empty text and back.
 */
#include "TokenSubstitution.h"

#include "utilities/JsonText.h"

#include <QRegularExpression>
#include <nlohmann/json.hpp>

QString uuidText(const QUuid& uuid)
{
    // QUuid writes lower-case hex; upper-casing gives each id a single spelling.
    return uuid.toString(QUuid::WithoutBraces).toUpper();
}

QString newUuidText()
{
    return uuidText(QUuid::createUuid());
}

namespace TokenSubstitutions {

QList<TokenSubstitution> matching(const QList<TokenSubstitution>& list, const QString& token)
{
    QList<TokenSubstitution> result;
    for (const TokenSubstitution& rule : list) {
        if (rule.token == token)
            result.append(rule);
    }
    return result;
}

QString apply(const QList<TokenSubstitution>& list, const QString& token, const QString& value)
{
    // Rules run in list order on the running result: with rules "a"→"b" then "b"→"c", the value
    // "a" becomes "c". Rules with an empty find are skipped.
    QString result = value;
    for (const TokenSubstitution& rule : list) {
        if (rule.token == token && !rule.find.isEmpty())
            result.replace(rule.find, rule.replacement, Qt::CaseSensitive);
    }
    return result;
}

} // namespace TokenSubstitutions

namespace TokenSubstitutionCoder {

QString encode(const QList<TokenSubstitution>& list)
{
    // The empty list is stored as empty text, not "[]"; decode reads both back as an empty list.
    if (list.isEmpty())
        return {};
    QByteArray out = "[";
    for (qsizetype i = 0; i < list.size(); ++i) {
        const TokenSubstitution& rule = list[i];
        if (i > 0)
            out += ',';
        // Keys are written in alphabetical order: find, id, replacement, token.
        out += "{\"find\":" + JsonText::string(rule.find);
        out += ",\"id\":" + JsonText::string(uuidText(rule.id));
        out += ",\"replacement\":" + JsonText::string(rule.replacement);
        out += ",\"token\":" + JsonText::string(rule.token) + '}';
    }
    out += ']';
    return QString::fromUtf8(out);
}

QList<TokenSubstitution> decode(const QString& text)
{
    if (text.isEmpty())
        return {};
    // Anchored as a whole: "$" alone would also accept a line break after the digits.
    static const QRegularExpression uuidPattern(QRegularExpression::anchoredPattern(
        QStringLiteral("[0-9A-Fa-f]{8}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{12}")));
    // Passing false makes parse return a discarded value on bad JSON instead of throwing.
    const nlohmann::json document = nlohmann::json::parse(text.toStdString(), nullptr, false);
    if (document.is_discarded() || !document.is_array())
        return {};
    QList<TokenSubstitution> list;
    for (const auto& element : document) {
        // An element that is not an object, lacks one of the four string fields or has a malformed
        // id empties the whole result, so a partly broken list is never half-read. Keys beyond the
        // four are ignored.
        if (!element.is_object())
            return {};
        QString fields[4];
        const char* const keys[4] = { "id", "token", "find", "replacement" };
        for (int i = 0; i < 4; ++i) {
            const auto it = element.find(keys[i]);
            if (it == element.end() || !it->is_string())
                return {};
            fields[i] = QString::fromStdString(it->get<std::string>());
        }
        if (!uuidPattern.match(fields[0]).hasMatch())
            return {};
        // The pattern has already checked that the id is 8-4-4-4-12 hex, the braceless form that
        // fromString accepts.
        list.append(TokenSubstitution { QUuid::fromString(fields[0]), fields[1], fields[2], fields[3] });
    }
    return list;
}

} // namespace TokenSubstitutionCoder

namespace StringListCoder {

QString encode(const QStringList& list)
{
    if (list.isEmpty())
        return {};
    QByteArray out = "[";
    for (qsizetype i = 0; i < list.size(); ++i) {
        if (i > 0)
            out += ',';
        out += JsonText::string(list[i]);
    }
    out += ']';
    return QString::fromUtf8(out);
}

QStringList decode(const QString& text)
{
    if (text.isEmpty())
        return {};
    const nlohmann::json document = nlohmann::json::parse(text.toStdString(), nullptr, false);
    if (document.is_discarded() || !document.is_array())
        return {};
    QStringList list;
    for (const auto& element : document) {
        // A single non-string element, such as a number, rejects the whole list.
        if (!element.is_string())
            return {};
        list.append(QString::fromStdString(element.get<std::string>()));
    }
    return list;
}

} // namespace StringListCoder
