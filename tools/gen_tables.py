#!/usr/bin/env python3
"""Generates the client-database table family from db/tables/schema/*.tbl.

    tools/gen_tables.py SCHEMA_DIR OUT_DIR [--stamp FILE] [--python]

Writes OUT_DIR/unit_NN.h and unit_NN.cpp for the 96 registration units and
OUT_DIR/family.cpp; with --python also the binding units that
tools/gen_tables_py.py emits. A file is rewritten only when its text changes.
An invalid schema stops with "<file>:<line>: <message>" lines and exit
status 1. Standard library only (Python 3.9 or later); the build runs it.
"""

import argparse
import os
import re
import sys

UNIT_COUNT = 96

# Targeted releases by major number.
RELEASES = {
    1: (1, 12, 1, 5875),
    2: (2, 4, 3, 8606),
    3: (3, 3, 5, 12340),
    4: (4, 3, 4, 15595),
    5: (5, 4, 8, 18414),
    6: (6, 2, 4, 21742),
    7: (7, 3, 5, 26972),
    8: (8, 3, 7, 35662),
    9: (9, 2, 7, 45745),
    10: (10, 2, 7, 55664),
    11: (11, 2, 7, 65299),
}
EXPANSIONS = {
    1: "Vanilla", 2: "Tbc", 3: "Wotlk", 4: "Cata", 5: "Mop", 6: "Wod",
    7: "Legion", 8: "Bfa", 9: "Shadowlands", 10: "Dragonflight", 11: "TheWarWithin",
}
ERA_WORDS = {
    1: "vanilla", 2: "tbc", 3: "wotlk", 4: "cata", 5: "mop", 6: "wod",
    7: "legion", 8: "bfa", 9: "shadowlands", 10: "dragonflight", 11: "tww",
}


class Type:
    """What a schema type becomes: member type, ColumnKind, bits, signedness, SlotKind, language slots."""

    def __init__(self, member, kind, bits, signed, slot, loc_slots=0):
        self.member, self.kind, self.bits, self.signed = member, kind, bits, signed
        self.slot, self.loc_slots = slot, loc_slots

    @property
    def is_int(self):
        return self.kind == "Int"

    @property
    def is_text(self):
        return self.kind in ("String", "LocString")


TYPES = {
    "i8": Type("std::int8_t", "Int", 8, 1, "Int8"),
    "u8": Type("std::uint8_t", "Int", 8, 0, "UInt8"),
    "i16": Type("std::int16_t", "Int", 16, 1, "Int16"),
    "u16": Type("std::uint16_t", "Int", 16, 0, "UInt16"),
    "i32": Type("std::int32_t", "Int", 32, 1, "Int32"),
    "u32": Type("std::uint32_t", "Int", 32, 0, "UInt32"),
    "i64": Type("std::int64_t", "Int", 64, 1, "Int64"),
    "u64": Type("std::uint64_t", "Int", 64, 0, "UInt64"),
    "f32": Type("float", "Float", 32, 0, "Float"),
    "string": Type("std::string", "String", 32, 0, "String"),
    "locstring8": Type("::ostrel::db::LocString<8>", "LocString", 32, 0, "LocString", 8),
    "locstring16": Type("::ostrel::db::LocString<16>", "LocString", 32, 0, "LocString", 16),
}
LOCSTRING_RELEASES = {"locstring8": (1,), "locstring16": (2, 3)}
FLAG_ORDER = ("id", "relation", "non-inline")

CPP_KEYWORDS = set(
    "alignas alignof and and_eq asm auto bitand bitor bool break case catch char char8_t char16_t char32_t "
    "class compl concept const consteval constexpr constinit const_cast continue co_await co_return co_yield "
    "decltype default delete do double dynamic_cast else enum explicit export extern false float for friend "
    "goto if inline int long mutable namespace new noexcept not not_eq nullptr operator or or_eq private "
    "protected public register reinterpret_cast requires return short signed sizeof static static_assert "
    "static_cast struct switch template this thread_local throw true try typedef typeid typename union "
    "unsigned using virtual void volatile wchar_t while xor xor_eq".split())
