"""Byte builders for the WDT, WDL and ADT tests, written from the file layouts
and independent of the writers they check: every chunk is its reversed
FourCC, a little-endian u32 size and the payload."""

import struct


def chunk(fourcc, payload=b""):
    return fourcc[::-1].encode() + struct.pack("<I", len(payload)) + bytes(payload)


def u32s(*values):
    return struct.pack(f"<{len(values)}I", *values)


def mver(version=18):
    return chunk("MVER", u32s(version))


def tile_heights(seed):
    """A MARE payload: 17x17 outer then 16x16 inner int16 heights."""
    return struct.pack("<545h", *[(seed * 37 + k * 11) % 4000 - 2000 for k in range(545)])


def wdl_bytes(slots, head=b"", after_tile=lambda i: b"", tail=b"", version=18):
    """A WDL: MVER, `head`, MAOF pointing at one MARE per slot (the i-th
    nonzero slot owns the i-th heightmap), each MARE followed by
    after_tile(i), then `tail`."""
    start = mver(version) + head
    first = len(start) + 8 + 4096 * 4
    offsets, body = [0] * 4096, b""
    for i, slot in enumerate(slots):
        offsets[slot] = first + len(body)
        body += chunk("MARE", tile_heights(i)) + after_tile(i)
    return start + chunk("MAOF", u32s(*offsets)) + body + tail
