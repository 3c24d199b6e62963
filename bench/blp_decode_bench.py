"""Level-0 decode throughput of ostrel's BLP decoders, in decoded bytes per
second, against a copy of the same number of bytes into new memory, measured
in the same process.

The textures (DXT1, DXT3, DXT5, palettized and BGRA, one level each) are
built in memory by ostrel's encoder from a synthetic image. Every decode is
checked against a vectorised NumPy reference decoder, written here from the
formats, once its clock has stopped. Per case the last line is the ratio
copy time / decode time (the issue's "decoded bytes/s vs memcpy"); the line
before it gives the reference decoder's time for comparison.

    python bench/blp_decode_bench.py [--sizes 1024 2048] [--rounds 25]
"""

import argparse
import os
import resource
import sys
import time

# NumPy's BLAS threads would otherwise spin beside the measurement on other
# cores; nothing here calls BLAS.
os.environ.setdefault("OPENBLAS_NUM_THREADS", "1")

import numpy as np  # noqa: E402

import ostrel  # noqa: E402

blp = ostrel.formats.blp


def expand565(c):
    r = (c >> 11) & 0x1F
    g = (c >> 5) & 0x3F
    b = c & 0x1F
    return np.stack([(r << 3) | (r >> 2), (g << 2) | (g >> 4), (b << 3) | (b >> 2)], axis=-1).astype(np.int32)


def color_blocks(blocks, three_color):
    """RGBA of every pixel of every 8-byte colour block: (n, 16, 4)."""
    c0 = blocks[:, 0].astype(np.uint32) | (blocks[:, 1].astype(np.uint32) << 8)
    c1 = blocks[:, 2].astype(np.uint32) | (blocks[:, 3].astype(np.uint32) << 8)
    e0, e1 = expand565(c0), expand565(c1)
    n = blocks.shape[0]
    table = np.empty((n, 4, 4), dtype=np.int32)
    table[:, 0, :3], table[:, 1, :3] = e0, e1
    table[:, :, 3] = 255
    table[:, 2, :3] = (2 * e0 + e1) // 3
    table[:, 3, :3] = (e0 + 2 * e1) // 3
    if three_color:
        mode3 = c0 <= c1
        table[mode3, 2, :3] = (e0[mode3] + e1[mode3]) >> 1
        table[mode3, 3, :] = 0
    rows = blocks[:, 4:8].astype(np.uint32)
    shifts = np.array([0, 2, 4, 6], dtype=np.uint32)
    idx = ((rows[:, :, None] >> shifts) & 3).reshape(n, 16)
    return np.take_along_axis(table, idx[:, :, None].astype(np.intp), axis=1)


def interpolated(blocks):
    """One value per pixel of every 8-byte interpolated block: (n, 16)."""
    a0 = blocks[:, 0].astype(np.int32)
    a1 = blocks[:, 1].astype(np.int32)
    n = blocks.shape[0]
    table = np.empty((n, 8), dtype=np.int32)
    table[:, 0], table[:, 1] = a0, a1
    eight = a0 > a1
    for k in range(2, 8):
        table[:, k] = ((8 - k) * a0 + (k - 1) * a1) // 7
    for k in range(2, 6):
        table[~eight, k] = ((6 - k) * a0[~eight] + (k - 1) * a1[~eight]) // 5
    table[~eight, 6] = 0
    table[~eight, 7] = 255
    bits = np.zeros(n, dtype=np.uint64)
    for i in range(6):
        bits |= blocks[:, 2 + i].astype(np.uint64) << np.uint64(8 * i)
    shifts = (np.arange(16, dtype=np.uint64) * np.uint64(3))
    idx = ((bits[:, None] >> shifts) & np.uint64(7)).astype(np.intp)
    return np.take_along_axis(table, idx, axis=1)


def explicit(blocks):
    """One value per pixel of every 8-byte explicit (4-bit) alpha block: (n, 16)."""
    nibbles = np.stack([blocks[:, :8] & 0xF, blocks[:, :8] >> 4], axis=-1).reshape(-1, 16)
    return nibbles.astype(np.int32) * 17


def untile(px, w, h):
    cols, rows = (w + 3) // 4, (h + 3) // 4
    img = px.reshape(rows, cols, 4, 4, 4).transpose(0, 2, 1, 3, 4).reshape(rows * 4, cols * 4, 4)
    return np.ascontiguousarray(img[:h, :w]).astype(np.uint8)


def reference_dxt(payload, w, h, fmt):
    bs = 8 if fmt == blp.PixelFormat.Dxt1 else 16
    blocks = np.frombuffer(payload, dtype=np.uint8).reshape(-1, bs)
    if fmt == blp.PixelFormat.Dxt1:
        px = color_blocks(blocks, True)
    else:
        px = color_blocks(blocks[:, 8:], False)
        px[:, :, 3] = explicit(blocks) if fmt == blp.PixelFormat.Dxt3 else interpolated(blocks[:, :8])
    return untile(px, w, h)


