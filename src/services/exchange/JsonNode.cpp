/*
 * A small JSON tree that writes indented text. Scalars keep their already-encoded text. Arrays
 * hold their child nodes in items_, and objects keep their encoded keys in keys_, index-aligned
 * with items_. A tree is built with the factory functions, insert() and append(); prettyText()
 * then writes it recursively with two spaces per level, object keys sorted by their encoded bytes
 * and " : " between key and value.
 */
#include "JsonNode.h"

#include "utilities/JsonText.h"

#include <algorithm>
#include <numeric>

JsonNode JsonNode::string(const QString& text)
{
    return JsonNode(Type::scalar, JsonText::string(text));
}

JsonNode JsonNode::integer(qint64 value)
{
    return JsonNode(Type::scalar, JsonText::integer(value));
}

JsonNode JsonNode::boolean(bool value)
{
    return JsonNode(Type::scalar, value ? QByteArrayLiteral("true") : QByteArrayLiteral("false"));
}

JsonNode JsonNode::array(std::vector<JsonNode> items)
{
    JsonNode node(Type::array);
    node.items_ = std::move(items);
    return node;
}

JsonNode JsonNode::object()
{
    return JsonNode(Type::object);
}

JsonNode& JsonNode::insert(const QString& key, JsonNode value)
{
    // Q_ASSERT checks only in debug builds.
    Q_ASSERT(type_ == Type::object);
    const QByteArray encoded = JsonText::string(key);
    // The search is linear; a repeated key replaces the value in its existing slot, so keys_ and
    // items_ stay aligned with no duplicate keys.
    const qsizetype existing = keys_.indexOf(encoded);
    if (existing >= 0) {
        items_[static_cast<size_t>(existing)] = std::move(value);
    } else {
        keys_.append(encoded);
        items_.push_back(std::move(value));
    }
    return *this;
}

JsonNode& JsonNode::append(JsonNode value)
{
    Q_ASSERT(type_ == Type::array);
    items_.push_back(std::move(value));
    return *this;
}

QByteArray JsonNode::prettyText() const
{
    QByteArray out;
    write(out, 0);
    return out;
}

void JsonNode::write(QByteArray& out, int depth) const
{
    if (type_ == Type::scalar) {
        out += scalar_;
        return;
    }
    const bool isObject = type_ == Type::object;
    // An empty container is written on one line as "{}" or "[]".
    if (items_.empty()) {
        out += isObject ? "{}" : "[]";
        return;
    }
    // Keys are compared as their escaped UTF-8 text, which keeps byte order for the ASCII keys we write.
    std::vector<size_t> order(items_.size());
    std::iota(order.begin(), order.end(), size_t { 0 });
    if (isObject) {
        // Sorts indices, not items, so keys_ and items_ keep their alignment; keys are unique, so
        // no two compare equal.
        std::sort(order.begin(), order.end(), [this](size_t a, size_t b) {
            return keys_[static_cast<qsizetype>(a)] < keys_[static_cast<qsizetype>(b)];
        });
    }
    // At depth 0, items are indented by 2 spaces and the closing bracket by none.
    const QByteArray inner((depth + 1) * 2, ' ');
    out += isObject ? "{\n" : "[\n";
    for (size_t i = 0; i < order.size(); ++i) {
        out += inner;
        if (isObject) {
            out += keys_[static_cast<qsizetype>(order[i])];
            out += " : ";
        }
        items_[order[i]].write(out, depth + 1);
        // There is a comma after every item but the last.
        if (i + 1 < order.size())
            out += ',';
        out += '\n';
    }
    out += QByteArray(depth * 2, ' ');
    out += isObject ? '}' : ']';
}
