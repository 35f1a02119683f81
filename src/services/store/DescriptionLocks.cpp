// Why it is safe: this relies on what SQLite's unix layer (os_unix.c) does.
//  - It opens, closes and locks files only through its table of system calls, which
//    xSetSystemCall replaces; install() runs before the first connection opens a file, and the
//    table never changes afterwards.
//  - It keeps one lock state per file (inode) for the whole process and asks the kernel for a
//    lock only when that state changes, so one open file description per file, shared by every
//    connection of the process, holds exactly the locks a POSIX lock of the process would.
//  - It closes its last descriptor of a file only once no connection holds a lock there (a
//    descriptor closed while locks stand is kept aside until they are gone), so closing the
//    private description with that descriptor drops nothing anyone still relies on.
//  - Its locks are F_SETLK, F_SETLKW and F_GETLK on byte ranges, on the database and on the
//    -shm file alike; F_GETLK is read only for the lock type, which the description lock
//    reports as a record lock does (its owner pid is -1, and SQLite never reads it).
//  - Other processes' SQLite sees OFD and POSIX locks on the same range conflict both ways.
// The same table tells which files SQLite has open: each file it opens, or
// takes back from its own descriptors kept aside, it looks at with fstat through the table.
#include "DescriptionLocks.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <fcntl.h>
#include <algorithm>
#include <atomic>
#include <map>
#include <mutex>
#include <sqlite3.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

using OpenCall = int (*)(const char*, int, int);
using CloseCall = int (*)(int);
using FcntlCall = int (*)(int, int, ...);
using FstatCall = int (*)(int, struct stat*);

OpenCall sqliteOpen = nullptr;
CloseCall sqliteClose = nullptr;
FcntlCall sqliteFcntl = nullptr;
FstatCall sqliteFstat = nullptr;
std::atomic<bool> onDescriptions { false };

struct FileKey {
    dev_t device;
    ino_t inode;
    auto operator<=>(const FileKey&) const = default;
};

// One per file SQLite has open: how many of its descriptors name the file, and the private
// description its locks live on (opened at the first lock, closed with SQLite's last descriptor).
struct LockedFile {
    int users = 0;
    int description = -1;
    bool unavailable = false;
};

struct Descriptor {
    FileKey key;
};

struct Table {
    std::mutex mutex;
    std::map<int, Descriptor> descriptors;
    std::map<FileKey, LockedFile> files;
};

Table& table()
{
    static Table* instance = new Table; // outlives every connection, even those closed at exit
    return *instance;
}

int trackedOpen(const char* path, int flags, int mode)
{
    const int fd = sqliteOpen(path, flags, mode);
    struct stat st {};
    if (fd < 0 || ::fstat(fd, &st) != 0)
        return fd;
    Table& t = table();
    std::lock_guard lock(t.mutex);
    const FileKey key { st.st_dev, st.st_ino };
    t.descriptors[fd] = { key };
    ++t.files[key].users;
    return fd;
}

int trackedClose(int fd)
{
    int description = -1;
    {
        Table& t = table();
        std::lock_guard lock(t.mutex);
        if (const auto it = t.descriptors.find(fd); it != t.descriptors.end()) {
            if (const auto file = t.files.find(it->second.key); file != t.files.end() && --file->second.users <= 0) {
                // SQLite closes its last descriptor of a file only once it holds no lock there.
                description = file->second.description;
                t.files.erase(file);
            }
            t.descriptors.erase(it);
        }
    }
    const int result = sqliteClose(fd);
    if (description >= 0)
        sqliteClose(description);
    return result;
}

// The private description for SQLite's descriptor, or -1 to lock on the descriptor itself.
int descriptionFor(int fd)
{
    Table& t = table();
    std::lock_guard lock(t.mutex);
    const auto it = t.descriptors.find(fd);
    if (it == t.descriptors.end())
        return -1;
    LockedFile& file = t.files[it->second.key];
    if (file.description >= 0 || file.unavailable)
        return file.description;
    char path[64];
    std::snprintf(path, sizeof path, "/proc/self/fd/%d", fd);
    // Read and write where possible: a write lock needs a description open for writing.
    int description = ::open(path, O_RDWR | O_CLOEXEC);
    if (description < 0)
        description = ::open(path, O_RDONLY | O_CLOEXEC);
    struct stat st {};
    if (description >= 0 && (::fstat(description, &st) != 0 || FileKey { st.st_dev, st.st_ino } != it->second.key)) {
        ::close(description);
        description = -1;
    }
    file.description = description;
    file.unavailable = description < 0;
    return description;
}

