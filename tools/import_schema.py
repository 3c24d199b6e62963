#!/usr/bin/env python3
"""Turns the client-database definition data set into the committed schema.

Run by hand when the data set's pin changes, never by the build:

    tools/import_schema.py [DATASET_TABLES_DIR] [--check]

Reads <dir>/*.json (default ../shared/dbdefs/tables beside the project root)
and tools/schema_comments.txt, writes db/tables/schema/<ClassName>.tbl. With
--check nothing is written; any difference from the committed files exits 1.
Standard library only.
"""

import argparse
import json
import os
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
DEFAULT_INPUT = os.path.join(os.path.dirname(ROOT), "shared", "dbdefs", "tables")
SCHEMA_DIR = os.path.join(ROOT, "db", "tables", "schema")
COMMENTS = os.path.join(ROOT, "tools", "schema_comments.txt")

TYPES = ("i8", "u8", "i16", "u16", "i32", "u32", "i64", "u64", "f32", "string", "locstring8", "locstring16")
FLAGS = ("id", "relation", "non-inline")  # also the order they are written in
TABLE_FIELDS = {"class_name", "table_name", "releases", "column_lists"}
COLUMN_FIELDS = {"name", "type", "count", "array", "flags", "ref", "unverified"}
HEADER = "# {}: client-database table definition; CC BY-SA 4.0, see NOTICE\n"


class InputError(Exception):
    pass


def load_comments(path):
    """(table, column) -> text, from lines '<table> <column> <text>'."""
    comments = {}
    with open(path, encoding="utf-8") as f:
        for number, line in enumerate(f, 1):
            line = line.rstrip("\n")
            if not line or line.startswith("#"):
                continue
            parts = line.split(" ", 2)
            if len(parts) != 3 or not parts[2]:
                raise InputError(f"{path}:{number}: expected '<table> <column> <text>'")
            key = (parts[0], parts[1])
            if key in comments:
                raise InputError(f"{path}:{number}: {parts[0]} {parts[1]} has a comment already")
            comments[key] = (parts[2], number)
    return comments


def check_column(where, column):
    unknown = set(column) - COLUMN_FIELDS
    if unknown:
        raise InputError(f"{where}: unknown column fields {sorted(unknown)}")
    name = column.get("name")
    if not isinstance(name, str) or not name:
        raise InputError(f"{where}: a column has no name")
    if column.get("type") not in TYPES:
        raise InputError(f"{where}: column {name}: unknown type {column.get('type')!r}")
    count = column.get("count", 1)
    if not isinstance(count, int) or isinstance(count, bool) or not 1 <= count <= 32:
        raise InputError(f"{where}: column {name}: count {count!r} is not 1 to 32")
    if "array" in column and (column["array"] is not True or count != 1):
        raise InputError(f"{where}: column {name}: 'array' marks only one-element arrays")
    if "count" in column and count == 1 and "array" not in column:
        raise InputError(f"{where}: column {name}: count 1 without 'array'")
    flags = column.get("flags", [])
    if not isinstance(flags, list) or any(f not in FLAGS for f in flags) or len(set(flags)) != len(flags):
        raise InputError(f"{where}: column {name}: flags {flags!r} are not a subset of {list(FLAGS)}")
    if "ref" in column and (not isinstance(column["ref"], str) or "::" not in column["ref"]):
        raise InputError(f"{where}: column {name}: ref {column['ref']!r} is not 'Table::Column'")
    if "unverified" in column and column["unverified"] is not True:
        raise InputError(f"{where}: column {name}: 'unverified' is only ever true")


def load_table(path):
    where = os.path.basename(path)
    with open(path, encoding="utf-8") as f:
        data = json.load(f)
    if not isinstance(data, dict) or set(data) != TABLE_FIELDS:
        raise InputError(f"{where}: expected the fields {sorted(TABLE_FIELDS)}")
    lists = data["column_lists"]
    if not isinstance(lists, list) or not lists:
        raise InputError(f"{where}: no column lists")
    for column_list in lists:
        if not isinstance(column_list, list) or not column_list:
            raise InputError(f"{where}: an empty column list")
        for column in column_list:
            check_column(where, column)
    releases = {}
    for key, index in data["releases"].items():
        if not key.isdigit() or not 1 <= int(key) <= 11:
            raise InputError(f"{where}: unknown release {key!r}")
        if not isinstance(index, int) or isinstance(index, bool) or not 0 <= index < len(lists):
            raise InputError(f"{where}: release {key} maps to no column list ({index!r})")
        releases[int(key)] = index
    if not releases:
        raise InputError(f"{where}: the table exists in no release")
    if os.path.splitext(where)[0] != data["class_name"]:
        raise InputError(f"{where}: class name {data['class_name']!r} differs from the file name")
    return data, releases


