#!/usr/bin/python3
"""A passthrough filesystem whose inode numbers are its own, as on many user-space and network
disks: libfuse numbers every name it is asked about, so the new name of a hard link gets a number
of its own. Like every filesystem served by libfuse 2 it refuses the flags of renameat2 (EINVAL).
With --renumber, every look at a file gives it a new number, as some network disks do. With
--link-taken, another writer's file takes the new name of every link the moment after it is
made. With --first-link-taken, another writer's file takes the new name of the first link the
moment before it is made, so that the link meets it. With --no-links, it makes no hard link
(EPERM), as many network disks. Needs Debian's python3-fusepy and /dev/fuse. Every look-up
reaches it (no caching).

    own-numbers-fs.py [--renumber | --link-taken | --first-link-taken | --no-links] BACKING MOUNT
    (stays in the foreground; fusermount -u MOUNT ends it)"""
import errno
import itertools
import os
import sys

from fusepy import FUSE, FuseOSError

sys.dont_write_bytecode = True  # nothing is left beside the sources
from passthrough_fs import Passthrough  # noqa: E402

OPTIONS = ("--renumber", "--link-taken", "--first-link-taken", "--no-links")


def take(path):
    other = path + ".other"
    with open(other, "wb") as file:
        file.write(b"another writer's file")
    os.rename(other, path)


class OwnNumbers(Passthrough):
    def __init__(self, root, link_taken, first_link_taken, renumber, no_links=False):
        super().__init__(root)
        self.no_links = no_links
        self.link_taken = link_taken
        self.first_link_taken = first_link_taken
        self.numbers = itertools.count(1000) if renumber else None

    def getattr(self, path, fh=None):
        st = super().getattr(path, fh)
        if self.numbers is not None:
            st["st_ino"] = next(self.numbers)
        return st

    def link(self, target, source):
        if self.no_links:
            raise FuseOSError(errno.EPERM)
        if self.first_link_taken:
            self.first_link_taken = False
            take(target)
        super().link(target, source)
        if self.link_taken:
            take(target)


if __name__ == "__main__":
    arguments = sys.argv[1:]
    backing, mount = [argument for argument in arguments if argument not in OPTIONS]
    FUSE(OwnNumbers(os.path.realpath(backing), "--link-taken" in arguments, "--first-link-taken" in arguments,
                    "--renumber" in arguments, "--no-links" in arguments), mount,
         foreground=True, nothreads=False, allow_other=False, attr_timeout=0, entry_timeout=0, negative_timeout=0,
         use_ino="--renumber" in arguments)
