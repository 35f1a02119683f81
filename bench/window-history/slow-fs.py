#!/usr/bin/python3
"""A passthrough filesystem that waits DELAY milliseconds before every call, as an archive on a
slow network or USB disk answers. Needs Debian's python3-fusepy and /dev/fuse.

    slow-fs.py BACKING MOUNT DELAY_MS   (stays in the foreground; fusermount -u MOUNT ends it)"""
import os
import sys
import time

from fusepy import FUSE

sys.dont_write_bytecode = True  # nothing is left beside the sources
sys.path.insert(0, os.path.join(os.path.dirname(os.path.realpath(__file__)), "..", "..", "tests", "support"))
from passthrough_fs import Passthrough  # noqa: E402


class Slow(Passthrough):
    def __init__(self, root, delay):
        super().__init__(root)
        self.delay = delay

    def before_call(self, op, path):
        time.sleep(self.delay)


if __name__ == "__main__":
    backing, mount, delay = sys.argv[1], sys.argv[2], float(sys.argv[3]) / 1000
    FUSE(Slow(os.path.realpath(backing), delay), mount, foreground=True, nothreads=False, allow_other=False)
