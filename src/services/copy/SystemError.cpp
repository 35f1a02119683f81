/*
 * Describes a failed system call from its errno, an action and a path; the named factories add an
 * explanation that replaces the kernel's text. Every construction ends with rememberWhat once the
 * fields are final, so the factories that set explanation_ afterwards call it a second time.
 */
#include "SystemError.h"

#include <cerrno>
#include <cstring>

namespace {

// strerrordesc_np is English whatever the locale: the message is stored as data.
QString describe(int code)
{
    const char* text = ::strerrordesc_np(code);
    // A code the C library has no text for reads "Error " followed by its number.
    return text ? QString::fromUtf8(text) : QStringLiteral("Error %1").arg(code);
}

QString codeName(int code)
{
    // The symbolic name, or the bare number when the library knows none.
    const char* name = ::strerrorname_np(code);
    return name ? QString::fromUtf8(name) : QString::number(code);
}

} // namespace

SystemError::SystemError(int code, QString action, QString path)
    : code_(code), action_(std::move(action)), path_(std::move(path))
{
    rememberWhat();
}

SystemError SystemError::fromErrno(const QString& action, const QString& path)
{
    // errno is read here, so this must be called straight after the failing call, before anything
    // else can change it.
    return SystemError(errno, action, path);
}

SystemError SystemError::linkInsteadOfFolder(const QString& path)
{
    SystemError error(ELOOP, QStringLiteral("Couldn't open the folder"), path);
    error.explanation_ = QStringLiteral("it is a link, not a folder");
    error.rememberWhat();
    return error;
}

SystemError SystemError::identityNotKept(const QString& path)
{
    SystemError error(ENOTSUP, QStringLiteral("Couldn't write"), path);
    error.explanation_ = QStringLiteral("the disk gives its files a new identity at every look, so no copy there can be verified");
    error.rememberWhat();
    return error;
}

SystemError SystemError::noFreeName(const QString& path)
{
    SystemError error(EEXIST, QStringLiteral("Couldn't write"), path);
    error.explanation_ = QStringLiteral("no free name was found for it");
    error.rememberWhat();
    return error;
}

QString SystemError::errorDescription() const
{
    // E.g. "Couldn't open the folder /a/b: it is a link, not a folder."
    return action_ + u' ' + path_ + QStringLiteral(": ") + (explanation_.isEmpty() ? describe(code_) : explanation_) + u'.';
}

QString SystemError::debugDescription() const
{
    // An explanation says what the code alone would not: it is shown wherever the error is.
    if (!explanation_.isEmpty())
        return QStringLiteral("SystemError(%1, \"%2\", \"%3\", \"%4\")").arg(codeName(code_), action_, path_, explanation_);
    return QStringLiteral("SystemError(%1, \"%2\", \"%3\")").arg(codeName(code_), action_, path_);
}
