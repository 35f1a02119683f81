#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>
#include <functional>
#include <stop_token>

// A walk of a folder tree that suits card contents: it never follows symbolic links, hands over
// only regular files, skips names starting with "." (and does not enter such folders), and goes
// on past entries it cannot read. The order is the directory's own.
namespace TreeWalk {

struct Entry {
    QString path;
    QString name;
    qint64 size = 0;
    qint64 allocatedSize = 0;
    // The path's own bytes when a name on it is not valid UTF-8 (its text then holds U+FFFD
    // and opens nothing); empty otherwise.
    QByteArray undecodablePath;
};

// An entry the walk passed over although its name did not ask for it. A vanished one was
// listed and then gone when looked at (removed or renamed meanwhile, as an import does with its
// partial files).
struct Skipped {
    enum class Reason { tooDeep, unreadable, notRegular, vanished };
    QString path;
    Reason reason = Reason::notRegular;
    int error = 0; // errno of an unreadable or vanished entry
};

struct Options {
    // Checked at every entry, folders and passed-over entries included.
    std::stop_token stop {};
    std::function<void(const Skipped&)> skipped {};
};

// Calls visit for every regular file; visit returns false to stop the walk.
// Returns false when the root folder cannot be opened.
bool regularFiles(const QString& root, const std::function<bool(const Entry&)>& visit, const Options& options = {});

// Writes a log line for each passed-over entry, under the given logger label.
std::function<void(const Skipped&)> loggingSkips(const QString& label);

// Folders nested deeper than this are not entered: each open level holds a descriptor.
constexpr int maximumDepth = 128;

} // namespace TreeWalk