def reference_palettized(payload, palette, w, h, depth):
    n = w * h
    data = np.frombuffer(payload, dtype=np.uint8)
    pal = np.frombuffer(palette, dtype=np.uint8).reshape(256, 4)
    out = np.empty((n, 4), dtype=np.uint8)
    out[:, :3] = pal[data[:n]][:, 2::-1]
    plane = data[n:]
    if depth == 8:
        out[:, 3] = plane[:n]
    elif depth == 4:
        out[:, 3] = np.stack([plane & 0xF, plane >> 4], axis=-1).reshape(-1)[:n] * 17
    elif depth == 1:
        out[:, 3] = np.unpackbits(plane, bitorder="little")[:n] * 255
    else:
        out[:, 3] = 255
    return out.reshape(h, w, 4)


def reference_bgra(payload, w, h):
    return np.frombuffer(payload, dtype=np.uint8).reshape(h, w, 4)[:, :, [2, 1, 0, 3]]


def reference(texture):
    payload = texture.mip(0)
    w, h = texture.mip_width(0), texture.mip_height(0)
    if texture.color_encoding == blp.ColorEncoding.Palettized:
        palette = bytes(bytearray(b for c in texture.palette for b in (c.b, c.g, c.r, c.a)))
        return reference_palettized(payload, palette, w, h, texture.alpha_depth)
    if texture.color_encoding == blp.ColorEncoding.Dxt:
        return reference_dxt(payload, w, h, texture.preferred_format)
    return reference_bgra(payload, w, h)


def synthetic_image(size):
    y, x = np.mgrid[0:size, 0:size]
    img = np.empty((size, size, 4), dtype=np.uint8)
    img[..., 0] = (x * 255 // (size - 1))
    img[..., 1] = (y * 255 // (size - 1))
    img[..., 2] = ((x ^ y) & 0xFF)
    img[..., 3] = ((x + 2 * y) & 0xFF)
    return blp.Image(size, size, ostrel.VectorUnsignedChar(img.tobytes()))


CASES = [
    ("DXT1", dict(encoding=blp.ColorEncoding.Dxt, format=blp.PixelFormat.Dxt1, alpha_depth=1)),
    ("DXT3", dict(encoding=blp.ColorEncoding.Dxt, format=blp.PixelFormat.Dxt3, alpha_depth=4)),
    ("DXT5", dict(encoding=blp.ColorEncoding.Dxt, format=blp.PixelFormat.Dxt5, alpha_depth=8)),
    ("palettized", dict(encoding=blp.ColorEncoding.Palettized, alpha_depth=8)),
    ("BGRA", dict(encoding=blp.ColorEncoding.Bgra, alpha_depth=8)),
]


def timed(fn, check, times):
    start = time.perf_counter()
    result = fn()
    times.append(time.perf_counter() - start)
    if not check(result):
        sys.exit("a decode or copy produced wrong bytes")


def minor_faults():
    return resource.getrusage(resource.RUSAGE_SELF).ru_minflt


def compare(rounds, measured, baseline, check_measured, check_baseline, blocks=5):
    """Medians of both sides, which take turns in blocks of rounds, and the
    page faults per round of each."""
    tm, tb = [], []
    fm = fb = 0
    per_block = max(1, rounds // blocks)
    for _ in range(blocks):
        f0 = minor_faults()
        for _ in range(per_block):
            timed(baseline, check_baseline, tb)
        f1 = minor_faults()
        for _ in range(per_block):
            timed(measured, check_measured, tm)
        fb += f1 - f0
        fm += minor_faults() - f1
    n = per_block * blocks
    return float(np.median(tm)), float(np.median(tb)), n, fm / n, fb / n


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--sizes", type=int, nargs="+", default=[1024, 2048])
    parser.add_argument("--rounds", type=int, default=25)
    args = parser.parse_args()

    for size in args.sizes:
        image = synthetic_image(size)
        for name, settings in CASES:
            texture = blp.BLP()
            texture.encode(image, blp.EncodeSettings(mipmaps=False, **settings))
            texture.read(texture.write())
            expected = reference(texture)
            source = expected.tobytes()
            nbytes = len(source)

            # Both sides are checked against the same expected pixels, so that
            # neither check brings its side's input back into the cache.
            def decoded_right(img):
                return np.array_equal(np.asarray(img.pixels).reshape(expected.shape), expected)

            def copied_right(copy):
                return np.array_equal(np.frombuffer(copy, dtype=np.uint8).reshape(expected.shape), expected)

            t_ours, t_copy, rounds, faults_ours, faults_copy = compare(
                args.rounds,
                lambda: texture.decode(0),
                lambda: bytearray(source),
                decoded_right,
                copied_right,
            )
            t_ref = min(timeit_once(lambda: reference(texture)) for _ in range(3))
            label = f"{name} {size}x{size}"
            mb = nbytes / 1e6
            print(f"{label}: decode {mb / t_ours:.1f} MB/s, copy into new memory {mb / t_copy:.1f} MB/s "
                  f"(decoded bytes; medians of {rounds} rounds; page faults per round {faults_ours:.0f} "
                  f"and {faults_copy:.0f})")
            print(f"{label}: NumPy reference decoder {t_ref * 1e3:.2f} ms, ostrel {t_ours * 1e3:.2f} ms")
            print(f"{label}: ratio {t_copy / t_ours:.3f}", flush=True)


def timeit_once(fn):
    start = time.perf_counter()
    fn()
    return time.perf_counter() - start


if __name__ == "__main__":
    main()