PYTHON_KEYWORDS = set(
    "False None True and as assert async await break class continue def del elif else except finally for "
    "from global if import in is lambda nonlocal not or pass raise return try while with yield".split())

NAME_RE = re.compile(r"[a-z][a-z0-9_]*\Z")
CLASS_RE = re.compile(r"[A-Za-z][A-Za-z0-9_]*\Z")
TABLE_NAME_RE = re.compile(r"[A-Za-z][A-Za-z0-9_-]*\Z")
TYPE_RE = re.compile(r"([a-z0-9]+)(?:\[([0-9]+)\])?\Z")
REF_RE = re.compile(r"[A-Za-z_][A-Za-z0-9_-]*::[A-Za-z_][A-Za-z0-9_]*\Z")


class SchemaError(Exception):
    def __init__(self, errors):
        super().__init__("\n".join(errors))
        self.errors = errors


# ---------------------------------------------------------------- the model


class ColumnDef:
    def __init__(self, name, type_name, count, padding_array, flags, ref, unverified, comment, line):
        self.name, self.type_name, self.count = name, type_name, count
        self.padding_array = padding_array  # written "[1]": a one-element array
        self.flags, self.ref, self.unverified, self.comment = flags, ref, unverified, comment
        self.line = line

    @property
    def type(self):
        return TYPES[self.type_name]

    @property
    def is_id(self):
        return "id" in self.flags

    @property
    def is_relation(self):
        return "relation" in self.flags

    @property
    def non_inline(self):
        return "non-inline" in self.flags

    @property
    def is_array(self):
        return self.count > 1 or self.padding_array

    def key(self):
        """The Column fields (and member shape) a layout change compares."""
        return (self.name, self.type_name, self.count, self.padding_array, self.is_id, self.is_relation,
                self.non_inline)

    def doc(self):
        """The documentation text: comment, reference, unverified mark, joined by one blank."""
        parts = []
        if self.comment is not None:
            parts.append(self.comment)
        if self.ref is not None:
            parts.append("References " + self.ref + ".")
        if self.unverified:
            parts.append("(column name unverified)")
        return " ".join(parts) if parts else None


class Block:
    def __init__(self, releases, line):
        self.releases, self.line, self.columns = releases, line, []


class TableDef:
    def __init__(self, path, class_name, table_name, line):
        self.path, self.class_name, self.table_name, self.line = path, class_name, table_name, line
        self.releases = []
        self.releases_line = line
        self.blocks = []
        self.layouts = []
        self.unit = 0

    @property
    def change_points(self):
        return [layout.key for layout in self.layouts[1:]]

    @property
    def row_doc(self):
        return f"One row of the {self.class_name} client-database table."

    @property
    def table_doc(self):
        return (f"The {self.class_name} client-database table "
                f"(DBFilesClient/{snake_case(self.class_name)}.db2 or .dbc).")


class Layout:
    def __init__(self, table, key, block):
        self.table, self.key, self.block = table, key, block
        self.served = [key]
        self.era = ""

    @property
    def columns(self):
        return self.block.columns

    @property
    def version(self):
        return RELEASES[self.key]

    @property
    def record_class(self):
        return f"{self.table.class_name}Record{self.era}"

    @property
    def table_class(self):
        return f"{self.table.class_name}{self.era}"

    @property
    def record_doc(self):
        return f"A {self.table.class_name} table row for {ERA_WORDS[self.key]}+ clients."

    @property
    def table_doc(self):
        return f"The {self.table.class_name} client-database table."

    @property
    def string_record(self):
        return any(c.type.is_text for c in self.columns)

    @property
    def id_slot(self):
        for i, c in enumerate(self.columns):
            if c.is_id:
                return i
        return -1


def snake_case(class_name):
    out = []
    for i, ch in enumerate(class_name):
        if ch.isupper() and i > 0:
            before = class_name[i - 1]
            after = class_name[i + 1] if i + 1 < len(class_name) else ""
            if before.islower() or before.isdigit() or (before.isupper() and after.islower()):
                out.append("_")
        out.append(ch.lower())
    return "".join(out)


