"""The client-database table schema: the model of db/tables/schema/*.tbl and
its parser. Part of tools/gen_tables.py; standard library only."""

import re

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
        self.part = 0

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


# The parser of one .tbl file.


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
