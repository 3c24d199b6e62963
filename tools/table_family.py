"""The table family: the schema's checks, the layouts it derives, and how the
tables are dealt into registration units and compilation parts. Part of
tools/gen_tables.py; standard library only."""

import os

from table_schema import (CPP_KEYWORDS, LOCSTRING_RELEASES, NAME_RE, PYTHON_KEYWORDS, Layout,
                          SchemaError, era_suffix, parse_file)

UNIT_COUNT = 96
# Compilation parts; a table's part is a hash of its class name, never its
# position among the others. A part's fixed cost (the shared headers, the
# inline code every part emits again) is about a third of the family's
# compile time at 48 parts; below 16 it gains nothing more.
PART_COUNT = 16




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


def part_of(class_name):
    """The compilation part of a table: FNV-1a (32 bits) of the class name, modulo PART_COUNT."""
    h = 0x811C9DC5
    for b in class_name.encode("utf-8"):
        h = ((h ^ b) * 0x01000193) & 0xFFFFFFFF
    return h % PART_COUNT


class Family:
    def __init__(self, tables):
        self.tables = sorted(tables, key=lambda t: t.class_name.encode("utf-8"))
        # Registration units: the sorted names dealt round-robin.
        self.units = [[] for _ in range(UNIT_COUNT)]
        for i, table in enumerate(self.tables):
            table.unit = i % UNIT_COUNT + 1
            self.units[i % UNIT_COUNT].append(table)
        # Compilation parts, each in name order.
        self.parts = [[] for _ in range(PART_COUNT)]
        for table in self.tables:
            table.part = part_of(table.class_name)
            self.parts[table.part].append(table)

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
