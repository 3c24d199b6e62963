"""Palettized BLP encoding against Pillow's median-cut quantiser, measured in
the same process.

Per image (by default 1024x1024: a smooth field with mild noise, of some
880,000 colours; a plain gradient, of some 114,000; random pixels; one flat
colour; and random pixels at 64x64, whatever the size asked) ostrel's
`encode` with ColorEncoding.Palettized and 8-bit alpha, of level 0 alone and
with the whole mip chain, each takes turns with Pillow's
`quantize(256, method=MEDIANCUT)` of the same pixels as an RGB image. Each
side starts from pixels it already holds and returns a new object (a new
texture, a new image), which the timing includes. Every timed encode must give
the payload checked once beforehand: each index the first nearest palette
entry of its pixel's colour, the alpha plane the input's alpha. Every Pillow
result must equal the first one. The last line per image is the time ratio
ostrel / Pillow of the level-0 encode (goal: at most 0.5).

Pillow is needed by this benchmark alone; without it the script says so and
stops.

    python bench/blp_encode_bench.py [--size 1024] [--repeat 9]
"""

import argparse
import os
import sys

# NumPy's BLAS threads would otherwise spin beside the measurement on other
# cores; the check's matrix product runs before any clock starts.
os.environ.setdefault("OPENBLAS_NUM_THREADS", "1")

import numpy as np  # noqa: E402

import ostrel  # noqa: E402
from bench_timing import interleaved_medians  # noqa: E402

blp = ostrel.formats.blp


def noisy_field(size, rng):
    y, x = np.mgrid[0:size, 0:size] / size
    fields = [0.5 + 0.5 * np.sin(6.3 * x + np.cos(3 * y)), 0.5 + 0.5 * np.cos(5.1 * y + 2 * x),
              0.5 + 0.5 * np.sin(4 * (x + y))]
    return np.stack([np.clip(f * 243 + 6 + rng.integers(-6, 7, (size, size)), 0, 255) for f in fields], axis=-1)


def gradient(size, rng):
    y, x = np.mgrid[0:size, 0:size]
    top = size - 1
    return np.stack([x * 255 // top, y * 255 // top, x * y * 255 // (top * top)], axis=-1)


def random_pixels(size, rng):
    return rng.integers(0, 256, (size, size, 3))


def flat(size, rng):
    return np.broadcast_to(np.array([40, 90, 200]), (size, size, 3))


# Name, pixels, and a side of its own (None: --size).
IMAGES = [("smooth field with mild noise", noisy_field, None), ("plain gradient", gradient, None),
          ("random pixels", random_pixels, None), ("one colour", flat, None), ("random pixels", random_pixels, 64)]


def first_nearest(colors, palette):
    """The index of the first nearest palette entry of each colour."""
    pal = palette.astype(np.float64)
    out = np.empty(len(colors), dtype=np.uint8)
    step = 1 << 16
    for start in range(0, len(colors), step):
        c = colors[start:start + step].astype(np.float64)
        # Exact in doubles: every term is an integer below 2**20.
        d = (c * c).sum(1)[:, None] - 2 * c @ pal.T + (pal * pal).sum(1)[None, :]
        out[start:start + step] = d.argmin(1)  # the first of equal minima
    return out


def checked_payload(texture, rgba):
    """Level 0's payload, once its indices and alpha plane are verified."""
    n = rgba.shape[0] * rgba.shape[1]
    payload = bytes(texture.mip(0))
    indices = np.frombuffer(payload, dtype=np.uint8, count=n)
    pixels = rgba.reshape(-1, 4)
    colors, inverse = np.unique(pixels[:, :3], axis=0, return_inverse=True)
    palette = np.array([(c.r, c.g, c.b) for c in texture.palette])
    if not np.array_equal(first_nearest(colors, palette)[inverse.reshape(-1)], indices):
        sys.exit("an index is not the first nearest palette entry of its pixel")
    if payload[n:] != pixels[:, 3].tobytes():
        sys.exit("the alpha plane is not the image's alpha")
    return payload


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--size", type=int, default=1024)
    parser.add_argument("--repeat", type=int, default=9)
    args = parser.parse_args()
    try:
        from PIL import Image
    except ImportError:
        print("Pillow is not installed (pip install pillow): nothing to compare against; skipped")
        return

    rng = np.random.default_rng(1)
    for name, make, side in IMAGES:
        size = side or args.size
        rgba = np.empty((size, size, 4), dtype=np.uint8)
        rgba[..., :3] = make(size, rng)
        rgba[..., 3] = np.arange(size * size).reshape(size, size) % 251
        keys = (rgba[..., 0].astype(np.uint32) << 16) | (rgba[..., 1].astype(np.uint32) << 8) | rgba[..., 2]
        label = f"{name} {size}x{size} ({len(np.unique(keys))} colours)"

        image = blp.Image(size, size, ostrel.VectorUnsignedChar(rgba.tobytes()))
        rgb = Image.frombytes("RGB", (size, size), np.ascontiguousarray(rgba[..., :3]).tobytes())

        def pillow():
            return rgb.quantize(256, method=Image.Quantize.MEDIANCUT)

        expected_quantized = pillow().tobytes()

        def pillow_checked():
            q = pillow()
            if q.tobytes() != expected_quantized:
                sys.exit("Pillow quantised the image otherwise")

        def encoder(mipmaps):
            settings = blp.EncodeSettings(encoding=blp.ColorEncoding.Palettized, alpha_depth=8, mipmaps=mipmaps)

            def encode():
                texture = blp.BLP()
                texture.encode(image, settings)
                return texture

            expected = checked_payload(encode(), rgba)

            def encode_checked():
                texture = encode()
                if bytes(texture.mip(0)) != expected:
                    sys.exit("an encode gave another payload")

            return encode_checked

        for what, mipmaps in (("level 0", False), ("mip chain", True)):
            t_ours, t_pillow, low, high = interleaved_medians(args.repeat, encoder(mipmaps), pillow_checked)
            print(f"{label}: ostrel encode ({what}) {t_ours * 1e3:.1f} ms, Pillow quantize(256, MEDIANCUT) "
                  f"{t_pillow * 1e3:.1f} ms (medians of {args.repeat} turns each; ostrel / Pillow per turn "
                  f"{1 / high:.3f} to {1 / low:.3f})")
            if not mipmaps:
                level0 = t_ours / t_pillow
            else:
                print(f"{label}: ratio with the mip chain {t_ours / t_pillow:.3f}")
        print(f"{label}: ratio {level0:.3f}", flush=True)


if __name__ == "__main__":
    main()
