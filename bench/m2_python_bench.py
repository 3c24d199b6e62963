"""Python-side cost of M2 bodies, against plain Python work measured in the
same run.

(1) body: M2RootWotlk().read(data) followed by write() of a realistic 3.3.5
    body (80 bones whose three tracks hold 0 to 8 keys in each of 120
    sequences, 20,000 vertices; about 3 MB), against copying the same bytes
    once into new memory (a new bytes object, as write() returns one). The
    written bytes and the copy must equal the input. Target: at least 0.25 of
    the copy's speed.
(2) walk: summing every bone's translation.timestamps through the live
    views (bones -> track -> per-sequence arrays -> keys), against the same
    walk over nested Python lists of the same numbers. No target.

The body is built through the API and is not timed. The two sides of each
case take turns, `--repeat` rounds each; medians are reported with the
lowest and highest ratio of a pair of turns.

    python bench/m2_python_bench.py [--repeat 31]
"""

import argparse
import sys

import ostrel
from bench_timing import interleaved_medians

common = ostrel.formats.common
m2root = ostrel.formats.m2.root
record = m2root.record

BONES, SEQUENCES, VERTICES = 80, 120, 20000


def keys(bone, track, sequence):
    # 0 to 8 keys for translation and rotation, 0 to 2 for scale.
    return (bone * 31 + track * 17 + sequence * 7) % (3 if track == 2 else 9)


def large_body():
    body = m2root.M2RootWotlk()
    body.name = "creature\\bench\\bench"
    for i in range(SEQUENCES):
        body.sequences.append(record.M2SequenceWotlkToMop(id=i, flags=0x20, duration=1000 + 10 * i))
    body.bones.reserve(BONES)
    for b in range(BONES):
        bone = record.M2CompBoneWotlkPlus(parent_bone=-1 if b == 0 else (b - 1) // 2)
        bone.pivot = common.C3Vector(b, 0, 0)
        for t, track in enumerate((bone.translation, bone.rotation, bone.scale)):
            counts = [keys(b, t, s) for s in range(SEQUENCES)]
            track.interpolation_type = 1
            track.timestamps = [[k * 33 for k in range(n)] for n in counts]
            if t == 1:
                track.values = [ostrel.VectorM2CompQuat([record.M2CompQuat()] * n) for n in counts]
            else:
                track.values = [ostrel.VectorC3Vector([common.C3Vector(k, 1, 2) for k in range(n)]) for n in counts]
        body.bones.append(bone)
    body.vertices.resize(VERTICES)
    for i, v in enumerate(body.vertices):
        v.pos = common.C3Vector(i, 1, 2)
    return body


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--repeat", type=int, default=31)
    args = parser.parse_args()

    body = large_body()
    data = body.write()

    def ours():
        fresh = m2root.M2RootWotlk()
        fresh.read(data)
        return fresh.write()

    # A memoryview makes bytes() copy; given the bytes object itself it hands that back.
    def copy():
        return bytes(memoryview(data))

    if ours() != data:
        sys.exit("body: the rewritten body differs from the input")
    body_times = interleaved_medians(args.repeat, ours, copy)

    # (2) the same numbers through live views and through nested lists.
    lists = [[list(seq) for seq in bone.translation.timestamps] for bone in body.bones]

    def walk_views():
        total = 0
        for bone in body.bones:
            for seq in bone.translation.timestamps:
                for t in seq:
                    total += t
        return total

    def walk_lists():
        total = 0
        for bone in lists:
            for seq in bone:
                for t in seq:
                    total += t
        return total

    if walk_views() != walk_lists():
        sys.exit("walk: the views and the lists differ")
    walk_times = interleaved_medians(args.repeat, walk_views, walk_lists)
    # Checked after every timing, so that the copy does not shape the heap the timed rounds start from.
    if copy() != data:
        sys.exit("body: the copy differs from the input")

    print(f"body: {BONES} bones x 3 tracks x {SEQUENCES} sequences, {VERTICES} vertices; {len(data) / 1e6:.2f} MB; "
          f"medians of {args.repeat} rounds taken in turns")
    print(f"{'case':<8}{'ostrel ms':>12}{'baseline ms':>14}{'ratio':>8}{'range':>16}  target")
    for case, (t_ours, t_base, low, high), target in (
        ("body", body_times, ">= 0.25 (copy / read+write)"),
        ("walk", walk_times, "none (lists / views)"),
    ):
        print(f"{case:<8}{t_ours * 1e3:>12.2f}{t_base * 1e3:>14.2f}{t_base / t_ours:>8.3f}{low:>8.3f}-{high:<7.3f}  "
              f"{target}")


if __name__ == "__main__":
    main()
