/*
 * Wraps one SQLite handle. Values travel as SqlValue: bind passes them positionally, and fetch
 * reads them back into SqlRow objects that share one column-name index per result. Each distinct
 * SQL text is prepared once and kept in cache_. A cached statement is reset and cleared on each
 * reuse and finalized only by the destructor. Failures of open, exec, prepare, bind and step leave
 * as StoreError with SQLite's message and the statement. A row value that is absent or cannot be
 * read leaves as StoreError::other, naming the column and table. Dates are written as store text,
 * and they are read back from text, integer seconds or real seconds.
 */
#include "SqliteConnection.h"

#include "DescriptionLocks.h"
#include "utilities/DateText.h"

#include <QTimeZone>
#include <sqlite3.h>

SqlValue sqlText(const std::optional<QString>& text)
{
    // An empty optional becomes SQL NULL.
    return text ? SqlValue(*text) : SqlValue(std::monostate {});
}

SqlValue sqlDate(const std::optional<QDateTime>& date)
{
    if (!date)
        return std::monostate {};
    // Written, such a date would fail every later read of its row (and of the project list).
    if (!isStorableDate(*date))
        throw StoreError::other(QStringLiteral("Encoding error: the date %1 cannot be stored")
                                    .arg(date->isValid() ? date->toString(Qt::ISODateWithMs) : QStringLiteral("(invalid)")));
    return storeDateText(*date);
}

// Every row of one fetch shares the same column index; the table is used only to name it in
// decoding errors.
SqlRow::SqlRow(std::shared_ptr<const QHash<QString, qsizetype>> columns, QList<SqlValue> values, QString table)
    : columns_(std::move(columns))
    , values_(std::move(values))
    , table_(std::move(table))
{
}

void SqlRow::fail(const QString& column) const
{
    // With table_ empty the table part is dropped, e.g. "Decoding error: column `path` holds no
    // readable value"; with "files" it reads "column `path` of table `files` holds …".
    throw StoreError::other(QStringLiteral("Decoding error: column `%1`%2 holds no readable value")
                                .arg(column, table_.isEmpty() ? QString() : QStringLiteral(" of table `%1`").arg(table_)));
}

const SqlValue& SqlRow::value(const QString& column) const
{
    const auto it = columns_->find(column);
    // An absent column fails like an unreadable one, so callers test has() first where a column
    // may be missing.
    if (it == columns_->end())
        fail(column);
    return values_[*it];
}

bool SqlRow::isNull(const QString& column) const
{
    // Goes through value(), so an absent column throws here rather than counting as NULL.
    return std::holds_alternative<std::monostate>(value(column));
}

QString SqlRow::text(const QString& column) const
{
    const SqlValue& v = value(column);
    if (const auto* s = std::get_if<QString>(&v))
        return *s;
    // fail is [[noreturn]], so nothing is returned after it; NULL, integer and real values all
    // land here.
    fail(column);
}

std::optional<QString> SqlRow::optionalText(const QString& column) const
{
    if (isNull(column))
        return std::nullopt;
    // A non-NULL integer or real still throws, through text().
    return text(column);
}

qint64 SqlRow::integer(const QString& column) const
{
    const SqlValue& v = value(column);
    if (const auto* i = std::get_if<qint64>(&v))
        return *i;
    fail(column);
}

QDateTime SqlRow::date(const QString& column) const
{
    const SqlValue& v = value(column);
    if (const auto* s = std::get_if<QString>(&v)) {
        if (auto parsed = dateFromStoreText(*s))
            return *parsed;
    } else if (const auto* i = std::get_if<qint64>(&v)) {
        if (auto date = dateFromStoreSeconds(*i))
            return *date;
    } else if (const auto* d = std::get_if<double>(&v)) {
        if (auto date = dateFromStoreSeconds(*d))
            return *date;
    }
    // Reached for NULL, for a blob read as text that does not parse, and for seconds that
    // dateFromStoreSeconds rejects.
    fail(column);
}