def era_suffix(first, last, is_last_layout):
    if first == last:
        return EXPANSIONS[first]
    if is_last_layout:
        return EXPANSIONS[first] + "Plus"
    return EXPANSIONS[first] + "To" + EXPANSIONS[last]


# ---------------------------------------------------------------- parsing


def unquote(text, where, errors):
    """The text of comment="...", with \\" and \\\\ escapes; None when malformed."""
    if len(text) < 2 or not text.startswith('"') or not text.endswith('"'):
        errors.append(f"{where}: a comment is written comment=\"<text>\"")
        return None
    out, i, body = [], 0, text[1:-1]
    while i < len(body):
        ch = body[i]
        if ch == "\\":
            if i + 1 >= len(body) or body[i + 1] not in '"\\':
                errors.append(f"{where}: a comment escapes only \\\" and \\\\")
                return None
            out.append(body[i + 1])
            i += 2
            continue
        if ch == '"':
            errors.append(f"{where}: a quote inside a comment must be escaped")
            return None
        out.append(ch)
        i += 1
    return "".join(out)


def split_column_line(rest):
    """Words of a column line; comment="..." is one word even with blanks inside."""
    marker = rest.find(' comment="')
    if marker < 0:
        return rest.split(), None
    return rest[:marker].split(), rest[marker + len(" comment="):]


def parse_releases(words, where, errors):
    releases = []
    for w in words:
        if not w.isdigit() or int(w) not in RELEASES:
            errors.append(f"{where}: '{w}' is not a release (1 to 11)")
            return None
        releases.append(int(w))
    if not releases:
        errors.append(f"{where}: no releases listed")
        return None
    if releases != sorted(set(releases)):
        errors.append(f"{where}: releases must be ascending and distinct")
        return None
    return releases


def parse_column(rest, where, errors):
    words, comment_text = split_column_line(rest)
    if len(words) < 2:
        errors.append(f"{where}: a column line is '<name> <type>[<count>]' followed by its annotations")
        return None
    name, type_word = words[0], words[1]
    m = TYPE_RE.match(type_word)
    if not m or m.group(1) not in TYPES:
        errors.append(f"{where}: column {name}: unknown type '{type_word}'")
        return None
    type_name = m.group(1)
    padding_array = False
    count = 1
    if m.group(2) is not None:
        count = int(m.group(2))
        if not 1 <= count <= 32:
            errors.append(f"{where}: column {name}: count {count} is not 1 to 32")
            return None
        padding_array = count == 1
    flags, ref, unverified = [], None, False
    for w in words[2:]:
        if w in FLAG_ORDER:
            if w in flags:
                errors.append(f"{where}: column {name}: '{w}' given twice")
                return None
            flags.append(w)
        elif w.startswith("ref="):
            if ref is not None or not REF_RE.match(w[4:]):
                errors.append(f"{where}: column {name}: a reference is one ref=<Table>::<Column>")
                return None
            ref = w[4:]
        elif w == "unverified":
            if unverified:
                errors.append(f"{where}: column {name}: 'unverified' given twice")
                return None
            unverified = True
        else:
            errors.append(f"{where}: column {name}: unknown annotation '{w}'")
            return None
    comment = None
    if comment_text is not None:
        comment = unquote(comment_text, where, errors)
        if comment is None:
            return None
    return ColumnDef(name, type_name, count, padding_array, set(flags), ref, unverified, comment, 0)


