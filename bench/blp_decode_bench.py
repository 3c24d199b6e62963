"""Decode throughput of ostrel's BLP decoders against a vectorised NumPy
reference decoder, measured in the same run on the same textures.

The textures (1024x1024 with full mip chains, DXT1, DXT5 and palettized)
are built in memory by ostrel's encoder from a synthetic image. Every level
is decoded by both sides, the outputs are checked to be equal, and the
ratio reference time / ostrel time is printed (above 1: ostrel is faster).

    python bench/blp_decode_bench.py [--size 1024] [--repeat 5]
"""

import argparse
import sys
import time

import numpy as np

import ostrel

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
        px[:, :, 3] = interpolated(blocks[:, :8])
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


def synthetic_image(size):
    y, x = np.mgrid[0:size, 0:size]
    img = np.empty((size, size, 4), dtype=np.uint8)
    img[..., 0] = (x * 255 // (size - 1))
    img[..., 1] = (y * 255 // (size - 1))
    img[..., 2] = ((x ^ y) & 0xFF)
    img[..., 3] = ((x + 2 * y) & 0xFF)
    return blp.Image(size, size, ostrel.VectorUnsignedChar(img.reshape(-1).tolist()))


def best_of(repeat, fn):
    best = float("inf")
    for _ in range(repeat):
        start = time.perf_counter()
        fn()
        best = min(best, time.perf_counter() - start)
    return best


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--size", type=int, default=1024)
    parser.add_argument("--repeat", type=int, default=5)
    args = parser.parse_args()

    image = synthetic_image(args.size)
    cases = [
        ("DXT1", blp.EncodeSettings(encoding=blp.ColorEncoding.Dxt, format=blp.PixelFormat.Dxt1, alpha_depth=1)),
        ("DXT5", blp.EncodeSettings(encoding=blp.ColorEncoding.Dxt, format=blp.PixelFormat.Dxt5, alpha_depth=8)),
        ("palettized", blp.EncodeSettings(encoding=blp.ColorEncoding.Palettized, alpha_depth=8)),
    ]
    print(f"{'texture':<12}{'levels':>7}{'ostrel ms':>12}{'numpy ms':>12}{'ratio':>9}")
    for name, settings in cases:
        texture = blp.BLP()
        texture.encode(image, settings)
        texture.read(texture.write())
        levels = range(texture.mip_count)
        payloads = [texture.mip(i) for i in levels]
        dims = [(texture.mip_width(i), texture.mip_height(i)) for i in levels]
        palette = bytes(bytearray(b for c in texture.palette for b in (c.b, c.g, c.r, c.a)))

        def ours():
            return [np.asarray(texture.decode(i).pixels) for i in levels]

        def reference():
            if texture.color_encoding == blp.ColorEncoding.Palettized:
                return [reference_palettized(p, palette, w, h, texture.alpha_depth) for p, (w, h) in zip(payloads, dims)]
            return [reference_dxt(p, w, h, texture.preferred_format) for p, (w, h) in zip(payloads, dims)]

        for a, b in zip(ours(), reference()):
            if not np.array_equal(a.reshape(b.shape), b):
                sys.exit(f"{name}: ostrel and the reference decoder disagree")
        t_ours = best_of(args.repeat, ours)
        t_ref = best_of(args.repeat, reference)
        print(f"{name:<12}{len(levels):>7}{t_ours * 1e3:>12.2f}{t_ref * 1e3:>12.2f}{t_ref / t_ours:>8.1f}x")


if __name__ == "__main__":
    main()
