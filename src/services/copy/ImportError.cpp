/*
 * Builds the errors that end a whole import. Each named constructor sets the kind and only the
 * fields that kind's text reads, then calls rememberWhat so that what() carries the finished user
 * message. errorDescription and debugDescription switch on the same kind to word those fields,
 * once for the user and once for log lines. isOutOfSpace recognises a full disk from either the
 * program's SystemError or a standard system_error, and its exception_ptr form first strips the
 * wrapping an error gets when it crosses a thread pool.
 */
#include "ImportError.h"

#include "SystemError.h"
#include "utilities/ByteCount.h"

#include <cerrno>
#include <system_error>

ImportError ImportError::volumeNotMounted(const QString& volumeName)
{
    ImportError error(Kind::volumeNotMounted);
    error.name_ = volumeName;
    // Must come after the fields are set, because rememberWhat calls errorDescription; called
    // earlier, what() would keep a message with an empty name.
    error.rememberWhat();
    return error;
}

ImportError ImportError::destinationUnreachable(const QString& path)
{
    ImportError error(Kind::destinationUnreachable);
    error.name_ = path;
    error.rememberWhat();
    return error;
}

ImportError ImportError::destinationNotWritable(const QString& path)
{
    ImportError error(Kind::destinationNotWritable);
    error.name_ = path;
    error.rememberWhat();
    return error;
}

ImportError ImportError::destinationDiskChanged(const QString& path)
{
    ImportError error(Kind::destinationDiskChanged);
    error.name_ = path;
    error.rememberWhat();
    return error;
}

ImportError ImportError::destinationFull(qint64 availableBytes)
{
    ImportError error(Kind::destinationFull);
    // The count is worded into the user message as given, so the caller passes 0 when the free
    // space cannot be read.
    error.bytes_ = availableBytes;
    error.rememberWhat();
    return error;
}

ImportError ImportError::deviceIgnored(const QString& volumeName)
{
    ImportError error(Kind::deviceIgnored);
    error.name_ = volumeName;
    error.rememberWhat();
    return error;
}

ImportError ImportError::deviceNotAllowed(const QString& volumeName, const QString& projectName)
{
    ImportError error(Kind::deviceNotAllowed);
    error.name_ = volumeName;
    error.project_ = projectName;
    error.rememberWhat();
    return error;
}

ImportError ImportError::projectBusy(const QString& projectName, qint64 holderPid, bool holderEnded)
{
    ImportError error(Kind::projectBusy);
    error.project_ = projectName;
    error.holderPid_ = holderPid;
    // The ended flag is kept only with a known process: projectBusy("P", 0, true) stores false, so
    // the message falls back to the plain "another import is writing" text without a process id.
    error.holderEnded_ = holderPid > 0 && holderEnded;
    error.rememberWhat();
    return error;
}

ImportError ImportError::projectLockFailed(const QString& projectName, const QString& reason)
{
    ImportError error(Kind::projectLockFailed);
    error.project_ = projectName;
    // The system's reason reuses name_, so debugDescription prints it as the second argument after
    // the project.
    error.name_ = reason;
    error.rememberWhat();
    return error;
}

