#!/usr/bin/env python3
"""Makes the full-scan benchmark's trees, the same bytes for the same seed.

Usage: make_trees.py DIR [--files N]

  DIR/a  like a system disk: N files (100,000) in about N/10 folders, 5% of
         them MZ executables of 4 KiB to 4 MiB (sizes spread evenly on a log
         scale, as executables are), 3% empty (caches, lock files), the rest
         non-MZ files of 1 to 64 KiB, and four non-MZ disk images of 256 MiB
         to 1 GiB (sparse: holes read as zeros, but every byte is there to be
         read)
  DIR/a2 twice as many files as a, all small (for memory against file count):
         5% MZ executables of 4 KiB, the rest non-MZ files of 1 to 64 bytes
  DIR/c  large executables: 16 MZ files of 256 MiB, 4 GiB in all (sparse
         past their first MiB)

A tree already made with the same seed and file count is left as it is.
"""

import argparse
import math
import os
import random
import sys

SEED = 19
EMPTY_PERCENT = 3  # of tree a's files
KIB = 1 << 10
MIB = 1 << 20

# One pseudo-random block that every file takes its bytes from, at an
# offset of its own: generating gigabytes stays quick, and no two files are
# alike (which a cache or deduplication could exploit).
BLOCK = random.Random(SEED).randbytes(8 * MIB)


def content(rng, size, mz):
    out = bytearray()
    head = b"MZ" if mz else bytes([rng.randrange(0, 256) if i else rng.choice(b"\x00\x7fPK%{<") for i in range(2)])
    if not mz and head == b"MZ":
        head = b"ZM"
    out += head[: min(2, size)]
    while len(out) < size:
        start = rng.randrange(0, len(BLOCK) - 4096)
        take = min(size - len(out), len(BLOCK) - start)
        out += BLOCK[start : start + take]
    return bytes(out[:size])


def write(path, data):
    with open(path, "wb") as f:
        f.write(data)


def make_a(root, files):
    rng = random.Random(SEED)
    folders = [root]
    # About ten files a folder, up to eight levels deep.
    for i in range(1, max(1, files // 10)):
        parent = rng.choice(folders[-200:]) if rng.random() < 0.7 else rng.choice(folders)
        if parent.count(os.sep) - root.count(os.sep) >= 8:
            parent = root
        folder = os.path.join(parent, "d%05d" % i)
        os.makedirs(folder, exist_ok=True)
        folders.append(folder)
    executables = files * 5 // 100
    empty = files * EMPTY_PERCENT // 100
    kinds = ["mz"] * executables + ["empty"] * empty + ["data"] * (files - executables - empty)
    rng.shuffle(kinds)
    for i, kind in enumerate(kinds):
        folder = rng.choice(folders)
        mz = kind == "mz"
        if mz:
            size = int(math.exp(rng.uniform(math.log(4 * KIB), math.log(4 * MIB))))
            name = "f%06d.exe" % i
        elif kind == "empty":
            size = 0
            name = "f%06d.%s" % (i, rng.choice(("lock", "tmp", "log", "dat")))
        else:
            size = rng.randrange(1, 64 * KIB + 1)
            name = "f%06d.dat" % i
        write(os.path.join(folder, name), content(rng, size, mz))
    for i in range(4):
        size = rng.randrange(256 * MIB, 1024 * MIB + 1)
        with open(os.path.join(rng.choice(folders), "disk%d.img" % i), "wb") as f:
            f.write(b"\xeb\x3c\x90" + BLOCK[: MIB])
            f.truncate(size)


def make_a2(root, files):
    rng = random.Random(SEED + 2)
    folders = [root]
    for i in range(1, max(1, files // 10)):
        folder = os.path.join(rng.choice(folders[-100:]), "d%06d" % i)
        if folder.count(os.sep) - root.count(os.sep) > 8:
            folder = os.path.join(root, "d%06d" % i)
        os.makedirs(folder, exist_ok=True)
        folders.append(folder)
    for i in range(files):
        mz = i % 20 == 0
        data = content(rng, 4 * KIB, True) if mz else content(rng, rng.randrange(1, 65), False)
        write(os.path.join(rng.choice(folders), "f%06d.%s" % (i, "exe" if mz else "dat")), data)


def make_c(root):
    # Sparse past their first MiB, to spare the disk: the holes are read as
    # data (zeros) by every reader alike.
    rng = random.Random(SEED + 1)
    for i in range(16):
        with open(os.path.join(root, "big%02d.exe" % i), "wb") as f:
            start = rng.randrange(0, len(BLOCK) // 2)
            f.write(b"MZ" + BLOCK[start : start + MIB])
            f.truncate(256 * MIB)


def made(root, stamp):
    marker = os.path.join(root, ".made")
    return os.path.exists(marker) and open(marker).read() == stamp


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("dir")
    parser.add_argument("--files", type=int, default=100000)
    args = parser.parse_args()
    stamp_a = "seed %d files %d empty %d%%\n" % (SEED, args.files, EMPTY_PERCENT)
    for name, make, stamp in (("a", lambda r: make_a(r, args.files), stamp_a),
                              ("a2", lambda r: make_a2(r, 2 * args.files), "seed %d files %d\n" % (SEED, 2 * args.files)),
                              ("c", make_c, "seed %d\n" % SEED)):
        root = os.path.join(args.dir, name)
        if made(root, stamp):
            continue
        if os.path.exists(root):
            os.system("rm -rf '%s'" % root.replace("'", "'\\''"))
        os.makedirs(root)
        print("making tree %s in %s" % (name, root), file=sys.stderr)
        make(root)
        # The marker goes outside the tree's files: the walks see it, but it is one tiny file.
        write(os.path.join(root, ".made"), stamp.encode())


if __name__ == "__main__":
    main()
