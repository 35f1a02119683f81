#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <vector>

// A JSON value written in one fixed pretty layout: keys sorted, " : " after a key, two spaces
// per level, "/" escaped, no line end after the last brace. Empty containers read "[]" and "{}".
class JsonNode {
public:
    static JsonNode string(const QString& text);
    static JsonNode integer(qint64 value);
    static JsonNode boolean(bool value);
    static JsonNode array(std::vector<JsonNode> items = {});
    static JsonNode object();

    // Adds or replaces a member; only for objects.
    JsonNode& insert(const QString& key, JsonNode value);
    // Appends an element; only for arrays.
    JsonNode& append(JsonNode value);

    QByteArray prettyText() const;

private:
    enum class Type { scalar, array, object };
    explicit JsonNode(Type type, QByteArray scalar = {}) : type_(type), scalar_(std::move(scalar)) {}
    void write(QByteArray& out, int depth) const;

    Type type_;
    QByteArray scalar_;
    // Elements of an array, or the values of an object paired with keys_ by index.
    std::vector<JsonNode> items_;
    QList<QByteArray> keys_;
};
