#pragma once

#include <QByteArray>
#include <functional>
#include <optional>
#include <sys/types.h>

// SQLite locks its files with POSIX record locks, which belong to the process: closing any
// descriptor of the database, its log or its shared-memory file anywhere in the process drops
// all of them, and the next other process then takes itself for the last user and deletes the
// log this one still writes into. Installed before the first connection opens, SQLite's locks
// are taken instead on one private open file description per file, which only its own close
// releases. Other processes see the same locks as before and share the database as before.
namespace DescriptionLocks {

// Idempotent; the locks stay SQLite's own where the kernel lacks such locks.
void install();

// A file by its identity on its disk.
struct FileIdentity {
    dev_t device = 0;
    ino_t inode = 0;
    bool operator==(const FileIdentity&) const = default;
};

// Runs `open` (one sqlite3_open_v2) and returns the file SQLite opened as the connection's main
// file: it looks at the descriptor of each file it opens or takes back, and opening a connection
// opens no other file. None when that could not be seen.
std::optional<FileIdentity> mainFileOpenedBy(const std::function<void()>& open);

// Whether SQLite's locks live on private descriptions, so that this process may open and close
// other descriptors of a database file without dropping them.
bool locksOnDescriptions();

// A new descriptor (close-on-exec) of `file` from one SQLite has open; -1 when it has none.
int duplicate(FileIdentity file);

} // namespace DescriptionLocks
