"""Byte builders for WMO root and group files, written from the file layout
alone (never through the module's writers)."""

import struct

# Eras: (root class, group class, body class) names per expansion.
ROOT_ERAS = ["WMORootVanillaToWod", "WMORootLegion", "WMORootBfa", "WMORootShadowlandsToDragonflight",
             "WMORootTheWarWithin"]
GROUP_ERAS = ["VanillaToWotlk", "Cata", "Mop", "Wod", "Legion", "Bfa", "Shadowlands", "DragonflightPlus"]
WMO_ERAS = ["WMOVanillaToWotlk", "WMOCata", "WMOMop", "WMOWod", "WMOLegion", "WMOBfa", "WMOShadowlands",
            "WMODragonflight", "WMOTheWarWithin"]
# Root era and group era of each WMO era.
WMO_PARTS = {
    "WMOVanillaToWotlk": (0, 0), "WMOCata": (0, 1), "WMOMop": (0, 2), "WMOWod": (0, 3), "WMOLegion": (1, 4),
    "WMOBfa": (2, 5), "WMOShadowlands": (3, 6), "WMODragonflight": (3, 7), "WMOTheWarWithin": (4, 7),
}


def chunk(tag, payload):
    """One chunk: the identifier stored byte-reversed, a u32 size, the payload."""
    assert len(tag) == 4
    return tag[::-1].encode() + struct.pack("<I", len(payload)) + payload


def pattern(size, seed):
    """`size` recognisable bytes."""
    return bytes((seed + 7 * i) & 0xFF for i in range(size))


def mohd(n_groups=0, n_portals=0, n_doodad_sets=0, wmo_id=0, flags=0):
    return struct.pack("<7I4sI6fHH", 3, n_groups, n_portals, 1, 2, 1, n_doodad_sets, b"\x10\x20\x30\x40", wmo_id,
                       -1.0, -2.0, -3.0, 1.0, 2.0, 3.0, flags, 0)


def mogi(count):
    """`count` group-info records, each with its own name offset."""
    return b"".join(struct.pack("<I6fi", 8, 0, 0, 0, 1, 1, 1, 4 * i) for i in range(count))


def mods(name=b"Set_$DefaultGlobal", start=0, count=1):
    return name.ljust(20, b"\0") + struct.pack("<II", start, count) + b"\0\0\0\0"


# Root chunks of each data group (fixed-size records hold one record).
ROOT_COMMON = [
    ("MOMT", pattern(64, 1)), ("MOGN", b"group\0\0\0"), ("MOSB", b"sky\0"), ("MOPV", pattern(12, 2)),
    ("MOPT", pattern(20, 3)), ("MOPR", pattern(8, 4)), ("MOVV", pattern(12, 5)), ("MOVB", pattern(4, 6)),
    ("MOLT", pattern(48, 7)), ("MODD", pattern(40, 9)), ("MFOG", pattern(48, 10)),
    ("MCVP", pattern(16, 11)), ("MOMX", pattern(5, 12)),
]
ROOT_MIXINS = {
    "GFID": pattern(4, 13), "MOUV": pattern(16, 14), "MOTX": b"tex.blp\0", "MODN": b"tree.m2\0",
    "MOSI": pattern(4, 15), "MODI": pattern(4, 16), "MDDI": pattern(4, 17), "MPVD": pattern(6, 18),
    "MAVG": pattern(48, 19), "MAVD": pattern(48, 20), "MBVD": pattern(128, 21), "MFED": pattern(16, 22),
    "MGI2": pattern(8, 23), "MNLD": pattern(184, 24), "MDDL": pattern(7, 25), "MOLV": pattern(100, 26),
    "MOM3": pattern(9, 27), "MOPE": pattern(16, 28),
}
ROOT_ERA_MIXINS = [
    ["MOTX", "MODN"],
    ["GFID", "MOUV", "MOTX", "MODN"],
    ["GFID", "MOUV", "MOSI", "MODI", "MDDI", "MPVD", "MAVG", "MAVD", "MBVD"],
    ["GFID", "MOUV", "MOSI", "MODI", "MDDI", "MPVD", "MAVG", "MAVD", "MBVD", "MFED", "MGI2", "MNLD", "MDDL",
     "MOLV"],
    ["GFID", "MOUV", "MOSI", "MODI", "MDDI", "MPVD", "MAVG", "MAVD", "MBVD", "MFED", "MGI2", "MNLD", "MDDL",
     "MOLV", "MOM3", "MOPE"],
]


def minimal_root(mver=17):
    return chunk("MVER", struct.pack("<I", mver)) + chunk("MOHD", mohd())


