"""Python-side cost of M2 bodies, against plain Python work measured in the
same run.

(1) body: M2RootLegionPlus().read(data) followed by write() of a large
    Legion-layout body (150 bones with three tracks of 30 keys in each of 300
    sequences, 40,000 vertices, 20 particle emitters), against copying the
    same bytes with bytes(bytearray(data)). The written bytes must equal the
    input. Target: bytes per second at least 0.2 of the copy's.
(2) walk: summing every bone's translation.timestamps through the live
    views (bones -> track -> per-sequence arrays -> keys), against the same
    walk over nested Python lists of the same numbers. No target.

The body is built through the API and is not timed. Each side is timed
`--repeat` times; the median is reported.

    python bench/m2_python_bench.py [--repeat 9]
"""

import argparse
import sys

import ostrel
from bench_timing import median_time

common = ostrel.formats.common
m2root = ostrel.formats.m2.root
record = m2root.record

BONES, SEQUENCES, KEYS, VERTICES, EMITTERS = 150, 300, 30, 40000, 20


def large_body():
    body = m2root.M2RootLegionPlus()
    body.name = "bench"
    for i in range(SEQUENCES):
        body.sequences.append(record.M2SequenceWodPlus(id=i, flags=0x20, duration=1000))
    stamps = [[k * 33 for k in range(KEYS)]] * SEQUENCES
    bone = record.M2CompBoneWotlkPlus(parent_bone=-1)
    bone.translation.timestamps = stamps
    bone.translation.values = [ostrel.VectorC3Vector([common.C3Vector(k, 1, 2) for k in range(KEYS)])] * SEQUENCES
    bone.rotation.timestamps = stamps
    bone.rotation.values = [ostrel.VectorM2CompQuat([record.M2CompQuat()] * KEYS)] * SEQUENCES
    bone.scale.timestamps = stamps
    bone.scale.values = [ostrel.VectorC3Vector([common.C3Vector(1, 1, 1)] * KEYS)] * SEQUENCES
    body.bones.reserve(BONES)
    for i in range(BONES):
        bone.pivot = common.C3Vector(i, 0, 0)
        body.bones.append(bone)
    body.vertices.resize(VERTICES)
    for i, v in enumerate(body.vertices):
        v.pos = common.C3Vector(i, 1, 2)
    emitter = record.M2ParticleCataPlus()
    emitter.geometry_model_filename = "spells/particle.m2"
    for _ in range(EMITTERS):
        body.particle_emitters.append(emitter)
    return body


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--repeat", type=int, default=9)
    args = parser.parse_args()

    body = large_body()
    data = body.write()

    def ours():
        fresh = m2root.M2RootLegionPlus()
        fresh.read(data)
        return fresh.write()

    def copy():
        return bytes(bytearray(data))

    if ours() != data:
        sys.exit("body: the rewritten body differs from the input")
    t_ours = median_time(args.repeat, ours)
    t_copy = median_time(args.repeat, copy)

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
    t_views = median_time(args.repeat, walk_views)
    t_lists = median_time(args.repeat, walk_lists)

    print(f"body: {BONES} bones x 3 tracks x {SEQUENCES} sequences x {KEYS} keys, {VERTICES} vertices, "
          f"{EMITTERS} emitters; {len(data) / 1e6:.1f} MB")
    print(f"{'case':<8}{'ostrel ms':>12}{'baseline ms':>14}{'ratio':>10}  target")
    print(f"{'body':<8}{t_ours * 1e3:>12.2f}{t_copy * 1e3:>14.2f}{t_copy / t_ours:>10.3f}  >= 0.2 (copy / "
          "read+write)")
    print(f"{'walk':<8}{t_views * 1e3:>12.2f}{t_lists * 1e3:>14.2f}{t_lists / t_views:>10.3f}  none (lists / views)")


if __name__ == "__main__":
    main()
