#pragma once

#include "DescriptionLocks.h"
#include "StoreError.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QString>
#include <memory>
#include <optional>
#include <variant>

struct sqlite3;
struct sqlite3_stmt;

// A value bound to or read from a statement.
using SqlValue = std::variant<std::monostate, qint64, double, QString>;

SqlValue sqlText(const std::optional<QString>& text);
// Throws StoreError for a date outside the range the store text can hold (an invalid one included).
SqlValue sqlDate(const std::optional<QDateTime>& date);

// One fetched row, read by column name.
class SqlRow {
public:
    SqlRow(std::shared_ptr<const QHash<QString, qsizetype>> columns, QList<SqlValue> values, QString table);

    bool has(const QString& column) const { return columns_->contains(column); }
    bool isNull(const QString& column) const;
    // Required values throw a decoding StoreError when absent, NULL or of another type.
    QString text(const QString& column) const;
    std::optional<QString> optionalText(const QString& column) const;
    qint64 integer(const QString& column) const;
    QDateTime date(const QString& column) const;
    std::optional<QDateTime> optionalDate(const QString& column) const;

private:
    const SqlValue& value(const QString& column) const;
    [[noreturn]] void fail(const QString& column) const;

    std::shared_ptr<const QHash<QString, qsizetype>> columns_;
    QList<SqlValue> values_;
    QString table_;
};

// One SQLite connection with a cache of prepared statements. Not thread-safe: the pool hands
// each connection to one thread at a time.
class SqliteConnection {
public:
    enum class Mode { ReadWrite, ReadOnly };
    SqliteConnection(const QString& path, Mode mode);
    ~SqliteConnection();
    SqliteConnection(const SqliteConnection&) = delete;
    SqliteConnection& operator=(const SqliteConnection&) = delete;

    // Runs statements without arguments (may hold several).
    void execute(const QString& sql);
    // Runs one statement with positional arguments; returns the number of changed rows.
    int run(const QString& sql, const QList<SqlValue>& arguments = {});
    QList<SqlRow> fetch(const QString& sql, const QList<SqlValue>& arguments = {}, const QString& table = {});
    QStringList columnNames(const QString& table);

    sqlite3* handle() const { return db_; }
    // The file the connection opened, whatever the path names later; none when it could not
    // be seen. Opening reads nothing yet: the log and shared memory are opened by the first read.
    const std::optional<DescriptionLocks::FileIdentity>& file() const { return file_; }

private:
    sqlite3_stmt* prepared(const QString& sql);
    void bind(sqlite3_stmt* statement, const QString& sql, const QList<SqlValue>& arguments);
    [[noreturn]] void fail(int code, const QString& sql = {});

    sqlite3* db_ = nullptr;
    std::optional<DescriptionLocks::FileIdentity> file_;
    QHash<QString, sqlite3_stmt*> cache_;
};
