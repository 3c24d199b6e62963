#!/usr/bin/env python3
"""Generates the client-database table family from db/tables/schema/*.tbl.

    tools/gen_tables.py SCHEMA_DIR OUT_DIR [--stamp FILE] [--sample NAME...]
    tools/gen_tables.py --files-of NAME...

Writes OUT_DIR/by_name/<Name>.h for every table, OUT_DIR/part_NN.cpp for the
compilation parts and OUT_DIR/family.cpp (the parts and the order of the 96
registration units). A table's part follows from its class name alone, so a
new table changes its own header, one part and family.cpp. A file is
rewritten only when its text changes; a part or table header in OUT_DIR that
the run does not write (a removed table's, a part beyond the count) is
deleted. --sample also writes OUT_DIR/sample.cpp,
a part holding only the named tables (for builds that need a few tables, not
the family). --files-of prints the part file of each named table, one a line.
An invalid schema stops with "<file>:<line>: <message>" lines and exit
status 1. Standard library only (Python 3.9 or later); the build runs it.

The work is split by stage: table_schema.py parses the schema files,
table_family.py checks them and derives layouts, units and parts, and
table_emitter.py writes the C++ text.
"""

import argparse
import os
import re
import sys

# The generator's modules live beside it.
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from table_emitter import cpp_outputs, emit_source, part_name  # noqa: E402
from table_family import PART_COUNT, load, part_of  # noqa: E402
from table_schema import SchemaError  # noqa: E402


def write_if_changed(path, text):
    data = text.encode("utf-8")
    try:
        with open(path, "rb") as f:
            if f.read() == data:
                return
    except OSError:
        pass
    with open(path, "wb") as f:
        f.write(data)


def remove_stale(out, written):
    """Deletes the parts and table headers under `out` that this run did not write.

    An old build tree would otherwise keep a removed table's header, which
    an include could still find there but not in a fresh clone. Only names
    of the generator's own forms go: part_NN.cpp, and headers in by_name/."""
    names = [n for n in os.listdir(out) if re.fullmatch(r"part_[0-9]+\.cpp", n)]
    by_name = os.path.join(out, "by_name")
    if os.path.isdir(by_name):
        names += ["by_name/" + n for n in os.listdir(by_name) if n.endswith(".h")]
    for relative in names:
        path = os.path.join(out, relative)
        if relative not in written and os.path.isfile(path):
            os.remove(path)


def main(argv=None):
    argv = sys.argv[1:] if argv is None else argv
    if argv[:1] == ["--files-of"]:
        for name in argv[1:]:
            print(part_name(part_of(name)) + ".cpp")
        return 0
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("schema", help="directory of <ClassName>.tbl files")
    parser.add_argument("out", help="directory the generated sources go to")
    parser.add_argument("--stamp", help="file touched after a successful run")
    parser.add_argument("--sample", nargs="+", default=[], metavar="NAME",
                        help="tables of sample.cpp, by class name")
    args = parser.parse_args(argv)
    try:
        family = load(args.schema)
    except SchemaError as e:
        for line in e.errors:
            print(line, file=sys.stderr)
        return 1
    known = {t.class_name: t for t in family.tables}
    unknown = [n for n in args.sample if n not in known]
    if unknown:
        print(f"--sample: no table {unknown[0]}", file=sys.stderr)
        return 1
    files = cpp_outputs(family)
    if args.sample:
        chosen = sorted({known[n] for n in args.sample}, key=lambda t: t.class_name.encode("utf-8"))
        files["sample.cpp"] = emit_source(PART_COUNT, chosen, "sample")
    for name, text in files.items():
        path = os.path.join(args.out, name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        write_if_changed(path, text)
    remove_stale(args.out, files.keys())
    if args.stamp:
        with open(args.stamp, "w") as f:
            f.write("")
    return 0


if __name__ == "__main__":
    sys.exit(main())
