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


# ---- ADT -------------------------------------------------------------------

ALPHA_4BIT = bytes((k * 7) & 0xFF for k in range(2048))
SHADOW_BITS = bytes((k * 37) & 0xFF for k in range(512))


def alpha_texels(packed=ALPHA_4BIT):
    """The 4096 texels of an uncompressed 4-bit map: low nibble first, n * 17."""
    return [v for b in packed for v in ((b & 0x0F) * 17, (b >> 4) * 17)]


def shadow_texels(bits=SHADOW_BITS):
    return [(b >> i) & 1 for b in bits for i in range(8)]


def chunk_heights(index):
    return [index + k / 4 for k in range(145)]


def mcnk_header(index, doodad_refs=0):
    """Flags 0x8000 (full 64x64 maps), the grid position, an area and an origin."""
    h = bytearray(128)
    struct.pack_into("<III", h, 0, 0x8000, index % 16, index // 16)
    struct.pack_into("<I", h, 16, doodad_refs)
    struct.pack_into("<I", h, 52, 100 + index)
    struct.pack_into("<3f", h, 104, 10.0 * index, 20.0, 30.0)
    return bytes(h)


def mcnk(index, kind, split):
    """One MCNK payload for kind 'mono', 'root', 'tex0' or 'obj0'."""
    body = b""
    if kind in ("mono", "root"):
        body += mcnk_header(index, doodad_refs=1)
        body += chunk("MCVT", struct.pack("<145f", *chunk_heights(index)))
        body += chunk("MCCV", bytes([0x7F, 0x40, 0x20, 0xFF]) * 145)
        body += chunk("MCNR", bytes([1, 2, 3]) * 145) + bytes(13)
        if kind == "mono":
            body += chunk("MCSE", u32s(9) + struct.pack("<6f", 1, 2, 3, 4, 5, 6))
    if kind in ("mono", "tex0"):
        body += chunk("MCLY", struct.pack("<IIIi", 0, 0, 0, -1) + struct.pack("<IIIi", 1, 0x100, 0, 5))
        body += chunk("MCSH", SHADOW_BITS) + chunk("MCAL", ALPHA_4BIT)
        if split:
            body += chunk("MCMT", bytes([1, 2, 0, 0]))
    if kind == "mono":
        body += chunk("MCRF", u32s(0, 0))
    if kind == "obj0":
        body += chunk("MCRD", u32s(0)) + chunk("MCRW", u32s(0))
    return body


def adt_files(split, chunks=3):
    """A 3.3.5 monolithic tile ({"": bytes}) or a 4.3.4 root with its _tex0
    and _obj0 ({"": root, "_tex0": ..., "_obj0": ...})."""
    mhdr = chunk("MHDR", u32s(1) + bytes(60))
    textures = chunk("MTEX", b"tileset\\a.blp\x00tileset\\b.blp\x00")
    objects = (chunk("MMDX", b"a.m2\x00") + chunk("MMID", u32s(0)) + chunk("MWMO", b"c.wmo\x00")
               + chunk("MWID", u32s(0)) + chunk("MDDF", u32s(0, 11) + bytes(24) + struct.pack("<HH", 1024, 0))
               + chunk("MODF", u32s(0, 3) + bytes(48) + struct.pack("<4H", 0, 0, 0, 1024)))
    flying = chunk("MFBO", struct.pack("<18h", *range(18)))
    texture_flags = chunk("MTXF", u32s(1, 0x10))
    if not split:
        return {"": mver() + mhdr + chunk("MCIN", bytes(4096)) + textures + objects
                + b"".join(chunk("MCNK", mcnk(i, "mono", False)) for i in range(chunks)) + flying + texture_flags}
    return {
        "": mver() + mhdr + b"".join(chunk("MCNK", mcnk(i, "root", True)) for i in range(chunks)) + flying,
        "_tex0": mver() + chunk("MAMP", u32s(0)) + textures
        + b"".join(chunk("MCNK", mcnk(i, "tex0", True)) for i in range(chunks)) + texture_flags,
        "_obj0": mver() + objects + b"".join(chunk("MCNK", mcnk(i, "obj0", True)) for i in range(chunks)),
    }
