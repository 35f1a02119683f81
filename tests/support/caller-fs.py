#!/usr/bin/python3
"""A passthrough filesystem that writes, for every call, the id of the calling thread, the call
and the path to LOG (one line each: "<tid> <call> <path>"), so that a test can tell which thread
of a process touched the folder. Needs Debian's python3-fusepy and /dev/fuse. Every look-up
reaches it (no attribute or entry caching).

    caller-fs.py BACKING MOUNT LOG   (stays in the foreground; fusermount -u MOUNT ends it)"""
import os
import sys
import threading

from fusepy import FUSE, fuse_get_context

sys.dont_write_bytecode = True  # nothing is left beside the sources
from passthrough_fs import Passthrough  # noqa: E402


class Recording(Passthrough):
    def __init__(self, root, log):
        super().__init__(root)
        self.log = log
        self.guard = threading.Lock()

    def before_call(self, op, path):
        # On Linux the "pid" of a request is the id of the thread that made it.
        tid = fuse_get_context()[2]
        with self.guard, open(self.log, "a") as log:
            log.write(f"{tid} {op} {path}\n")


if __name__ == "__main__":
    backing, mount, log = sys.argv[1], sys.argv[2], sys.argv[3]
    FUSE(Recording(os.path.realpath(backing), log), mount, foreground=True, nothreads=False, allow_other=False,
         attr_timeout=0, entry_timeout=0, negative_timeout=0, use_ino=True)
