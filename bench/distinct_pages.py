#!/usr/bin/env python3
"""Resident memory of a set of processes, each physical page counted once.

Usage: distinct_pages.py PID...
Prints "KIB PAGES": the distinct resident pages of all the given processes together (from
/proc/PID/pagemap, whose page frame numbers only root can read) and their size in KiB. A page that
several of the processes map (a shared library, memory shared with a helper) counts once; pages
other programs on the machine share with them do not change the figure. Exit status 2 when the
page frame numbers cannot be read."""
import os
import struct
import sys

PRESENT = 1 << 63
PFN_MASK = (1 << 55) - 1
PAGE = os.sysconf("SC_PAGE_SIZE")


def mappings_with_resident_pages(pid):
    """(start, end) of each mapping of `pid` that has resident pages (from smaps: most of a web
    engine's address space is reserved and never touched)."""
    ranges = []
    start = end = None
    with open(f"/proc/{pid}/smaps") as smaps:
        for line in smaps:
            first = line.split(None, 1)[0]
            if "-" in first and not first.endswith(":"):
                low, high = first.split("-")
                start, end = int(low, 16), int(high, 16)
            elif first == "Rss:" and int(line.split()[1]) > 0:
                ranges.append((start, end))
    return ranges


def frames(pid):
    found = set()
    with open(f"/proc/{pid}/pagemap", "rb") as pagemap:
        for start, end in mappings_with_resident_pages(pid):
            pagemap.seek(start // PAGE * 8)
            data = pagemap.read((end - start) // PAGE * 8)
            for entry in struct.unpack(f"{len(data) // 8}Q", data):
                if entry & PRESENT:
                    found.add(entry & PFN_MASK)
    return found


def main():
    everything = set()
    for pid in sys.argv[1:]:
        try:
            everything |= frames(pid)
        except (FileNotFoundError, ProcessLookupError):
            continue  # ended meanwhile
    if everything and everything <= {0}:
        print("page frame numbers are hidden (they need root)", file=sys.stderr)
        return 2
    print(len(everything) * PAGE // 1024, len(everything))
    return 0


if __name__ == "__main__":
    sys.exit(main())