def parse_file(path, display):
    """One .tbl file; returns (TableDef or None, errors)."""
    errors = []
    table = None
    block = None
    with open(path, encoding="utf-8") as f:
        lines = f.read().split("\n")
    if lines and lines[-1] == "":
        lines.pop()
    for number, line in enumerate(lines, 1):
        if errors:
            break  # what follows a malformed line would only repeat it
        where = f"{display}:{number}"
        if not line or line.startswith("#"):
            continue
        if line.startswith("  "):
            if block is None:
                errors.append(f"{where}: a column line outside a columns block")
                continue
            column = parse_column(line[2:], where, errors)
            if column is not None:
                column.line = number
                block.columns.append(column)
            continue
        words = line.split(" ")
        if words[0] == "table":
            if table is not None:
                errors.append(f"{where}: a second table line")
                continue
            if len(words) not in (2, 3) or (len(words) == 3 and not words[2].startswith("name=")):
                errors.append(f"{where}: a table line is 'table <ClassName>' with an optional name=<TableName>")
                continue
            class_name = words[1]
            table_name = words[2][5:] if len(words) == 3 else class_name
            if not CLASS_RE.match(class_name):
                errors.append(f"{where}: '{class_name}' is not a valid class name")
            elif not TABLE_NAME_RE.match(table_name):
                errors.append(f"{where}: '{table_name}' is not a valid table name")
            table = TableDef(display, class_name, table_name, number)
        elif words[0] == "releases":
            if table is None or table.releases or table.blocks:
                errors.append(f"{where}: 'releases' comes once, after the table line")
                continue
            table.releases = parse_releases(words[1:], where, errors) or []
            table.releases_line = number
        elif words[0] == "columns":
            if table is None or not table.releases:
                errors.append(f"{where}: a columns block before the table's releases")
                block = None
                continue
            releases = parse_releases(words[1:], where, errors)
            block = Block(releases or [], number)
            table.blocks.append(block)
        else:
            errors.append(f"{where}: unknown line '{words[0]}'")
    if table is None and not errors:
        errors.append(f"{display}:1: no table line")
    return table, errors


# ---------------------------------------------------------------- validation


def check_block(table, block, errors):
    where = f"{table.path}:{block.line}"
    if not block.columns:
        errors.append(f"{where}: an empty columns block")
        return
    first_release = block.releases[0] if block.releases else 0
    seen = set()
    ids, relations = [], []
    last = len(block.columns) - 1
    for index, c in enumerate(block.columns):
        at = f"{table.path}:{c.line}"
        if not NAME_RE.match(c.name) or "__" in c.name:
            errors.append(f"{at}: column name '{c.name}' is not a lower-case snake identifier")
        elif c.name in CPP_KEYWORDS or c.name in PYTHON_KEYWORDS:
            errors.append(f"{at}: column name '{c.name}' is a C++ or Python keyword")
        if c.name in seen:
            errors.append(f"{at}: column name '{c.name}' repeats within the column list")
        seen.add(c.name)
        t = c.type
        if t.kind == "LocString":
            if c.is_array:
                errors.append(f"{at}: column {c.name}: a locstring is never an array")
            allowed = LOCSTRING_RELEASES[c.type_name]
            bad = [r for r in block.releases if r not in allowed]
            if bad:
                errors.append(f"{at}: column {c.name}: {c.type_name} exists only at release "
                              f"{' and '.join(str(r) for r in allowed)}, not at {bad[0]}")
        if c.is_id:
            ids.append(c)
            if not t.is_int or c.is_array:
                errors.append(f"{at}: column {c.name}: the id column is an integer with count 1")
            if c.is_relation:
                errors.append(f"{at}: column {c.name}: the id column is never the relation column")
        if c.is_relation:
            relations.append(c)
            if not t.is_int or c.is_array:
                errors.append(f"{at}: column {c.name}: the relation column is an integer with count 1")
            if first_release and first_release < 7:
                errors.append(f"{at}: column {c.name}: relation exists only at release 7 or later")
        if c.non_inline:
            if first_release and first_release < 7:
                errors.append(f"{at}: column {c.name}: non-inline exists only at release 7 or later")
            if not ((c.is_id and index == 0) or (c.is_relation and index == last)):
                errors.append(f"{at}: column {c.name}: non-inline is only the first column when it is the "
                              "id, or the last when it is the relation")
    if len(ids) > 1:
        errors.append(f"{table.path}:{ids[1].line}: a column list has at most one id column")
    if len(relations) > 1:
        errors.append(f"{table.path}:{relations[1].line}: a column list has at most one relation column")


