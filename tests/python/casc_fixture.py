"""Miniature local CASC storages for the Python tests, laid out byte by byte
(legacy root manifest, framed BLTE streams of raw blocks): nothing here calls
the reader under test."""

import hashlib
import os
import struct


def _md5(data):
    return hashlib.md5(data).digest()


def _be(value, size):
    return value.to_bytes(size, "big")


def _root_name_hash(path):
    # lookup3 hashlittle2 over the upper-case backslashed path.
    text = path.replace(b"/", b"\\").upper()
    mask = 0xFFFFFFFF

    def rot(v, c):
        return ((v << c) | (v >> (32 - c))) & mask

    a = b = c = (0xDEADBEEF + len(text)) & mask
    at, left = 0, len(text)
    while left > 12:
        x, y, z = struct.unpack_from("<3I", text, at)
        a, b, c = (a + x) & mask, (b + y) & mask, (c + z) & mask
        a = (a - c) & mask; a ^= rot(c, 4); c = (c + b) & mask
        b = (b - a) & mask; b ^= rot(a, 6); a = (a + c) & mask
        c = (c - b) & mask; c ^= rot(b, 8); b = (b + a) & mask
        a = (a - c) & mask; a ^= rot(c, 16); c = (c + b) & mask
        b = (b - a) & mask; b ^= rot(a, 19); a = (a + c) & mask
        c = (c - b) & mask; c ^= rot(b, 4); b = (b + a) & mask
        at, left = at + 12, left - 12
    if left:
        x, y, z = struct.unpack("<3I", text[at:].ljust(12, b"\0"))
        a, b, c = (a + x) & mask, (b + y) & mask, (c + z) & mask
        c ^= b; c = (c - rot(b, 14)) & mask
        a ^= c; a = (a - rot(c, 11)) & mask
        b ^= a; b = (b - rot(a, 25)) & mask
        c ^= b; c = (c - rot(b, 16)) & mask
        a ^= c; a = (a - rot(c, 4)) & mask
        b ^= a; b = (b - rot(a, 14)) & mask
        c ^= b; c = (c - rot(b, 24)) & mask
    return (c << 32) | b


def blte(content):
    """One framed BLTE stream holding `content` as a single raw block."""
    block = b"N" + content
    return (b"BLTE" + _be(12 + 24, 4) + b"\x0f" + _be(1, 3) + _be(len(block), 4) + _be(len(content), 4)
            + _md5(block) + block)


class _Archive:
    def __init__(self):
        self.data = bytearray()
        self.entries = []  # (encoding key, offset, size)

    def store(self, stream):
        ekey = _md5(stream)
        offset, size = len(self.data), 30 + len(stream)
        self.data += ekey[::-1] + struct.pack("<IHII", size, 0, 0, 0) + stream
        self.entries.append((ekey, offset, size))
        return ekey

    def write_indices(self, directory):
        for bucket in range(16):
            body = b""
            for ekey, offset, size in self.entries:
                x = 0
                for byte in ekey[:9]:
                    x ^= byte
                if ((x & 0xF) ^ (x >> 4)) == bucket:
                    body += ekey[:9] + _be(offset, 5) + struct.pack("<I", size)
            header = struct.pack("<IIHBBBBBBQQII", 0x10, 0, 7, bucket, 0, 4, 5, 9, 30, 1 << 38, 0, len(body), 0)
            with open(os.path.join(directory, b"%02x%08x.idx" % (bucket, 2)), "wb") as f:
                f.write(header + body)


def _encoding_table(entries):
    page = bytearray()
    for ckey in sorted(entries):
        size, ekey = entries[ckey]
        page += b"\x01" + _be(size, 5) + ckey + ekey
    assert len(page) <= 4096
    page = bytes(page.ljust(4096, b"\0"))
    header = b"EN\x01\x10\x10" + _be(4, 2) + _be(4, 2) + _be(1, 4) + _be(0, 4) + b"\0" + _be(2, 4) + b"n\0"
    return header + min(entries) + _md5(page) + page


def build_storage(root, files):
    """Lays out a 9.2.7 storage under `root` (bytes or str) holding `files`:
    a list of (FileDataID, name as bytes, content)."""
    root = os.fsencode(root)
    archive = _Archive()
    encoding = {}
    records = []
    for fdid, name, content in sorted(files):
        ckey = _md5(content)
        encoding[ckey] = (len(content), archive.store(blte(content)))
        records.append((fdid, ckey, _root_name_hash(name) if name else 0))
    manifest = struct.pack("<III", len(records), 0, 0x1F3F6)
    previous = -1
    for fdid, _, _ in records:
        manifest += struct.pack("<I", fdid - previous - 1)
        previous = fdid
    for _, ckey, name_hash in records:
        manifest += ckey + struct.pack("<Q", name_hash)
    root_ckey = _md5(manifest)
    encoding[root_ckey] = (len(manifest), archive.store(blte(manifest)))
    table = _encoding_table(encoding)
    table_stream = blte(table)
    table_ekey = archive.store(table_stream)
    config = (f"# Build Configuration\n\nroot = {root_ckey.hex()}\ninstall = {bytes(16).hex()}\n"
              f"encoding = {_md5(table).hex()} {table_ekey.hex()}\n"
              f"encoding-size = {len(table)} {len(table_stream)}\n"
              "build-name = WOW-45745patch9.2.7_Retail\nbuild-product = WoW\n").encode()
    config_name = _md5(config).hex()
    config_dir = os.path.join(root, b"Data", b"config", config_name[:2].encode(), config_name[2:4].encode())
    data_dir = os.path.join(root, b"Data", b"data")
    os.makedirs(config_dir)
    os.makedirs(data_dir)
    with open(os.path.join(config_dir, config_name.encode()), "wb") as f:
        f.write(config)
    with open(os.path.join(data_dir, b"data.000"), "wb") as f:
        f.write(archive.data)
    archive.write_indices(data_dir)
    with open(os.path.join(root, b".build.info"), "wb") as f:
        f.write(("Branch!STRING:0|Active!DEC:1|Build Key!HEX:16|CDN Key!HEX:16|Version!STRING:0|Product!STRING:0\n"
                 f"eu|1|{config_name}|{'cd' * 16}|9.2.7.45745|wow\n").encode())