def quote(text):
    return '"' + text.replace("\\", "\\\\").replace('"', '\\"') + '"'


def column_line(column, comment):
    kind = column["type"]
    if "count" in column:
        kind += f"[{column['count']}]"
    words = [column["name"], kind]
    flags = column.get("flags", [])
    words += [f for f in FLAGS if f in flags]
    if "ref" in column:
        words.append("ref=" + column["ref"])
    if column.get("unverified"):
        words.append("unverified")
    if comment is not None:
        words.append("comment=" + quote(comment))
    return "  " + " ".join(words) + "\n"


def render(data, releases, comments):
    class_name = data["class_name"]
    out = [HEADER.format(class_name)]
    table_line = "table " + class_name
    if data["table_name"] != class_name:
        table_line += " name=" + data["table_name"]
    out.append(table_line + "\n")
    out.append("releases " + " ".join(str(r) for r in sorted(releases)) + "\n")
    # Each distinct list once, blocks ordered by their first release.
    blocks = []
    for release in sorted(releases):
        column_list = data["column_lists"][releases[release]]
        for block in blocks:
            if block[0] == column_list:
                block[1].append(release)
                break
        else:
            blocks.append((column_list, [release]))
    for column_list, block_releases in blocks:
        out.append("columns " + " ".join(str(r) for r in block_releases) + "\n")
        for column in column_list:
            entry = comments.get((class_name, column["name"]))
            out.append(column_line(column, entry[0] if entry else None))
    return "".join(out)


def build(input_dir, comments_path):
    comments = load_comments(comments_path)
    files = sorted(f for f in os.listdir(input_dir) if f.endswith(".json"))
    if not files:
        raise InputError(f"{input_dir}: no table definitions")
    outputs = {}
    used = set()
    for name in files:
        data, releases = load_table(os.path.join(input_dir, name))
        class_name = data["class_name"]
        present = {c["name"] for cl in data["column_lists"] for c in cl}
        used |= {key for key in comments if key[0] == class_name and key[1] in present}
        outputs[class_name + ".tbl"] = render(data, releases, comments)
    for key, (_, number) in sorted(comments.items(), key=lambda kv: kv[1][1]):
        if key not in used:
            raise InputError(f"{comments_path}:{number}: no table {key[0]} with a column {key[1]}")
    return outputs


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("input", nargs="?", default=DEFAULT_INPUT, help="directory of <ClassName>.json files")
    parser.add_argument("--comments", default=COMMENTS)
    parser.add_argument("--output", default=SCHEMA_DIR)
    parser.add_argument("--check", action="store_true", help="compare with the committed schema instead of writing")
    args = parser.parse_args(argv)
    try:
        outputs = build(args.input, args.comments)
    except (InputError, OSError, ValueError) as e:
        print(f"import_schema: {e}", file=sys.stderr)
        return 1
    existing = {f for f in os.listdir(args.output) if f.endswith(".tbl")} if os.path.isdir(args.output) else set()
    if args.check:
        differences = sorted(existing ^ set(outputs))
        for name in sorted(outputs):
            if name in existing:
                with open(os.path.join(args.output, name), "rb") as f:
                    if f.read() != outputs[name].encode("utf-8"):
                        differences.append(name)
        for name in differences:
            print(f"import_schema: {name} differs from the data set", file=sys.stderr)
        return 1 if differences else 0
    os.makedirs(args.output, exist_ok=True)
    for name in sorted(existing - set(outputs)):
        os.remove(os.path.join(args.output, name))
    for name, text in outputs.items():
        with open(os.path.join(args.output, name), "w", encoding="utf-8", newline="\n") as f:
            f.write(text)
    return 0


if __name__ == "__main__":
    sys.exit(main())
