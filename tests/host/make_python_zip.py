#!/usr/bin/env python3
"""An archive written by Python's zipfile: nested folders without directory entries,
names with blanks and non-ASCII letters (UTF-8 names), stored and deflated members, a
member at the root, and one directory entry."""
import sys
import zipfile

with zipfile.ZipFile(sys.argv[1], "w") as z:
    z.writestr("root file.txt", "at the root\n", compress_type=zipfile.ZIP_STORED)
    z.writestr("deep/er/and deeper/leaf.txt", "leaf " * 200, compress_type=zipfile.ZIP_DEFLATED)
    z.writestr("deep/er/sibling.bin", bytes(range(256)) * 4, compress_type=zipfile.ZIP_DEFLATED)
    z.writestr("Ünïcödé/naïve café.txt", "unicode names\n", compress_type=zipfile.ZIP_DEFLATED)
    z.writestr(zipfile.ZipInfo("with entry/"), b"")
    z.writestr("with entry/inside.txt", "x" * 1000, compress_type=zipfile.ZIP_DEFLATED)
    z.writestr("empty.dat", b"", compress_type=zipfile.ZIP_DEFLATED)
