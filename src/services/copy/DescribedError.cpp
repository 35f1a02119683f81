/*
 * Turns any captured exception into text for the user or for the log. unwrapped peels off up to
 * four layers of QUnhandledException to reach what was thrown inside. DescribedError then supplies
 * its own descriptions, another std::exception its what(), and anything else a fixed fallback.
 */
#include "DescribedError.h"

#include <QUnhandledException>

std::exception_ptr DescribedError::unwrapped(const std::exception_ptr& error)
{
    std::exception_ptr current = error;
    // A wrapper holding nothing is returned as it stands; after four layers, what remains is
    // returned without being opened.
    for (int depth = 0; current && depth < 4; ++depth) {
        try {
            std::rethrow_exception(current);
        } catch (const QUnhandledException& wrapper) {
            if (!wrapper.exception())
                return current;
            current = wrapper.exception();
        } catch (...) {
            return current;
        }
    }
    return current;
}

QString DescribedError::userMessage(const std::exception_ptr& error)
{
    const std::exception_ptr inner = unwrapped(error);
    if (!inner)
        return QStringLiteral("Unknown error.");
    try {
        std::rethrow_exception(inner);
    } catch (const DescribedError& described) {
        return described.errorDescription();
    } catch (const std::exception& other) {
        return QString::fromUtf8(other.what());
    } catch (...) {
        return QStringLiteral("Unknown error.");
    }
}

QString DescribedError::debugText(const std::exception_ptr& error)
{
    const std::exception_ptr inner = unwrapped(error);
    if (!inner)
        return QStringLiteral("unknown");
    try {
        std::rethrow_exception(inner);
    } catch (const DescribedError& described) {
        return described.debugDescription();
    } catch (const std::exception& other) {
        return QString::fromUtf8(other.what());
    } catch (...) {
        return QStringLiteral("unknown");
    }
}
