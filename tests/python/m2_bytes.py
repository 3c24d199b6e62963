"""Byte builders for M2 files, independent of the writers under test: offset
images (a zero-filled header, slots patched in by offset, payloads appended at
the next multiple of 16), chunk streams, and the small fixtures the C++ tests
use (the skeleton parts, the chunk payloads, a 3.3.5 body with an external
sequence, its .skin view)."""

import struct


class Image:
    def __init__(self, header=0):
        self.data = bytearray(header)

    def put(self, at, fmt, *values):
        size = struct.calcsize("<" + fmt)
        if len(self.data) < at + size:
            self.data.extend(bytes(at + size - len(self.data)))
        struct.pack_into("<" + fmt, self.data, at, *values)
        return self

    def slot(self, at, count, offset):
        return self.put(at, "2I", count, offset)

    def add(self, payload):
        """Appends at the next multiple of 16; returns the offset."""
        at = (len(self.data) + 15) & ~15
        self.data.extend(bytes(at - len(self.data)))
        self.data.extend(payload)
        return at

    def zeros(self, n):
        return self.add(bytes(n))

    def array(self, at, fmt, values):
        offset = self.add(struct.pack("<%d%s" % (len(values), fmt), *values)) if values else 0
        return self.slot(at, len(values), offset)

    def text(self, at, s):
        z = s.encode() + b"\0"
        return self.slot(at, len(z), self.add(z))

    def table(self, entries):
        """A per-sequence table of {count, offset} entries."""
        return self.add(b"".join(struct.pack("<2I", c, o) for c, o in entries))

    def bytes(self):
        return bytes(self.data)


def chunk(fourcc, payload):
    """A chunk whose identifier is stored in reading order (MD21, SKL1, ...)."""
    return fourcc.encode() + struct.pack("<I", len(payload)) + bytes(payload)


def stream(*chunks):
    return b"".join(chunk(c, p) for c, p in chunks)


def u32s(values):
    return struct.pack("<%dI" % len(values), *values)


def afid(entries):
    return b"".join(struct.pack("<2HI", *e) for e in entries)


# Sequences of the fixtures: 0 keeps its data in the image (0x20), 1 in the
# .anim buffer of key (1, 0), 2 is an alias whose slots point nowhere.
def sequence(img, at, sid, flags):
    img.put(at, "2H", sid, 0).put(at + 12, "I", flags).put(at + 60, "H", 0xFFFF)


def routed_track(img, anim, at, value_size, has_values=True):
    """A per-sequence track over the three sequences; returns the grown .anim buffer."""
    img.put(at, "2H", 1, 0xFFFF)
    ts0 = img.add(struct.pack("<2I", 0, 100))
    ext = Image()
    ext.data = bytearray(anim)
    ts1 = ext.add(struct.pack("<I", 50))
    img.slot(at + 4, 3, img.table([(2, ts0), (1, ts1), (5, 0xFFFFFFF0)]))
    if has_values:
        v0 = img.add(bytes([7]) * (2 * value_size))
        v1 = ext.add(bytes([7]) * value_size)
        img.slot(at + 12, 3, img.table([(2, v0), (1, v1), (5, 0xFFFFFFF0)]))
    return ext.bytes()


def wotlk_body(kinds="ixa", views=1, bones=1, keys=1):
    """A 3.3.5 MD20 body whose bones' translations run per sequence; returns
    (image, {(id, variation): .anim bytes}). One sequence per letter of
    `kinds`, id = its index: "i" keeps its keys in the image, "x" in its
    .anim file, "a" is an alias whose slots point nowhere."""
    img = Image(304)
    img.put(0, "2I", 0x3032444D, 264).text(8, "fixture")
    seqs = img.zeros(64 * len(kinds))
    for i, kind in enumerate(kinds):
        sequence(img, seqs + 64 * i, i, {"i": 0x20, "x": 0, "a": 0x40}[kind])
    img.slot(28, len(kinds), seqs)
    anims = {(i, 0): Image() for i, kind in enumerate(kinds) if kind == "x"}
    first = img.zeros(88 * bones)
    for b in range(bones):
        bone = first + 88 * b
        img.put(bone, "i", -1).put(bone + 8, "h", b - 1).put(bone + 16, "2H", 1, 0xFFFF)
        stamps, values = [], []
        for i, kind in enumerate(kinds):
            target = img if kind == "i" else anims.get((i, 0))
            if target is None:
                stamps.append((5, 0xFFFFFFF0))
                values.append((5, 0xFFFFFFF0))
                continue
            stamps.append((keys, target.add(struct.pack("<%dI" % keys, *range(0, 10 * keys, 10)))))
            values.append((keys, target.add(struct.pack("<%df" % (3 * keys), *[float(i + b)] * (3 * keys)))))
        img.slot(bone + 20, len(kinds), img.table(stamps))
        img.slot(bone + 28, len(kinds), img.table(values))
    img.slot(44, bones, first)
    img.array(52, "h", [0, -1])
    vertices = img.zeros(3 * 48)
    for k in range(3):
        img.put(vertices + 48 * k, "3f", k, 1, 0).put(vertices + 48 * k + 12, "B", 255)
    img.slot(60, 3, vertices)
    img.put(68, "I", views)
    img.array(120, "H", [0])  # bone_lookup_table
    return img.bytes(), {key: a.bytes() for key, a in anims.items()}


