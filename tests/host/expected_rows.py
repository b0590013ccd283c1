#!/usr/bin/env python3
"""What an archive holds, as the folder view's rows should show it: one line per member
and per folder level (implied or with a directory entry), tab-separated:
path (folders end in "/"), packed size, encrypted, method, original size, ratio, CRC-32.
Read with Python's zipfile, independently of the engine."""
import struct
import sys
import zipfile
import zlib

METHODS = {0: "Stored", 1: "Shrunk", 2: "Reduced", 3: "Reduced", 4: "Reduced", 5: "Reduced",
           6: "Imploded", 7: "Tokenized", 8: "Deflated"}


def unicode_path(info):
    """The name from the Info-ZIP Unicode Path extra field (0x7075), which Info-ZIP zip
    writes beside a name that is not plain ASCII; None when there is none, or when it no
    longer matches the header's name."""
    extra = info.extra
    pos = 0
    while pos + 4 <= len(extra):
        tag, size = struct.unpack_from("<HH", extra, pos)
        body = extra[pos + 4:pos + 4 + size]
        if tag == 0x7075 and len(body) >= 5 and body[0] == 1:
            raw = info.filename.encode("cp437") if not info.flag_bits & 0x800 else info.filename.encode("utf-8")
            if struct.unpack_from("<I", body, 1)[0] == zlib.crc32(raw):
                return body[5:].decode("utf-8")
        pos += 4 + size
    return None


def unflagged_utf8(info):
    """A name without the UTF-8 flag whose bytes are valid UTF-8 is read as UTF-8, as
    Info-ZIP unzip reads them on Unix (Info-ZIP zip writes such names in a UTF-8 locale
    without setting the flag)."""
    if info.flag_bits & 0x800:
        return None
    raw = info.filename.encode("cp437")
    if all(b < 0x80 for b in raw):
        return None
    try:
        return raw.decode("utf-8")
    except UnicodeDecodeError:
        return None


def ratio(packed, original):
    return 0 if original == 0 else 100 - (packed * 100) // original


def main():
    rows = {}
    with zipfile.ZipFile(sys.argv[1]) as archive:
        for info in archive.infolist():
            name = unicode_path(info) or unflagged_utf8(info) or info.filename
            parts = name.rstrip("/").split("/")
            for depth in range(1, len(parts)):
                folder = "/".join(parts[:depth]) + "/"
                rows.setdefault(folder, (0, "No", "Stored", 0, 0, 0))
            if name.endswith("/"):
                rows[name] = (0, "No", "Stored", 0, 0, 0)
                continue
            encrypted = "Yes" if info.flag_bits & 1 else "No"
            rows[name] = (info.compress_size, encrypted, METHODS.get(info.compress_type, "Unknown"),
                          info.file_size, ratio(info.compress_size, info.file_size), info.CRC)
    for path, (packed, encrypted, method, original, r, crc) in rows.items():
        sys.stdout.write(f"{path}\t{packed}\t{encrypted}\t{method}\t{original}\t{r}%\t{crc:08X}\n")


if __name__ == "__main__":
    main()
