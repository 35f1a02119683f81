#!/usr/bin/python3
"""A passthrough filesystem that holds every call until the file RELEASE exists, as an archive on a
network disk that stopped answering does. Given AFTER, it first serves the creation of AFTER
partial files (names ending in ".corvane-partial") and everything else, and stops answering at the
next one: a disk that hangs in the middle of a run; the file RELEASE.holding then tells that a call
is held. Needs Debian's python3-fusepy and /dev/fuse.

    held-fs.py BACKING MOUNT RELEASE [AFTER]   (stays in the foreground; fusermount -u MOUNT ends it)"""
import os
import sys
import threading
import time

from fusepy import FUSE

sys.dont_write_bytecode = True  # nothing is left beside the sources
from passthrough_fs import Passthrough  # noqa: E402


class Held(Passthrough):
    def __init__(self, root, release, after):
        super().__init__(root)
        # Not `release`: that is the call that closes a file.
        self.release_file = release
        self.left = after
        self.counting = threading.Lock()

    def answering(self, op, path):
        with self.counting:
            if self.left is None:
                return False
            if op == "create" and path.endswith(".corvane-partial"):
                if self.left == 0:
                    self.left = None
                    with open(self.release_file + ".holding", "w"):
                        pass
                    return False
                self.left -= 1
            return True

    def before_call(self, op, path):
        # The mount itself is served: only the disk's answers stop.
        if op in ("init", "destroy") or self.answering(op, path):
            return
        while not os.path.exists(self.release_file):
            time.sleep(0.01)


if __name__ == "__main__":
    backing, mount, release = sys.argv[1], sys.argv[2], sys.argv[3]
    after = int(sys.argv[4]) if len(sys.argv) > 4 else None
    FUSE(Held(os.path.realpath(backing), release, after), mount, foreground=True, nothreads=False, allow_other=False)