def check_table(table, errors):
    if not table.releases:
        errors.append(f"{table.path}:{table.line}: the table lists no releases")
        return
    if not table.blocks:
        errors.append(f"{table.path}:{table.releases_line}: the table has no columns block")
        return
    placed = {}
    previous_first = 0
    for block in table.blocks:
        for r in block.releases:
            if r not in table.releases:
                errors.append(f"{table.path}:{block.line}: release {r} is not among the table's releases")
            elif r in placed:
                errors.append(f"{table.path}:{block.line}: release {r} is in two columns blocks")
            placed[r] = block
        if block.releases:
            if block.releases[0] < previous_first:
                errors.append(f"{table.path}:{block.line}: columns blocks are ordered by their first release")
            previous_first = block.releases[0]
        check_block(table, block, errors)
    for r in table.releases:
        if r not in placed:
            errors.append(f"{table.path}:{table.releases_line}: release {r} has no columns block")


# ---------------------------------------------------------------- derivation


def derive_layouts(table):
    """A layout starts at the first existing release and wherever the list differs from the previous one."""
    list_of = {r: block for block in table.blocks for r in block.releases}
    layouts, previous = [], None
    for r in table.releases:
        block = list_of[r]
        keys = [c.key() for c in block.columns]
        if previous is None or keys != previous:
            layouts.append(Layout(table, r, block))
        else:
            layouts[-1].served.append(r)
        previous = keys
    for i, layout in enumerate(layouts):
        layout.era = era_suffix(layout.served[0], layout.served[-1], i == len(layouts) - 1)
    table.layouts = layouts


class Family:
    def __init__(self, tables):
        self.tables = sorted(tables, key=lambda t: t.class_name.encode("utf-8"))
        self.units = [[] for _ in range(UNIT_COUNT)]
        for i, table in enumerate(self.tables):
            table.unit = i % UNIT_COUNT + 1
            self.units[i % UNIT_COUNT].append(table)

    def table(self, class_name):
        for t in self.tables:
            if t.class_name == class_name:
                return t
        raise KeyError(class_name)

    def layouts(self):
        return [layout for t in self.tables for layout in t.layouts]


def load(schema_dir):
    """Parses, validates and derives the whole family; raises SchemaError."""
    files = sorted(f for f in os.listdir(schema_dir) if f.endswith(".tbl"))
    errors, tables = [], []
    for name in files:
        display = os.path.join(schema_dir, name)
        table, file_errors = parse_file(display, display)
        errors += file_errors
        if table is None or file_errors:
            continue
        if table.class_name + ".tbl" != name:
            errors.append(f"{display}:{table.line}: table {table.class_name} lives in {name}")
        check_table(table, errors)
        tables.append(table)
    if not files:
        errors.append(f"{schema_dir}: no .tbl files")
    by_name = {}
    for table in tables:
        if table.class_name in by_name:
            errors.append(f"{table.path}:{table.line}: table {table.class_name} is defined twice "
                          f"(first in {os.path.basename(by_name[table.class_name].path)})")
        by_name.setdefault(table.class_name, table)
    if errors:
        raise SchemaError(errors)
    for table in tables:
        derive_layouts(table)
    names = {t.class_name: t for t in tables}
    derived = {}
    for table in sorted(tables, key=lambda t: t.class_name):
        for layout in table.layouts:
            for name in (layout.record_class, layout.table_class):
                if name in names:
                    errors.append(f"{table.path}:{layout.block.line}: class name {name} collides with a table")
                elif name in derived:
                    errors.append(f"{table.path}:{layout.block.line}: class name {name} is derived twice "
                                  f"(also by {os.path.basename(derived[name].path)})")
                derived.setdefault(name, table)
    if errors:
        raise SchemaError(errors)
    return Family(tables)


# ---------------------------------------------------------------- emission


def c_string(text):
    out = ['"']
    for b in text.encode("utf-8"):
        ch = chr(b)
        if ch in '"\\':
            out.append("\\" + ch)
        elif 32 <= b < 127 and ch != "?":  # no trigraph surprises
            out.append(ch)
        else:
            out.append(f"\\{b:03o}")
    out.append('"')
    return "".join(out)


