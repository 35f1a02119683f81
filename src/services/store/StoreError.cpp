/*
 * Builds a StoreError's display text once, at construction, from its code, SQLite's message and
 * the trimmed statement; what() hands out the same text as a std::string.
 */
#include "StoreError.h"

namespace {
QString trimmedStatement(const QString& sql)
{
    // Drops whitespace and semicolons at both ends, e.g. "  SELECT 1; " becomes "SELECT 1".
    qsizetype begin = 0;
    qsizetype end = sql.size();
    auto trimmable = [](QChar c) { return c.isSpace() || c == u';'; };
    while (begin < end && trimmable(sql[begin]))
        ++begin;
    while (end > begin && trimmable(sql[end - 1]))
        --end;
    return sql.mid(begin, end - begin);
}
} // namespace

StoreError::StoreError(int code, QString message, QString sql)
    : code_(code)
    , message_(std::move(message))
{
    description_ = QStringLiteral("SQLite error ") + QString::number(code_);
    if (!message_.isEmpty())
        description_ += QStringLiteral(": ") + message_;
    // E.g. code 5, "database is locked", "DELETE FROM t;" gives "SQLite error 5: database is
    // locked - while executing `DELETE FROM t`".
    if (!sql.isEmpty())
        description_ += QStringLiteral(" - while executing `") + trimmedStatement(sql) + u'`';
    what_ = description_.toStdString();
}

StoreError StoreError::other(const QString& description)
{
    // The code stays 0 and the message and description are the same text.
    StoreError error;
    error.message_ = description;
    error.description_ = description;
    error.what_ = description.toStdString();
    return error;
}
