"""Python registration units of the client-database table family.

Called by tools/gen_tables.py --python. Per unit it writes unit_NN_py.cpp,
which holds only what must be typed: one class creation per bound type and
its plain hooks. Names, docstrings, fields, methods and version selection
come from the unit's registration data, walked by bindings/db's shared loop.
shards_py.cpp lists the 96 unit registrars in unit order.
"""

import gen_tables as g


def table_type(layout):
    return f"::ostrel::db::tables::detail::{layout.table.class_name}Table<{g.cv_literal(layout.key)}>"


def emit_unit(number, tables):
    name = g.unit_name(number)
    out = [
        g.HEADER,
        '#include "bindings/db/shard.h"',
        f'#include "db/tables/{name}.h"',
        "",
        f"namespace ostrel_py::db::{name} {{",
        "namespace {",
        "",
        "using ::ostrel::db::TableBase;",
        "namespace row = ::ostrel::db::rowbase;",
        "namespace tab = ::ostrel::db::tables;",
        "",
    ]
    layouts = [layout for t in tables for layout in t.layouts]
    for i, layout in enumerate(layouts):
        out.append(f"using R{i} = {g.record_type(layout)};")
        out.append(f"using T{i} = {table_type(layout)};")
    out.append("")
    out.append("constexpr TableClasses tables[] = {")
    for t in tables:
        n = t.class_name
        out.append(f"    {{&hooks::make_class<row::{n}>, &hooks::make_class<tab::{n}_, TableBase>, "
                   f"&supertype_hooks<tab::{n}_>}},")
    out.append("};")
    out.append("")
    out.append("constexpr LayoutClasses layouts[] = {")
    for i, layout in enumerate(layouts):
        n = layout.table.class_name
        out.append(f"    {{&hooks::make_class<R{i}, row::{n}>, &hooks::make_class<T{i}, tab::{n}_>, "
                   f"&record_hooks<R{i}>, &table_hooks<T{i}>}},")
    out.append("};")
    out.append("")
    out.append("}  // namespace")
    out.append("")
    out.append("void register_table_shard(nb::module_ tables_module, nb::module_ rowbase_module) {")
    out.append(f"  run_shard(*::ostrel::db::registration::family()[{number - 1}], tables, layouts, tables_module, "
               "rowbase_module);")
    out.append("}")
    out.append("")
    out.append(f"}}  // namespace ostrel_py::db::{name}")
    out.append("")
    return "\n".join(out)


def emit_registrars():
    names = [g.unit_name(n) for n in range(1, g.UNIT_COUNT + 1)]
    out = [g.HEADER, '#include "bindings/db/shard.h"', "", "namespace ostrel_py::db {", ""]
    for n in names:
        out.append(f"namespace {n} {{ void register_table_shard(nb::module_ tables, nb::module_ rowbase); }}")
    out.append("")
    out.append("namespace {")
    out.append(f"constexpr ShardRegistrar registrars[{g.UNIT_COUNT}] = {{")
    out += [f"    &{n}::register_table_shard," for n in names]
    out.append("};")
    out.append("}  // namespace")
    out.append("")
    out.append("std::span<const ShardRegistrar> shard_registrars() { return registrars; }")
    out.append("")
    out.append("}  // namespace ostrel_py::db")
    out.append("")
    return "\n".join(out)


def outputs(family):
    files = {}
    for number in range(1, g.UNIT_COUNT + 1):
        files[g.unit_name(number) + "_py.cpp"] = emit_unit(number, family.units[number - 1])
    files["shards_py.cpp"] = emit_registrars()
    return files
