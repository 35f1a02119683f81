#pragma once

#include <QString>
#include <exception>
#include <string>

// Base of the program's own error types: a user message (stored with failed records, so
// its wording is data) and a debug text for log lines.
class DescribedError : public std::exception {
public:
    virtual QString errorDescription() const = 0;
    virtual QString debugDescription() const = 0;
    const char* what() const noexcept override { return what_.c_str(); }

    // The user message of any error: our own, a standard exception's text, or a fixed fallback.
    // Errors that crossed a thread pool wrapped in QUnhandledException are unwrapped.
    static QString userMessage(const std::exception_ptr& error);
    // The debug text of any error, for log lines.
    static QString debugText(const std::exception_ptr& error);
    // The innermost error of one wrapped by QtConcurrent.
    static std::exception_ptr unwrapped(const std::exception_ptr& error);

protected:
    // Derived constructors call this once their fields are set, so what() stays valid.
    void rememberWhat() { what_ = errorDescription().toStdString(); }

private:
    std::string what_;
};