int lockingFcntl(int fd, int command, ...)
{
    va_list arguments;
    va_start(arguments, command);
    void* argument = va_arg(arguments, void*);
    va_end(arguments);
    if (command != F_SETLK && command != F_SETLKW && command != F_GETLK)
        return sqliteFcntl(fd, command, argument);
    const int description = descriptionFor(fd);
    if (description < 0)
        return sqliteFcntl(fd, command, argument);
    auto* request = static_cast<struct flock*>(argument);
    struct flock lock = *request;
    lock.l_pid = 0;
    const int ofdCommand = command == F_SETLK ? F_OFD_SETLK : command == F_SETLKW ? F_OFD_SETLKW : F_OFD_GETLK;
    const int result = sqliteFcntl(description, ofdCommand, &lock);
    if (result == 0 && command == F_GETLK)
        *request = lock;
    return result;
}

// The files SQLite looked at on this thread while a connection opened.
thread_local std::vector<FileKey>* seenFiles = nullptr;

int trackedFstat(int fd, struct stat* st)
{
    const int result = sqliteFstat(fd, st);
    if (result == 0 && seenFiles)
        seenFiles->push_back({ st->st_dev, st->st_ino });
    return result;
}

bool kernelHasDescriptionLocks()
{
    const int fd = ::memfd_create("corvane-lock-probe", MFD_CLOEXEC);
    if (fd < 0)
        return false;
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    lock.l_len = 1;
    const bool works = ::fcntl(fd, F_OFD_SETLK, &lock) == 0;
    ::close(fd);
    return works;
}

} // namespace

namespace DescriptionLocks {

void install()
{
    static std::once_flag once;
    std::call_once(once, [] {
        if (sqlite3_initialize() != SQLITE_OK)
            return;
        sqlite3_vfs* vfs = sqlite3_vfs_find(nullptr);
        if (!vfs || vfs->iVersion < 3 || !vfs->xGetSystemCall || !vfs->xSetSystemCall)
            return;
        sqliteOpen = reinterpret_cast<OpenCall>(vfs->xGetSystemCall(vfs, "open"));
        sqliteClose = reinterpret_cast<CloseCall>(vfs->xGetSystemCall(vfs, "close"));
        sqliteFcntl = reinterpret_cast<FcntlCall>(vfs->xGetSystemCall(vfs, "fcntl"));
        sqliteFstat = reinterpret_cast<FstatCall>(vfs->xGetSystemCall(vfs, "fstat"));
        if (!sqliteOpen || !sqliteClose || !sqliteFcntl || !sqliteFstat)
            return;
        vfs->xSetSystemCall(vfs, "open", reinterpret_cast<sqlite3_syscall_ptr>(&trackedOpen));
        vfs->xSetSystemCall(vfs, "close", reinterpret_cast<sqlite3_syscall_ptr>(&trackedClose));
        vfs->xSetSystemCall(vfs, "fstat", reinterpret_cast<sqlite3_syscall_ptr>(&trackedFstat));
        if (kernelHasDescriptionLocks())
            onDescriptions = vfs->xSetSystemCall(vfs, "fcntl", reinterpret_cast<sqlite3_syscall_ptr>(&lockingFcntl)) == SQLITE_OK;
    });
}

std::optional<FileIdentity> mainFileOpenedBy(const std::function<void()>& open)
{
    std::vector<FileKey> seen;
    seenFiles = sqliteFstat ? &seen : nullptr;
    try {
        open();
    } catch (...) {
        seenFiles = nullptr;
        throw;
    }
    seenFiles = nullptr;
    if (seen.empty() || std::any_of(seen.begin(), seen.end(), [&](const FileKey& key) { return key != seen.front(); }))
        return std::nullopt;
    return FileIdentity { seen.front().device, seen.front().inode };
}

bool locksOnDescriptions()
{
    return onDescriptions;
}

int duplicate(FileIdentity file)
{
    const FileKey key { file.device, file.inode };
    Table& t = table();
    std::lock_guard lock(t.mutex);
    for (const auto& [fd, descriptor] : t.descriptors) {
        if (descriptor.key == key)
            return ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    }
    return -1;
}

} // namespace DescriptionLocks