def full_root(era, groups=1):
    """A root of root era `era` with one record of every chunk it models,
    `groups` group-info records, an unknown chunk and trailing bytes."""
    out = chunk("MVER", struct.pack("<I", 17)) + chunk("MOHD", mohd(n_groups=groups, n_portals=1, n_doodad_sets=1))
    for tag in ROOT_ERA_MIXINS[era][:2]:
        out += chunk(tag, ROOT_MIXINS[tag])
    out += chunk("MOGI", mogi(groups)) + chunk("MODS", mods())
    for tag, payload in ROOT_COMMON:
        out += chunk(tag, payload)
    for tag in ROOT_ERA_MIXINS[era][2:]:
        out += chunk(tag, ROOT_MIXINS[tag])
    return out + chunk("ZZZZ", b"unknown") + b"\x01\x02\x03"


def group_header(flags=0, split=None):
    """The 68-byte MOGP header; `split` gives the two 9.2+ split-group indices."""
    tail = struct.pack("<hh", *split) if split else struct.pack("<I", 0)
    return struct.pack("<III6fHHHHHH4BIII", 0, 0, flags, -1, -1, -1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 1, 2, 3, 4,
                       0, 0, 0) + tail


def mliq(verts=(2, 2), tiles=(1, 1), material=5):
    count = verts[0] * verts[1]
    header = struct.pack("<4i3fH", verts[0], verts[1], tiles[0], tiles[1], 1.0, 2.0, 3.0, material)
    vertices = b"".join(struct.pack("<4Bf", 0x34, 0x12, 0xFF, 0xFF, float(i)) for i in range(count))
    return header + vertices + bytes([0x41] * (tiles[0] * tiles[1]))


def vertices(count, seed=0.0):
    return b"".join(struct.pack("<3f", seed + i, seed + 2 * i, seed + 3 * i) for i in range(count))


def body_payload(split=None, vertex_count=3):
    """An MOGP payload: header, geometry of one triangle, two MOTV sets, one
    MOCV layer, a liquid, an unknown chunk."""
    return (group_header(split=split) + chunk("MOPY", b"\x20\x00") + chunk("MOVI", struct.pack("<3H", 0, 1, 2)) +
            chunk("MOVT", vertices(vertex_count)) + chunk("MONR", vertices(vertex_count, 0.5)) +
            chunk("MOTV", pattern(8 * vertex_count, 30)) + chunk("MOTV", pattern(8 * vertex_count, 31)) +
            chunk("MOCV", pattern(4 * vertex_count, 32)) + chunk("MLIQ", mliq()) + chunk("QQQQ", b"kept"))


def split_of(group_era):
    return (-1, -1) if group_era >= 6 else None


def minimal_group(group_era=0, mver=17):
    return chunk("MVER", struct.pack("<I", mver)) + chunk("MOGP", group_header(split=split_of(group_era)))


def full_group(group_era, vertex_count=3):
    return chunk("MVER", struct.pack("<I", 17)) + chunk("MOGP", body_payload(split_of(group_era), vertex_count))


def valid_root(groups=1):
    """A root of the first root era that validates clean: `groups` groups,
    one material on one texture, one empty doodad set, no portals."""
    out = chunk("MVER", struct.pack("<I", 17))
    out += chunk("MOHD", struct.pack("<7I4sI6fHH", 1, groups, 0, 0, 0, 0, 1, b"\x10\x20\x30\x40", 0,
                                     -1.0, -2.0, -3.0, 1.0, 2.0, 3.0, 0, 0))
    out += chunk("MOTX", b"tex.blp\0") + chunk("MOMT", bytes(64)) + chunk("MOGN", b"group\0\0\0")
    out += chunk("MOGI", b"".join(struct.pack("<I6fi", 0, -1, -1, -1, 1, 1, 1, 0) for _ in range(groups)))
    out += chunk("MOSB", bytes(4))
    for tag in ("MOPV", "MOPT", "MOPR", "MOVV", "MOVB", "MOLT"):
        out += chunk(tag, b"")
    return out + chunk("MODS", mods(count=0)) + chunk("MODN", b"") + chunk("MODD", b"") + chunk("MFOG", bytes(48))


def valid_group(vertex_count=3):
    """A group of the first group era that validates clean: one triangle of
    `vertex_count` vertices with normals and one texture-coordinate set, in
    one batch."""
    header = struct.pack("<III6fHHHHHH4BIII", 0, 0, 0, -1, -1, -1, 1, 1, 1, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0)
    body = (header + struct.pack("<I", 0) + chunk("MOPY", b"\x20\x00") + chunk("MOVI", struct.pack("<3H", 0, 1, 2)) +
            chunk("MOVT", vertices(vertex_count)) + chunk("MONR", vertices(vertex_count, 0.5)) +
            chunk("MOTV", bytes(8 * vertex_count)) + chunk("MOBA", bytes(24)))
    return chunk("MVER", struct.pack("<I", 17)) + chunk("MOGP", body)