std::optional<QDateTime> SqlRow::optionalDate(const QString& column) const
{
    if (isNull(column))
        return std::nullopt;
    return date(column);
}

SqliteConnection::SqliteConnection(const QString& path, Mode mode)
{
    // mainFileOpenedBy runs the open inside itself and returns the identity kept for file();
    // install runs first on every construction.
    DescriptionLocks::install();
    // A read-only connection never creates the file. NOMUTEX drops SQLite's own per-connection
    // locking, so each connection must stay on one thread at a time.
    const int flags = (mode == Mode::ReadOnly ? SQLITE_OPEN_READONLY : (SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE))
        | SQLITE_OPEN_NOMUTEX;
    int code = SQLITE_OK;
    file_ = DescriptionLocks::mainFileOpenedBy([&] { code = sqlite3_open_v2(path.toUtf8().constData(), &db_, flags, nullptr); });
    if (code != SQLITE_OK) {
        // A failed open may or may not leave a handle. With one, errmsg holds the detail; without
        // one, only the code can be described. close_v2 accepts the null handle.
        const QString message = db_ ? QString::fromUtf8(sqlite3_errmsg(db_)) : QString::fromUtf8(sqlite3_errstr(code));
        sqlite3_close_v2(db_);
        db_ = nullptr;
        throw StoreError(code, message);
    }
    // Only primary result codes reach StoreError::code, e.g. SQLITE_BUSY and never one of its
    // extended forms.
    sqlite3_extended_result_codes(db_, 0);
    // A locked database is retried for up to 5000 ms before the call fails with SQLITE_BUSY.
    sqlite3_busy_timeout(db_, 5000);
}

SqliteConnection::~SqliteConnection()
{
    // Statements left unfinalized would keep close_v2 from releasing the connection.
    for (sqlite3_stmt* statement : std::as_const(cache_))
        sqlite3_finalize(statement);
    sqlite3_close_v2(db_);
}

void SqliteConnection::fail(int code, const QString& sql)
{
    throw StoreError(code, QString::fromUtf8(sqlite3_errmsg(db_)), sql);
}

void SqliteConnection::execute(const QString& sql)
{
    char* error = nullptr;
    // Runs each statement of the text in turn and stops at the first error, whose message SQLite
    // allocates and sqlite3_free releases.
    const int code = sqlite3_exec(db_, sql.toUtf8().constData(), nullptr, nullptr, &error);
    if (code != SQLITE_OK) {
        const QString message = error ? QString::fromUtf8(error) : QString::fromUtf8(sqlite3_errstr(code));
        sqlite3_free(error);
        throw StoreError(code, message, sql);
    }
}

sqlite3_stmt* SqliteConnection::prepared(const QString& sql)
{
    if (sqlite3_stmt* cached = cache_.value(sql)) {
        // Reset and cleared so that neither the previous run's position nor its arguments carry
        // over.
        sqlite3_reset(cached);
        sqlite3_clear_bindings(cached);
        return cached;
    }
    sqlite3_stmt* statement = nullptr;
    const QByteArray utf8 = sql.toUtf8();
    // A failed prepare throws before the insert, so the cache never holds a null statement.
    const int code = sqlite3_prepare_v3(db_, utf8.constData(), static_cast<int>(utf8.size()), SQLITE_PREPARE_PERSISTENT,
                                        &statement, nullptr);
    if (code != SQLITE_OK)
        fail(code, sql);
    cache_.insert(sql, statement);
    return statement;
}