def skin_view(cata=False):
    """A .skin view: three local vertices, two triangles, one submesh, two batches."""
    img = Image(56 if cata else 48)
    img.put(0, "I", 0x4E494B53)
    img.array(4, "H", [0, 1, 2])
    img.array(12, "H", [0, 1, 2, 2, 1, 0])
    img.array(20, "I", [0x01, 0x0101, 0x010101])
    sec = img.zeros(48)
    img.put(sec + 6, "H", 3).put(sec + 10, "H", 6)
    img.slot(28, 1, sec)
    batch = img.zeros(48)
    img.put(batch + 8, "H", 0xFFFF).put(batch + 24 + 8, "H", 0xFFFF)
    img.slot(36, 2, batch)
    img.put(44, "I", 64)
    if cata:
        shadow = img.zeros(12)
        img.put(shadow, "B", 0x10)
        img.slot(48, 1, shadow)
    return img.bytes()


def skl1(name="skeleton"):
    img = Image(16)
    img.put(0, "I", 0x100).text(4, name)
    img.put(12, "B", 1).put(15, "B", 9)
    return img.bytes()


def sks1():
    img = Image(32)
    img.array(0, "I", [500])
    seqs = img.zeros(3 * 64)
    sequence(img, seqs, 0, 0x20)
    sequence(img, seqs + 64, 1, 0)
    sequence(img, seqs + 128, 2, 0x40)
    img.slot(8, 3, seqs)
    img.array(16, "h", [0, 1, 2])
    img.put(24, "B", 0xAA)
    return img.bytes()


def skb1():
    """Two bones with routed tracks; returns (image, .anim buffer of key (1, 0))."""
    img = Image(16)
    bones = img.zeros(2 * 88)
    img.put(bones, "I", 0xFFFFFFFF).put(bones + 8, "H", 0xFFFF)
    anim = routed_track(img, b"", bones + 16, 12)
    anim = routed_track(img, anim, bones + 36, 8)
    img.put(bones + 88 + 8, "H", 0)
    img.slot(0, 2, bones)
    img.array(8, "h", [0, -1, 1])
    return img.bytes(), anim


def ska1():
    img = Image(16)
    att = img.zeros(40)
    img.put(att, "I", 5).put(att + 4, "H", 1)
    anim = routed_track(img, b"", att + 20, 1)
    img.slot(0, 1, att)
    img.array(8, "H", [0xFFFF, 0])
    return img.bytes(), anim


def pabc():
    return Image(8).array(0, "H", [3, 4, 5]).bytes()


def pgd1():
    return Image(8).array(0, "H", [0, 2]).bytes()


def psbc():
    img = Image(8)
    bounds = img.zeros(56)
    img.put(bounds + 24, "f", 2.0).put(bounds + 28 + 12, "f", 1.0)
    return img.slot(0, 2, bounds).bytes()


def exp2():
    """Two records: ramp (times 0, 0x7FFF; values 100, 200), then one time and no values."""
    img = Image(8)
    content = img.zeros(56)
    img.put(content, "3f", 0.5, 1.0, 0.75)
    img.array(content + 12, "h", [0, 0x7FFF])
    img.array(content + 20, "h", [100, 200])
    img.put(content + 28 + 4, "2f", 1.0, 1.0)
    img.array(content + 28 + 12, "h", [0x4000])
    return img.slot(0, 2, content).bytes()


def bone_file(version, ids, matrices):
    m = b"".join(struct.pack("<16f", *[1.0 if k % 5 == 0 else float(i) for k in range(16)]) for i in range(matrices))
    return struct.pack("<I", version) + stream(("BIDA", struct.pack("<%dH" % len(ids), *ids)), ("BOMT", m))


def skel_file(parent=0, afid_entries=(), bfid=()):
    chunks = [("SKL1", skl1()), ("SKS1", sks1()), ("SKB1", skb1()[0]), ("SKA1", ska1()[0])]
    if parent:
        chunks.append(("SKPD", bytes(range(1, 9)) + struct.pack("<I", parent) + bytes(range(9, 13))))
    if afid_entries:
        chunks.append(("AFID", afid(afid_entries)))
    if bfid:
        chunks.append(("BFID", u32s(bfid)))
    return stream(*chunks)