def cv_literal(release):
    return "::ostrel::ClientVersion{%d, %d, %d, %d}" % RELEASES[release]


def release_set(releases):
    bits = 0
    for r in releases:
        bits |= 1 << (r - 1)
    return f"0x{bits:03x}"


class Pool:
    """The per-unit string pool: zero-terminated texts, each stored once."""

    def __init__(self):
        self.offsets, self.texts, self.size = {}, [], 0

    def add(self, text):
        if text is None:
            return None
        if text not in self.offsets:
            self.offsets[text] = self.size
            self.texts.append(text)
            self.size += len(text.encode("utf-8")) + 1
        return self.offsets[text]

    def ref(self, text):
        offset = self.add(text)
        return "no_text" if offset is None else str(offset)


def unit_name(number):
    return f"unit_{number:02d}"


def record_type(layout):
    return f"::ostrel::db::tables::detail::{layout.table.class_name}Record<{cv_literal(layout.key)}>"


def supertype(table):
    return f"::ostrel::db::tables::{table.class_name}_"


def member_type(column):
    t = column.type.member
    return f"std::array<{t}, {column.count}>" if column.is_array else t


def emit_header(number, tables):
    out = [
        "// Generated by tools/gen_tables.py from db/tables/schema; do not edit.",
        "#pragma once",
        "#include <array>",
        "#include <cstdint>",
        "#include <string>",
        "",
        '#include "db/tables/table_types.h"',
        "",
        "namespace ostrel::db::rowbase {",
    ]
    for t in tables:
        n = t.class_name
        out.append(f"struct {n} {{")
        out.append(f"  friend constexpr bool operator==(const {n}&, const {n}&) {{ return true; }}")
        out.append("};")
    out.append("}  // namespace ostrel::db::rowbase")
    out.append("")
    out.append("namespace ostrel::db::tables {")
    for t in tables:
        out.append(f"struct {t.class_name}_ : ::ostrel::db::TableBase {{}};")
    out.append("}  // namespace ostrel::db::tables")
    out.append("")
    out.append("namespace ostrel::db::tables::detail {")
    for t in tables:
        n = t.class_name
        out.append(f"template <::ostrel::ClientVersion CV>")
        out.append(f"struct {n}Record;")
        for layout in t.layouts:
            out.append("template <>")
            out.append(f"struct {n}Record<{cv_literal(layout.key)}> : ::ostrel::db::rowbase::{n} {{")
            for c in layout.columns:
                out.append(f"  {member_type(c)} {c.name}{{}};")
            out.append(f"  friend bool operator==(const {n}Record&, const {n}Record&) = default;")
            out.append("};")
        out.append("template <::ostrel::ClientVersion CV>")
        out.append(f"using {n}Table = ::ostrel::db::LayoutTable<{supertype(t)}, {n}Record<CV>>;")
    out.append("}  // namespace ostrel::db::tables::detail")
    out.append("")
    out.append("namespace ostrel::db {")
    for t in tables:
        for layout in t.layouts:
            r = record_type(layout)
            out.append("template <>")
            out.append(f"struct LayoutOf<{r}> {{")
            out.append("  static const ErasedRecordOps ops;")
            out.append("  static const TableInfo info;")
            out.append("};")
            out.append(f"extern template class LayoutTable<{supertype(t)}, {r}>;")
    out.append("}  // namespace ostrel::db")
    out.append("")
    return "\n".join(out)


def slot_line(alias, c):
    t = c.type
    offset = f"offsetof({alias}, {c.name})"
    if t.kind == "LocString":
        mask = f"offsetof({alias}, {c.name}) + offsetof({t.member}, flags)"
        stride = "sizeof(std::string)"
    else:
        mask = "0"
        stride = f"sizeof({t.member})"
    return f"    {{{offset}, {mask}, {stride}, ::ostrel::db::SlotKind::{t.slot}}},"


