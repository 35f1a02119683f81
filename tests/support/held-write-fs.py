#!/usr/bin/python3
"""A passthrough filesystem that holds every write into a file named NAME until the file RELEASE
exists, as a slow backup disk keeps one copy in flight; the file RELEASE.holding tells that a
write is held. Every other call is served. Needs Debian's python3-fusepy and /dev/fuse.

    held-write-fs.py BACKING MOUNT RELEASE NAME   (stays in the foreground; fusermount -u MOUNT ends it)"""
import os
import sys
import time

from fusepy import FUSE

sys.dont_write_bytecode = True  # nothing is left beside the sources
from passthrough_fs import Passthrough  # noqa: E402


class HeldWrite(Passthrough):
    def __init__(self, root, release, name):
        super().__init__(root)
        # Not `release`: that is the call that closes a file.
        self.release_file = release
        self.name = name

    def before_call(self, op, path):
        if op != "write" or os.path.basename(path) != self.name or os.path.exists(self.release_file):
            return
        with open(self.release_file + ".holding", "w"):
            pass
        while not os.path.exists(self.release_file):
            time.sleep(0.01)


if __name__ == "__main__":
    backing, mount, release, name = sys.argv[1], sys.argv[2], sys.argv[3], sys.argv[4]
    FUSE(HeldWrite(os.path.realpath(backing), release, name), mount, foreground=True, nothreads=False, allow_other=False)
