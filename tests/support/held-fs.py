#!/usr/bin/python3
"""A passthrough filesystem that holds every call until the file RELEASE exists, as an archive on a
network disk that stopped answering does. Needs Debian's python3-fusepy and /dev/fuse.

    held-fs.py BACKING MOUNT RELEASE   (stays in the foreground; fusermount -u MOUNT ends it)"""
import os
import sys
import time

from fusepy import FUSE

sys.dont_write_bytecode = True  # nothing is left beside the sources
from passthrough_fs import Passthrough  # noqa: E402


class Held(Passthrough):
    def __init__(self, root, release):
        super().__init__(root)
        # Not `release`: that is the call that closes a file.
        self.release_file = release

    def before_call(self, op, path):
        # The mount itself is served: only the disk's answers stop.
        if op in ("init", "destroy"):
            return
        while not os.path.exists(self.release_file):
            time.sleep(0.01)


if __name__ == "__main__":
    backing, mount, release = sys.argv[1], sys.argv[2], sys.argv[3]
    FUSE(Held(os.path.realpath(backing), release), mount, foreground=True, nothreads=False, allow_other=False)
