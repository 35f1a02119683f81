#!/usr/bin/python3
"""A passthrough filesystem that waits DELAY milliseconds before every call, as an archive on a
slow network or USB disk answers. Needs Debian's python3-fusepy and /dev/fuse.

    slow-fs.py BACKING MOUNT DELAY_MS   (stays in the foreground; fusermount -u MOUNT ends it)"""
import errno
import os
import sys
import time

from fusepy import FUSE, FuseOSError, Operations


class Slow(Operations):
    def __init__(self, root, delay):
        self.root = root
        self.delay = delay

    def __call__(self, op, path, *args):
        time.sleep(self.delay)
        if not hasattr(self, op):
            raise FuseOSError(errno.EFAULT)
        try:
            return getattr(self, op)(self.root + path, *args)
        except OSError as error:
            raise FuseOSError(error.errno)

    def access(self, path, mode):
        if not os.access(path, mode):
            raise FuseOSError(errno.EACCES)

    def getattr(self, path, fh=None):
        st = os.lstat(path)
        return {key: getattr(st, key) for key in ("st_atime", "st_ctime", "st_gid", "st_mode", "st_mtime", "st_nlink",
                                                   "st_size", "st_uid", "st_blocks")}

    def readdir(self, path, fh):
        return [".", ".."] + os.listdir(path)

    def statfs(self, path):
        st = os.statvfs(path)
        return {key: getattr(st, key) for key in ("f_bavail", "f_bfree", "f_blocks", "f_bsize", "f_favail", "f_ffree",
                                                   "f_files", "f_flag", "f_frsize", "f_namemax")}

    chmod = os.chmod
    mkdir = os.mkdir
    rmdir = os.rmdir
    unlink = os.unlink
    readlink = os.readlink

    def chown(self, path, uid, gid):
        os.chown(path, uid, gid)

    def create(self, path, mode, fi=None):
        return os.open(path, os.O_WRONLY | os.O_CREAT | os.O_EXCL, mode)

    def open(self, path, flags):
        return os.open(path, flags)

    def read(self, path, size, offset, fh):
        return os.pread(fh, size, offset)

    def write(self, path, data, offset, fh):
        return os.pwrite(fh, data, offset)

    def truncate(self, path, length, fh=None):
        os.truncate(path, length)

    def flush(self, path, fh):
        return 0

    def fsync(self, path, datasync, fh):
        os.fsync(fh)

    def release(self, path, fh):
        os.close(fh)

    def rename(self, old, new):
        os.rename(old, self.root + new)

    def utimens(self, path, times=None):
        os.utime(path, times)


if __name__ == "__main__":
    backing, mount, delay = sys.argv[1], sys.argv[2], float(sys.argv[3]) / 1000
    FUSE(Slow(os.path.realpath(backing), delay), mount, foreground=True, nothreads=False, allow_other=False)