void SqliteConnection::bind(sqlite3_stmt* statement, const QString& sql, const QList<SqlValue>& arguments)
{
    // Checked before any binding, e.g. two placeholders given three arguments throw SQLITE_RANGE.
    if (sqlite3_bind_parameter_count(statement) != arguments.size())
        throw StoreError(SQLITE_RANGE, QStringLiteral("wrong number of statement arguments"), sql);
    for (int i = 0; i < arguments.size(); ++i) {
        const SqlValue& value = arguments[i];
        int code = SQLITE_OK;
        if (std::holds_alternative<std::monostate>(value)) {
            // SQLite numbers parameters from 1.
            code = sqlite3_bind_null(statement, i + 1);
        } else if (const auto* integer = std::get_if<qint64>(&value)) {
            code = sqlite3_bind_int64(statement, i + 1, *integer);
        } else if (const auto* real = std::get_if<double>(&value)) {
            code = sqlite3_bind_double(statement, i + 1, *real);
        } else {
            const QByteArray utf8 = std::get<QString>(value).toUtf8();
            // SQLITE_TRANSIENT makes SQLite copy the bytes, which is needed because utf8 goes out
            // of scope at the end of this branch.
            code = sqlite3_bind_text64(statement, i + 1, utf8.constData(), static_cast<sqlite3_uint64>(utf8.size()),
                                       SQLITE_TRANSIENT, SQLITE_UTF8);
        }
        if (code != SQLITE_OK)
            fail(code, sql);
    }
}

int SqliteConnection::run(const QString& sql, const QList<SqlValue>& arguments)
{
    sqlite3_stmt* statement = prepared(sql);
    bind(statement, sql, arguments);
    int code;
    // Rows of a statement run for its effect are stepped past and dropped.
    while ((code = sqlite3_step(statement)) == SQLITE_ROW) {
    }
    // Reset before the check, so a failed statement does not stay mid-run in the cache.
    sqlite3_reset(statement);
    if (code != SQLITE_DONE)
        fail(code, sql);
    // Counts the last INSERT, UPDATE or DELETE completed on this connection, so any other
    // statement reports a count left from earlier.
    return sqlite3_changes(db_);
}

QList<SqlRow> SqliteConnection::fetch(const QString& sql, const QList<SqlValue>& arguments, const QString& table)
{
    sqlite3_stmt* statement = prepared(sql);
    bind(statement, sql, arguments);
    auto names = std::make_shared<QHash<QString, qsizetype>>();
    const int count = sqlite3_column_count(statement);
    // With duplicate result names, insert replaces the earlier entry, so the last column of a name
    // is the one read.
    for (int i = 0; i < count; ++i)
        names->insert(QString::fromUtf8(sqlite3_column_name(statement, i)), i);
    std::shared_ptr<const QHash<QString, qsizetype>> columns = std::move(names);

    QList<SqlRow> rows;
    int code;
    while ((code = sqlite3_step(statement)) == SQLITE_ROW) {
        QList<SqlValue> values;
        values.reserve(count);
        for (int i = 0; i < count; ++i) {
            // The type is taken per value, so one column can decode to different alternatives from
            // row to row.
            switch (sqlite3_column_type(statement, i)) {
            case SQLITE_INTEGER:
                values.append(static_cast<qint64>(sqlite3_column_int64(statement, i)));
                break;
            case SQLITE_FLOAT:
                values.append(sqlite3_column_double(statement, i));
                break;
            case SQLITE_NULL:
                values.append(std::monostate {});
                break;
            default: {
                // BLOB values fall here too. sqlite3_column_text is called before
                // sqlite3_column_bytes so that the byte count is that of the UTF-8 text.
                const auto* bytes = reinterpret_cast<const char*>(sqlite3_column_text(statement, i));
                values.append(QString::fromUtf8(bytes, sqlite3_column_bytes(statement, i)));
            }
            }
        }
        rows.append(SqlRow(columns, std::move(values), table));
    }
    sqlite3_reset(statement);
    if (code != SQLITE_DONE)
        fail(code, sql);
    return rows;
}

QStringList SqliteConnection::columnNames(const QString& table)
{
    QStringList names;
    // An unknown table yields no rows, so the list comes back empty rather than throwing.
    for (const SqlRow& row : fetch(QStringLiteral("SELECT name FROM pragma_table_info(?)"), { table }))
        names.append(row.text(QStringLiteral("name")));
    return names;
}
