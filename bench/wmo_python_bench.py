"""Python-side cost of whole WMO objects, against plain byte copies and NumPy
buffers measured in the same run.

(1) read: the memory read of a WMO of many large groups, then its write to
    new io.BytesIO sinks, against copying the same bytes into new io.BytesIO
    objects: both sides fill new memory. The written bytes and the copies
    must equal the input. Target: a ratio of at least 1/6.
(2) views: NumPy views of every group's vertices, normals, indices and first
    texture-coordinate set, the property getters included, against
    numpy.frombuffer over the same amount of bytes. The views must show the
    input values. Target: at most 3 times the baseline.

Each side is timed `--repeat` times, the two taking turns; the medians are
reported, with the spread of the ratio over the turns.

    python bench/wmo_python_bench.py [--groups 64] [--vertices 20000] [--repeat 15]
"""

import argparse
import io
import struct
import sys

import numpy as np

import ostrel
from bench_timing import interleaved_medians

wmo = ostrel.formats.wmo


def chunk(tag, payload):
    return tag[::-1].encode() + struct.pack("<I", len(payload)) + payload


def root_file(groups):
    header = struct.pack("<7I4sI6fHH", 0, groups, 0, 0, 0, 0, 0, b"\0\0\0\0", 0, 0, 0, 0, 0, 0, 0, 0, 0)
    infos = b"".join(struct.pack("<I6fi", 0, 0, 0, 0, 0, 0, 0, -1) for _ in range(groups))
    return chunk("MVER", struct.pack("<I", 17)) + chunk("MOHD", header) + chunk("MOGI", infos)


def group_file(vertices, seed):
    rng = np.random.default_rng(seed)
    xyz = rng.random((vertices, 3), dtype=np.float32)
    normals = rng.random((vertices, 3), dtype=np.float32)
    uv = rng.random((vertices, 2), dtype=np.float32)
    indices = rng.integers(0, min(vertices, 65535), size=vertices, dtype=np.uint16)
    body = (bytes(68) + chunk("MOVI", indices.tobytes()) + chunk("MOVT", xyz.tobytes()) +
            chunk("MONR", normals.tobytes()) + chunk("MOTV", uv.tobytes()))
    arrays = (xyz, normals, indices, uv)
    return chunk("MVER", struct.pack("<I", 17)) + chunk("MOGP", body), arrays



def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--groups", type=int, default=64)
    parser.add_argument("--vertices", type=int, default=20000)
    parser.add_argument("--repeat", type=int, default=15)
    args = parser.parse_args()

    root = root_file(args.groups)
    built = [group_file(args.vertices, i) for i in range(args.groups)]
    groups = [b for b, _ in built]
    size = len(root) + sum(len(g) for g in groups)

    # (1) memory read and sink write against byte copies.
    entity = wmo.WMOLegion()

    def ours():
        entity.read(root, groups)
        sinks = [io.BytesIO() for _ in groups]
        head = io.BytesIO()
        entity.write(head, sinks)
        return head, sinks

    # A memoryview makes BytesIO copy; a bytes object would only be shared.
    def copies():
        head = io.BytesIO()
        head.write(memoryview(root))
        sinks = []
        for g in groups:
            sink = io.BytesIO()
            sink.write(memoryview(g))
            sinks.append(sink)
        return head, sinks

    head, sinks = ours()
    if head.getvalue() != root or [s.getvalue() for s in sinks] != groups:
        sys.exit("read/write: the written files differ from the input")
    t_ours, t_copy, read_low, read_high = interleaved_medians(args.repeat, ours, copies)

    # (2) NumPy views against frombuffer over the same bytes.
    entity.read(root, groups)
    raw = [tuple(a.tobytes() for a in arrays) for _, arrays in built]

    def views():
        out = []
        for g in entity.groups:
            body = g.body
            out.append((np.asarray(body.vertices).view(np.float32).reshape(-1, 3),
                        np.asarray(body.normals).view(np.float32).reshape(-1, 3),
                        np.asarray(body.indices), np.asarray(body.texcoords[0]).view(np.float32).reshape(-1, 2)))
        return out

    def buffers():
        return [(np.frombuffer(v, np.float32).reshape(-1, 3), np.frombuffer(n, np.float32).reshape(-1, 3),
                 np.frombuffer(i, np.uint16), np.frombuffer(t, np.float32).reshape(-1, 2)) for v, n, i, t in raw]

    for got, (_, expected) in zip(views(), built):
        if not all(np.array_equal(a, b) for a, b in zip(got, expected)):
            sys.exit("views: a NumPy view differs from the input values")
    t_views, t_buffers, views_low, views_high = interleaved_medians(args.repeat, views, buffers)
    # Checked after every timing, so that the copies do not shape the heap the timed rounds start from.
    head, sinks = copies()
    if head.getvalue() != root or [s.getvalue() for s in sinks] != groups:
        sys.exit("read/write: the copies differ from the input")

    print(f"{args.groups} groups of {args.vertices} vertices, {size / 1e6:.1f} MB")
    print(f"{'case':<10}{'ostrel ms':>12}{'baseline ms':>14}{'ratio':>10}{'spread':>14}  target")
    print(f"{'read':<10}{t_ours * 1e3:>12.2f}{t_copy * 1e3:>14.2f}{t_copy / t_ours:>10.3f}{f'{read_low:.3f}-{read_high:.3f}':>14}  >= 0.167 (copy / ostrel)")
    print(f"{'views':<10}{t_views * 1e3:>12.2f}{t_buffers * 1e3:>14.2f}{t_views / t_buffers:>10.2f}{f'{1 / views_high:.2f}-{1 / views_low:.2f}':>14}  <= 3 "
          "(ostrel / frombuffer)")


if __name__ == "__main__":
    main()