QString ImportError::errorDescription() const
{
    // Each Kind has its own case here and in debugDescription, so a new kind needs a line in both
    // switches or its messages come back empty.
    switch (kind_) {
    case Kind::volumeNotMounted:
        return QStringLiteral("The volume ") + name_ + QStringLiteral(" is no longer connected.");
    case Kind::destinationUnreachable:
        return QStringLiteral("The destination folder can't be reached: ") + name_;
    case Kind::destinationNotWritable:
        return QStringLiteral("No permission to write in ") + name_;
    case Kind::destinationDiskChanged:
        return QStringLiteral("The destination folder is on another disk than the one the project archived to: ") + name_
            + QStringLiteral(". Mount that disk there, or choose the folder again in the project to archive on this disk.");
    case Kind::destinationFull:
        return QStringLiteral("The destination ran out of space during the import: ") + formattedByteCount(bytes_)
            + QStringLiteral(" left.");
    case Kind::deviceIgnored:
        return name_ + QStringLiteral(" is in the list of devices to ignore.");
    case Kind::deviceNotAllowed:
        return name_ + QStringLiteral(" is not among the devices allowed by the project ") + project_ + u'.';
    case Kind::projectBusy:
        // An ended process holds the project only while a disk holds one of its threads (the
        // window closed on a hung archive): killing it would not free it either.
        if (holderEnded_)
            return QStringLiteral("An earlier Corvane import into the project \"") + project_
                + QStringLiteral("\" has ended, but its process (process id %1) still waits for a disk that does not answer, "
                                 "and holds the project until that disk answers. Try again then.")
                      .arg(holderPid_);
        // The process id is shown only when positive: a holder 4312 adds " (process id 4312)", an
        // unknown holder (0) adds nothing.
        return QStringLiteral("Another Corvane import is writing into the project \"") + project_ + u'"'
            + (holderPid_ > 0 ? QStringLiteral(" (process id %1)").arg(holderPid_) : QString())
            + QStringLiteral(". Try again when it has finished.");
    case Kind::projectLockFailed:
        return QStringLiteral("The project \"") + project_ + QStringLiteral("\" could not be reserved for this import: ") + name_;
    }
    // Reached only for a kind value outside the enum, giving an empty message.
    return {};
}

QString ImportError::debugDescription() const
{
    switch (kind_) {
    case Kind::volumeNotMounted:
        return QStringLiteral("volumeNotMounted(\"%1\")").arg(name_);
    case Kind::destinationUnreachable:
        return QStringLiteral("destinationUnreachable(\"%1\")").arg(name_);
    case Kind::destinationNotWritable:
        return QStringLiteral("destinationNotWritable(\"%1\")").arg(name_);
    case Kind::destinationDiskChanged:
        return QStringLiteral("destinationDiskChanged(\"%1\")").arg(name_);
    case Kind::destinationFull:
        // Unlike the user text, the log line keeps the raw byte count rather than the worded size.
        return QStringLiteral("destinationFull(%1)").arg(bytes_);
    case Kind::deviceIgnored:
        return QStringLiteral("deviceIgnored(\"%1\")").arg(name_);
    case Kind::deviceNotAllowed:
        return QStringLiteral("deviceNotAllowed(\"%1\", \"%2\")").arg(name_, project_);
    case Kind::projectBusy:
        return QStringLiteral("projectBusy(\"%1\", %2, %3)").arg(project_).arg(holderPid_).arg(holderEnded_);
    case Kind::projectLockFailed:
        return QStringLiteral("projectLockFailed(\"%1\", \"%2\")").arg(project_, name_);
    }
    return {};
}

bool ImportError::isOutOfSpace(const std::exception& error)
{
    // The program's own SystemError is checked before the standard type, and only its code
    // decides.
    if (const auto* system = dynamic_cast<const SystemError*>(&error))
        return system->code() == ENOSPC;
    if (const auto* standard = dynamic_cast<const std::system_error*>(&error)) {
        const std::error_code& code = standard->code();
        // A code of another category can carry the same number with another meaning, so only the
        // generic and system categories count as a full disk.
        const bool posix = code.category() == std::generic_category() || code.category() == std::system_category();
        return posix && code.value() == ENOSPC;
    }
    return false;
}

bool ImportError::isOutOfSpace(const std::exception_ptr& error)
{
    // Removes the QUnhandledException layers added by a thread pool; an empty pointer means no
    // error and so no full disk.
    const std::exception_ptr inner = DescribedError::unwrapped(error);
    if (!inner)
        return false;
    try {
        // Rethrowing is the only way to reach the stored exception's type; anything not derived
        // from std::exception counts as not a full disk.
        std::rethrow_exception(inner);
    } catch (const std::exception& standard) {
        return isOutOfSpace(standard);
    } catch (...) {
        return false;
    }
}
