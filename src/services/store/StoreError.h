#pragma once

#include <QString>
#include <exception>
#include <string>

// A failure of the store. Its description is what callers show after their own context:
// "SQLite error <code>: <message> - while executing `<sql>`" (statement arguments never appear).
class StoreError : public std::exception {
public:
    StoreError(int code, QString message, QString sql = {});
    // A failure that did not come from SQLite (a folder that cannot be made, an unreadable row).
    static StoreError other(const QString& description);

    int code() const { return code_; }
    const QString& description() const { return description_; }
    // SQLite's message alone.
    const QString& failureReason() const { return message_; }
    const char* what() const noexcept override { return what_.c_str(); }

private:
    StoreError() = default;
    int code_ = 0;
    QString message_;
    QString description_;
    std::string what_;
};
