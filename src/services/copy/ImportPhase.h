#pragma once

#include <QString>

// The step a copy engine is in, with the name it concerns.
struct ImportPhase {
    enum class Kind { awaitingInput, scanning, copying, verifying, awaitingDuplicateElsewhere, completed, failed, idle, listening };

    Kind kind = Kind::idle;
    // The volume name (awaitingInput, scanning, awaitingDuplicateElsewhere, completed), the file
    // name (copying, verifying) or the error message (failed); empty otherwise.
    QString text;
    // The file name of awaitingDuplicateElsewhere; empty otherwise.
    QString fileName;

    static ImportPhase awaitingInput(const QString& volumeName) { return { Kind::awaitingInput, volumeName, {} }; }
    static ImportPhase scanning(const QString& volumeName) { return { Kind::scanning, volumeName, {} }; }
    static ImportPhase copying(const QString& file) { return { Kind::copying, file, {} }; }
    static ImportPhase verifying(const QString& file) { return { Kind::verifying, file, {} }; }
    static ImportPhase awaitingDuplicateElsewhere(const QString& volumeName, const QString& file)
    {
        return { Kind::awaitingDuplicateElsewhere, volumeName, file };
    }
    static ImportPhase completed(const QString& volumeName) { return { Kind::completed, volumeName, {} }; }
    static ImportPhase failed(const QString& message) { return { Kind::failed, message, {} }; }
    static ImportPhase idle() { return { Kind::idle, {}, {} }; }
    static ImportPhase listening() { return { Kind::listening, {}, {} }; }

    bool operator==(const ImportPhase&) const = default;
};
