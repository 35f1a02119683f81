#pragma once

#include <QList>
#include <QString>
#include <QUuid>

// A find-and-replace rule applied to the value of one path-template token.
struct TokenSubstitution {
    QUuid id;
    QString token;        // braces included, e.g. "{CAMERA_MODEL}"
    QString find;
    QString replacement;

    bool operator==(const TokenSubstitution&) const = default;
};

namespace TokenSubstitutions {
// The rules whose token equals the given text exactly, in list order.
QList<TokenSubstitution> matching(const QList<TokenSubstitution>& list, const QString& token);
// Applies the rules of one token to a value, each on the result of the previous one.
QString apply(const QList<TokenSubstitution>& list, const QString& token, const QString& value);
} // namespace TokenSubstitutions

namespace TokenSubstitutionCoder {
QString encode(const QList<TokenSubstitution>& list);
QList<TokenSubstitution> decode(const QString& text);
} // namespace TokenSubstitutionCoder

// A list of texts as compact JSON array text; the empty list is the empty text.
namespace StringListCoder {
QString encode(const QStringList& list);
QStringList decode(const QString& text);
} // namespace StringListCoder

// Upper-case text of a UUID (8-4-4-4-12, no braces).
QString uuidText(const QUuid& uuid);
// A fresh random UUID's upper-case text.
QString newUuidText();
