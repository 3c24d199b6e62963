"""Python-side cost of a whole 3.3.5 model through a client filesystem,
against moving the same files through the same filesystem in the same run.

The client is an MPQ archive made with StormLib (the tests' helper) holding a
model with `--sequences` sequences whose track data lives in .anim files and
`--views` .skin views, opened with a project directory.

    ours:     M2Wotlk().read(fs, key), then write(fs, key2) into the project
    baseline: fs.read_file of each of the model's files, then fs.add_file of
              the same bytes under as many new names: both sides read into
              new memory and store through the same filesystem

The written model must re-read equal to the one read, and every round must
store the same bytes; the baseline must store what it read. Target: ours
takes at most twice the baseline (ratio baseline / ours >= 0.5). Each side is
timed `--repeat` times, taking turns; the median is reported.

    python bench/m2_model_python_bench.py [--sequences 100] [--views 3] [--bones 20] [--keys 30] [--repeat 9]
"""

import argparse
import os
import statistics
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "python"))

import m2_bytes  # noqa: E402
import ostrel  # noqa: E402
from conftest import make_archive  # noqa: E402

MODEL = "Creature\\Bench\\Bench.m2"
OUT = "Creature\\Out\\Out.m2"


def client_files(sequences, views, bones, keys):
    body, anims = m2_bytes.wotlk_body("x" * sequences, views=views, bones=bones, keys=keys)
    files = {MODEL: body}
    for i in range(views):
        files["Creature\\Bench\\Bench%02d.skin" % i] = m2_bytes.skin_view()
    for (sid, variation), data in sorted(anims.items()):
        files["Creature\\Bench\\Bench%04d-%02d.anim" % (sid, variation)] = data
    return files


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--sequences", type=int, default=100)
    parser.add_argument("--views", type=int, default=3)
    parser.add_argument("--bones", type=int, default=20)
    parser.add_argument("--keys", type=int, default=30)
    parser.add_argument("--repeat", type=int, default=9)
    args = parser.parse_args()

    files = client_files(args.sequences, args.views, args.bones, args.keys)
    with tempfile.TemporaryDirectory() as tmp:
        client = os.path.join(tmp, "client")
        make_archive(os.path.join(client, "Data", "common.MPQ"), files)
        os.makedirs(os.path.join(client, "Data", "enUS"))
        settings = ostrel.fs.FileSystemSettings(client, ostrel.versions.wotlk,
                                                project_directory=os.path.join(tmp, "project"))
        with ostrel.fs.FileSystem.open(settings) as fs:
            names = list(files)
            copies = ["Creature\\Copy\\%d.bin" % i for i in range(len(names))]
            written = {}

            def ours():
                model = ostrel.formats.m2.M2Wotlk()
                model.read(fs, ostrel.FileKey(MODEL))
                model.write(fs, ostrel.FileKey(OUT))
                return model

            def baseline():
                for name, copy in zip(names, copies):
                    fs.add_file(copy, fs.read_file(name))

            model = ours()
            again = ostrel.formats.m2.M2Wotlk()
            again.read(fs, ostrel.FileKey(OUT))
            if again != model or len(model.skins) != args.views:
                sys.exit("ours: the written model does not re-read equal")
            out_names = [OUT] + ["Creature\\Out\\Out%02d.skin" % i for i in range(args.views)] + [
                "Creature\\Out\\Out%04d-00.anim" % i for i in range(args.sequences)]
            for name in out_names:
                written[name] = bytes(fs.read_file(name))

            t_ours, t_base = [], []
            for _ in range(args.repeat):
                start = time.perf_counter()
                ours()
                t_ours.append(time.perf_counter() - start)
                start = time.perf_counter()
                baseline()
                t_base.append(time.perf_counter() - start)
            for name in out_names:
                if bytes(fs.read_file(name)) != written[name]:
                    sys.exit(f"ours: {name} changed between rounds")
            for name, copy in zip(names, copies):
                if bytes(fs.read_file(copy)) != files[name]:
                    sys.exit(f"baseline: {copy} differs from {name}")

    mine, base = statistics.median(t_ours), statistics.median(t_base)
    size = sum(len(b) for b in files.values())
    print(f"model: {args.sequences} sequences in .anim files, {args.views} views, {args.bones} bones x "
          f"{args.keys} keys; {len(files)} files, {size / 1e6:.2f} MB")
    print(f"{'case':<8}{'ostrel ms':>12}{'baseline ms':>14}{'ratio':>10}  target")
    print(f"{'model':<8}{mine * 1e3:>12.2f}{base * 1e3:>14.2f}{base / mine:>10.3f}  >= 0.5 (baseline / read+write)")


if __name__ == "__main__":
    main()