def column_line(pool, c):
    t = c.type
    fields = [f"pool + {pool.add(c.name)}", f"::ostrel::db::ColumnKind::{t.kind}", str(t.bits), str(t.signed),
              str(c.count), str(t.loc_slots), str(int(c.is_id)), str(int(c.is_relation)), str(int(c.non_inline))]
    return "    {" + ", ".join(fields) + "},"


def accessor_of(c):
    if c.type.kind == "LocString":
        return "LocString", c.type.loc_slots
    if c.is_array:
        return "Array", c.count
    return "Scalar", 1


def emit_source(number, tables):
    pool = Pool()
    layouts = [layout for t in tables for layout in t.layouts]
    body = []
    # Column arrays are shared within the unit where identical.
    column_arrays = {}
    layout_columns = []
    for layout in layouts:
        lines = tuple(column_line(pool, c) for c in layout.columns)
        if lines not in column_arrays:
            column_arrays[lines] = len(column_arrays)
        layout_columns.append(column_arrays[lines])
    for t in tables:
        for text in (t.class_name, t.table_name, t.row_doc, t.table_doc):
            pool.add(text)
        for layout in t.layouts:
            for text in (layout.record_class, layout.table_class, layout.record_doc, layout.table_doc):
                pool.add(text)
            for c in layout.columns:
                pool.add(c.doc())

    for i, layout in enumerate(layouts):
        body.append(f"using L{i} = {record_type(layout)};")
    body.append("")
    for lines, index in column_arrays.items():
        body.append(f"constexpr ::ostrel::db::Column columns_{index}[] = {{")
        body += lines
        body.append("};")
    body.append("")
    for i, layout in enumerate(layouts):
        body.append(f"constexpr ::ostrel::db::RecordSlot slots_{i}[] = {{")
        body += [slot_line(f"L{i}", c) for c in layout.columns]
        body.append("};")
    body.append("")

    defs = []
    for i, layout in enumerate(layouts):
        alias = f"{unit_name(number)}_data::L{i}"
        defs.append(f"constinit const ErasedRecordOps LayoutOf<{alias}>::ops =")
        defs.append(f"    OpsFor<{alias}>::make({unit_name(number)}_data::slots_{i}, {len(layout.columns)}, "
                    f"{layout.id_slot});")
        defs.append(f"constinit const TableInfo LayoutOf<{alias}>::info{{")
        defs.append(f"    {cv_literal(layout.key)},")
        defs.append(f"    std::string_view({unit_name(number)}_data::pool + {pool.add(layout.table.table_name)}, "
                    f"{len(layout.table.table_name)}),")
        defs.append(f"    std::span<const Column>({unit_name(number)}_data::columns_{layout_columns[i]})}};")
        defs.append(f"template class LayoutTable<{supertype(layout.table)}, {alias}>;")

    reg = []
    reg.append("constexpr TableEntry tables[] = {")
    first_layout = 0
    for t in tables:
        reg.append(f"    {{{pool.ref(t.class_name)}, {pool.ref(t.table_name)}, {pool.ref(t.row_doc)}, "
                   f"{pool.ref(t.table_doc)}, {release_set(t.change_points)}, {release_set(t.releases)}, "
                   f"{first_layout}, {len(t.layouts)}}},")
        first_layout += len(t.layouts)
    reg.append("};")
    reg.append("constexpr LayoutEntry layouts[] = {")
    first_column = 0
    for i, layout in enumerate(layouts):
        reg.append(f"    {{{pool.ref(layout.record_class)}, {pool.ref(layout.table_class)}, "
                   f"{pool.ref(layout.record_doc)}, {pool.ref(layout.table_doc)}, {release_set(layout.served)}, "
                   f"{int(layout.string_record)}, {first_column}, {len(layout.columns)}, "
                   f"&LayoutOf<L{i}>::info, &LayoutOf<L{i}>::ops}},")
        first_column += len(layout.columns)
    reg.append("};")
    reg.append("constexpr ColumnEntry columns[] = {")
    for i, layout in enumerate(layouts):
        for c in layout.columns:
            accessor, count = accessor_of(c)
            reg.append(f"    {{{pool.ref(c.name)}, offsetof(L{i}, {c.name}), {pool.ref(c.doc())}, "
                       f"AccessorKind::{accessor}, SlotKind::{c.type.slot}, {count}}},")
    reg.append("};")

    pool_lines = [f"constexpr char pool[] ="]
    pool_lines += ["    " + c_string(text + "\0") for text in pool.texts]
    pool_lines[-1] += ";"
    if not pool.texts:
        pool_lines = ['constexpr char pool[] = "";']

    name = unit_name(number)
    out = [
        "// Generated by tools/gen_tables.py from db/tables/schema; do not edit.",
        f'#include "db/tables/{name}.h"',
        "",
        "#include <cstddef>",
        "#include <span>",
        "#include <string_view>",
        "",
        '#include "db/tables/record_ops.h"',
        '#include "db/tables/registration.h"',
        "",
        f"namespace ostrel::db::{name}_data {{",
        "namespace {",
        "",
    ]
    out += pool_lines
    out.append("")
    out += body
    out.append("}  // namespace")
    out.append(f"}}  // namespace ostrel::db::{name}_data")
    out.append("")
    out.append("namespace ostrel::db {")
    out += defs
    out.append("}  // namespace ostrel::db")
    out.append("")
    out.append(f"namespace ostrel::db::{name}_data {{")
    out.append("namespace {")
    out.append("using namespace ::ostrel::db::registration;")
    out.append("using ::ostrel::db::LayoutOf;")
    out.append("using ::ostrel::db::SlotKind;")
    out += reg
    out.append("}  // namespace")
    out.append(f"}}  // namespace ostrel::db::{name}_data")
    out.append("")
    out.append("namespace ostrel::db::registration {")
    out.append(f"extern const Unit {name};")
    out.append(f"constinit const Unit {name}{{{number}, {name}_data::pool, sizeof({name}_data::pool), "
               f"{name}_data::tables, {name}_data::layouts, {name}_data::columns}};")
    out.append("}  // namespace ostrel::db::registration")
    out.append("")
    return "\n".join(out)


