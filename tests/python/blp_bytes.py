"""BLP2 files built field by field, independent of the texture writer."""

import struct


def blp_file(levels, encoding=2, alpha=8, fmt=7, width=4, height=4, gap=b"", tail=b""):
    """A BLP2 file built field by field: `gap` lies between the palette and the
    first level, `tail` after the last one."""
    offsets, sizes, body = [0] * 16, [0] * 16, bytearray(gap)
    for i, payload in enumerate(levels):
        offsets[i] = 1172 + len(body)
        sizes[i] = len(payload)
        body += payload
    header = struct.pack("<4sIBBBBII16I16I", b"BLP2", 1, encoding, alpha, fmt, 1, width, height, *offsets, *sizes)
    palette = bytes(range(256)) * 4
    return header + palette + bytes(body) + tail
