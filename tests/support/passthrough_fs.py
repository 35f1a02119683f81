# Adapted from the loopback example of fusepy, under its licence:
#
# Copyright (c) 2008 Giorgos Verigakis <verigak@gmail.com>
# Copyright (c) 2012 Terence Honles <terence@honles.com>
# Copyright (c) 2026 Corvane maintainers
#
# Permission to use, copy, modify, and distribute this software for any
# purpose with or without fee is hereby granted, provided that the above
# copyright notice and this permission notice appear in all copies.
#
# THE SOFTWARE IS PROVIDED "AS IS" AND THE AUTHOR DISCLAIMS ALL WARRANTIES
# WITH REGARD TO THIS SOFTWARE INCLUDING ALL IMPLIED WARRANTIES OF
# MERCHANTABILITY AND FITNESS. IN NO EVENT SHALL THE AUTHOR BE LIABLE FOR
# ANY SPECIAL, DIRECT, INDIRECT, OR CONSEQUENTIAL DAMAGES OR ANY DAMAGES
# WHATSOEVER RESULTING FROM LOSS OF USE, DATA OR PROFITS, WHETHER IN AN
# ACTION OF CONTRACT, NEGLIGENCE OR OTHER TORTIOUS ACTION, ARISING OUT OF
# OR IN CONNECTION WITH THE USE OR PERFORMANCE OF THIS SOFTWARE.

"""A FUSE filesystem that passes every call through to a backing folder, for the scripts that
stand in for an archive disk (caller-fs.py here, bench/window-history/slow-fs.py). A subclass
overrides before_call() to see each call before it is served. Needs Debian's python3-fusepy."""
import errno
import os

from fusepy import FuseOSError, Operations


class Passthrough(Operations):
    def __init__(self, root):
        self.root = root

    def before_call(self, op, path):
        pass

    def __call__(self, op, path, *args):
        self.before_call(op, path)
        if not hasattr(self, op):
            raise FuseOSError(errno.ENOSYS)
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
                                                   "st_size", "st_uid", "st_blocks", "st_ino")}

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
        # Read and write: a copy is read back through the descriptor it was written with.
        return os.open(path, os.O_RDWR | os.O_CREAT | os.O_EXCL, mode)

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

    # A rename that must not replace a name falls back to a link where the filesystem refuses
    # the flag, as this one does.
    def link(self, target, source):
        os.link(self.root + source, target)

    def utimens(self, path, times=None):
        os.utime(path, times)
