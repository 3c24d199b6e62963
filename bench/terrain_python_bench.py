"""Python-side cost of terrain tiles and low-resolution heightmaps, against
NumPy buffers and plain byte copies measured in the same run.

(1) views: NumPy views of every chunk's heights, shadow map and four alpha
    maps of a full 256-chunk tile, the getters included (tile.chunks[i],
    .heights, .alpha_maps[k]), against numpy.frombuffer slices of the same
    amount of bytes. The views must show the tile's values. Target: at most
    3 times the baseline.
(2) wdl: read(data) plus write() of a full 4096-tile WDL against copying the
    same bytes into new memory (a new bytes object, as write() returns one).
    The written bytes and the copy must equal the input. Target: at least a
    sixth of the copy speed.

Each side is timed `--repeat` times, the two taking turns; the medians are
reported, with the spread of the ratio over the turns.

    python bench/terrain_python_bench.py [--repeat 9]
"""

import argparse
import ctypes
import ctypes.util
import os
import struct
import sys
import tempfile

import numpy as np

import ostrel
from bench_timing import interleaved_medians

adt = ostrel.formats.adt
wdl = ostrel.formats.wdl


def chunk(tag, payload=b""):
    return tag[::-1].encode() + struct.pack("<I", len(payload)) + payload


LAYERS = 5  # four of them blend through an alpha map


def mcnk(index, rng):
    header = bytearray(128)
    struct.pack_into("<III", header, 0, 0x8000, index % 16, index // 16)
    heights = rng.random(145, dtype=np.float32)
    layers = b"".join(struct.pack("<IIIi", k, 0x100 if k else 0, 4096 * (k - 1) if k else 0, -1)
                      for k in range(LAYERS))
    maps = rng.integers(0, 256, size=(LAYERS - 1) * 4096, dtype=np.uint8)
    shadow_bits = rng.integers(0, 256, size=512, dtype=np.uint8)
    body = (bytes(header) + chunk("MCVT", heights.tobytes()) + chunk("MCNR", bytes(435)) + bytes(13) +
            chunk("MCLY", layers) + chunk("MCSH", shadow_bits.tobytes()) + chunk("MCAL", maps.tobytes()))
    shadow = np.unpackbits(shadow_bits, bitorder="little")
    return chunk("MCNK", body), (heights, shadow, maps.reshape(LAYERS - 1, 64, 64))


def tile_file(rng):
    built = [mcnk(i, rng) for i in range(256)]
    head = chunk("MVER", struct.pack("<I", 18)) + chunk("MHDR", bytes(64)) + chunk("MCIN", bytes(4096))
    return head + b"".join(b for b, _ in built), [values for _, values in built]


def wdl_file():
    heights = struct.pack("<545h", *range(-272, 273))
    first = 8 + 4 + 8 + 4096 * 4
    offsets = [first + i * (8 + len(heights)) for i in range(4096)]
    return (chunk("MVER", struct.pack("<I", 18)) + chunk("MAOF", struct.pack("<4096I", *offsets)) +
            b"".join(chunk("MARE", heights) for _ in range(4096)))


def project_client(root):
    """A 3.3.5 client of one empty archive (StormLib's creation call) with a project directory."""
    storm = ctypes.CDLL(ctypes.util.find_library("storm") or "libstorm.so.9")
    data = os.path.join(root, "client", "Data")
    os.makedirs(os.path.join(data, "enUS"))
    handle = ctypes.c_void_p()
    if not storm.SFileCreateArchive(os.path.join(data, "common.MPQ").encode(), 0, 16, ctypes.byref(handle)):
        sys.exit("could not create the MPQ fixture")
    storm.SFileCloseArchive(handle)
    settings = ostrel.fs.FileSystemSettings(os.path.join(root, "client"), ostrel.versions.wotlk,
                                            project_directory=os.path.join(root, "project"))
    return ostrel.fs.FileSystem.open(settings)



def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--repeat", type=int, default=9)
    args = parser.parse_args()
    rng = np.random.default_rng(7)

    # (1) views of a full tile against frombuffer slices of the same bytes.
    data, expected = tile_file(rng)
    with tempfile.TemporaryDirectory() as root:
        fs = project_client(root)
        key = ostrel.FileKey("World/Maps/Bench/Bench_32_32.adt")
        fs.add_file("World/Maps/Bench/Bench_32_32.adt", data)
        tile = adt.ADTWotlk()
        tile.read(fs, key, adt.AlphaFormat.highres_8bit)
        fs.close()

    def views():
        out = []
        chunks = tile.chunks
        for i in range(256):
            c = chunks[i]
            maps = c.alpha_maps
            out.append((np.asarray(c.heights), np.asarray(c.shadow_map),
                        [np.asarray(maps[k]).reshape(64, 64) for k in range(1, LAYERS)]))
        return out

    raw = b"".join(h.tobytes() + s.tobytes() + m.tobytes() for h, s, m in expected)
    step = 145 * 4 + 4096 + (LAYERS - 1) * 4096

    def buffers():
        out = []
        for i in range(256):
            at = i * step
            out.append((np.frombuffer(raw, np.float32, 145, at), np.frombuffer(raw, np.uint8, 4096, at + 580),
                        [np.frombuffer(raw, np.uint8, 4096, at + 580 + 4096 * (k + 1)).reshape(64, 64)
                         for k in range(LAYERS - 1)]))
        return out

    for (h, s, maps), (eh, es, em) in zip(views(), expected):
        if not (np.array_equal(h, eh) and np.array_equal(s, es) and all(np.array_equal(m, e) for m, e in zip(maps, em))):
            sys.exit("views: a NumPy view differs from the tile's values")
    t_views, t_buffers, views_low, views_high = interleaved_medians(args.repeat, views, buffers)

    # (2) WDL read plus write against one copy of the same bytes.
    file = wdl_file()
    entity = wdl.WDLTbcToWod()

    def ours():
        entity.read(file)
        return entity.write()

    def copy():
        return bytes(memoryview(file))

    if ours() != file:
        sys.exit("wdl: the written file differs from the input")
    t_ours, t_copy, wdl_low, wdl_high = interleaved_medians(args.repeat, ours, copy)
    # Checked after the timing, so that the copy does not shape the heap the timed rounds start from.
    if copy() != file:
        sys.exit("wdl: the copy differs from the input")

    print(f"tile: 256 chunks, {LAYERS - 1} alpha maps each; WDL: 4096 tiles, {len(file) / 1e6:.1f} MB")
    print(f"{'case':<10}{'ostrel ms':>12}{'baseline ms':>14}{'ratio':>10}{'spread':>14}  target")
    print(f"{'wdl':<10}{t_ours * 1e3:>12.2f}{t_copy * 1e3:>14.2f}{t_copy / t_ours:>10.3f}{f'{wdl_low:.3f}-{wdl_high:.3f}':>14}  >= 0.167 (copy / ostrel)")
    print(f"{'views':<10}{t_views * 1e3:>12.2f}{t_buffers * 1e3:>14.2f}{t_views / t_buffers:>10.2f}{f'{1 / views_high:.2f}-{1 / views_low:.2f}':>14}  <= 3 "
          "(ostrel / frombuffer)")


if __name__ == "__main__":
    main()