def emit_family():
    names = [unit_name(n) for n in range(1, UNIT_COUNT + 1)]
    out = [
        "// Generated by tools/gen_tables.py from db/tables/schema; do not edit.",
        '#include "db/tables/registration.h"',
        "",
        "namespace ostrel::db::registration {",
    ]
    out += [f"extern const Unit {n};" for n in names]
    out.append("")
    out.append("namespace {")
    out.append(f"constinit const Unit* const units[{UNIT_COUNT}] = {{")
    out += [f"    &{n}," for n in names]
    out.append("};")
    out.append("}  // namespace")
    out.append("")
    out.append("std::span<const Unit* const> family() { return units; }")
    out.append("")
    out.append("}  // namespace ostrel::db::registration")
    out.append("")
    return "\n".join(out)


def cpp_outputs(family):
    files = {}
    for number in range(1, UNIT_COUNT + 1):
        tables = family.units[number - 1]
        files[unit_name(number) + ".h"] = emit_header(number, tables)
        files[unit_name(number) + ".cpp"] = emit_source(number, tables)
    files["family.cpp"] = emit_family()
    return files


def python_outputs(family):
    # The Python face of the family lives in its own emitter module.
    sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
    import gen_tables_py  # noqa: E402

    return gen_tables_py.outputs(family)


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


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("schema", help="directory of <ClassName>.tbl files")
    parser.add_argument("out", help="directory the generated sources go to")
    parser.add_argument("--stamp", help="file touched after a successful run")
    parser.add_argument("--python", action="store_true", help="also emit the binding units")
    args = parser.parse_args(argv)
    try:
        family = load(args.schema)
    except SchemaError as e:
        for line in e.errors:
            print(line, file=sys.stderr)
        return 1
    files = cpp_outputs(family)
    if args.python:
        files.update(python_outputs(family))
    os.makedirs(args.out, exist_ok=True)
    for name, text in files.items():
        write_if_changed(os.path.join(args.out, name), text)
    if args.stamp:
        with open(args.stamp, "w") as f:
            f.write("")
    return 0


if __name__ == "__main__":
    sys.exit(main())
