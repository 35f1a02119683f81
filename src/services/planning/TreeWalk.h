#pragma once

#include <QString>
#include <QtGlobal>
#include <functional>

// A walk of a folder tree that suits card contents: it never follows symbolic links, hands over
// only regular files, skips names starting with "." (and does not enter such folders), and goes
// on past entries it cannot read. The order is the directory's own.
namespace TreeWalk {

struct Entry {
    QString path;
    QString name;
    qint64 size = 0;
    qint64 allocatedSize = 0;
};

// Calls visit for every regular file; visit returns false to stop the walk.
// Returns false when the root folder cannot be opened.
bool regularFiles(const QString& root, const std::function<bool(const Entry&)>& visit);

// Folders nested deeper than this are not entered: each open level holds a descriptor.
constexpr int maximumDepth = 128;

} // namespace TreeWalk
