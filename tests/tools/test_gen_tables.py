"""The table generator: its model of the committed schema, its naming rules and
its refusal of malformed schemas."""

import os
import subprocess
import sys

import pytest

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
SCHEMA = os.path.join(ROOT, "db", "tables", "schema")


# The generator's modules import each other by name, from tools/.
sys.path.insert(0, os.path.join(ROOT, "tools"))
import table_emitter as emitter  # noqa: E402
import table_family as tables  # noqa: E402
import table_schema as schema  # noqa: E402


@pytest.fixture(scope="module")
def family():
    return tables.load(SCHEMA)


def render_column(c):
    words = [f"`{c.name}`", c.type_name + (f"[{c.count}]" if c.count > 1 else "")]
    words += [f for f in schema.FLAG_ORDER if f in c.flags]
    doc = c.doc()
    if doc is not None:
        words.append(f'"{doc}"')
    return " ".join(words)


def render_unit(family, number):
    lines = []
    for table in family.units[number - 1]:
        lines.append(f"- `{table.class_name}` (exists in releases {' '.join(map(str, table.releases))}):")
        for layout in table.layouts:
            columns = "; ".join(render_column(c) for c in layout.columns)
            lines.append(f"  - key {layout.key}, `{layout.record_class}` and `{layout.table_class}`, "
                         f"serves {' '.join(map(str, layout.served))}: {columns}.")
    return lines


def test_unit_57_matches_its_transcription(family):
    with open(os.path.join(os.path.dirname(__file__), "unit57.txt"), encoding="utf-8") as f:
        expected = f.read().splitlines()
    assert render_unit(family, 57) == expected


@pytest.mark.parametrize("table, suffixes", [
    ("ChatChannels", ["Vanilla", "TbcToWotlk", "CataToWod", "LegionToBfa", "ShadowlandsToDragonflight",
                      "TheWarWithin"]),
    ("Path", ["Mop", "LegionToDragonflight", "TheWarWithin"]),
    ("ResearchField", ["CataToMop", "Legion", "Bfa", "ShadowlandsPlus"]),
    ("gtCombatRatings", ["TbcToWotlk", "CataPlus"]),
    ("Map", ["Vanilla", "Tbc", "Wotlk", "Cata", "Mop", "Wod", "Legion", "Bfa", "Shadowlands", "Dragonflight",
             "TheWarWithin"]),
    ("CharacterFaceBoneSet", ["Legion", "BfaPlus"]),
    ("ManifestMP3", ["LegionPlus"]),
    ("AccountStoreCategory", ["TheWarWithin"]),
    ("ItemSparseLegacy", ["Mop"]),
    ("NamesReserved", ["Vanilla", "TbcToCata", "Mop", "LegionPlus"]),
])
def test_era_suffixes(family, table, suffixes):
    assert [layout.era for layout in family.table(table).layouts] == suffixes


@pytest.mark.parametrize("class_name, snake", [
    ("GMSurveyQuestions", "gm_survey_questions"),
    ("AdventureMapPOI", "adventure_map_poi"),
    ("QuestV2CliTask", "quest_v2_cli_task"),
    ("Achievement_Category", "achievement_category"),
    ("gtCombatRatings", "gt_combat_ratings"),
    ("UiModelSceneCamera", "ui_model_scene_camera"),
    ("ItemSparseLegacy", "item_sparse_legacy"),
])
def test_snake_form(class_name, snake):
    assert schema.snake_case(class_name) == snake


def test_names_and_docstrings(family):
    account = family.table("AccountStoreCategory").layouts[0]
    assert (account.record_class, account.table_class) == (
        "AccountStoreCategoryRecordTheWarWithin", "AccountStoreCategoryTheWarWithin")
    assert account.record_doc == "A AccountStoreCategory table row for tww+ clients."
    assert family.table("gtCombatRatings").layouts[0].record_doc == "A gtCombatRatings table row for tbc+ clients."
    sparse = family.table("ItemSparseLegacy")
    assert sparse.table_name == "Item-sparse"
    assert sparse.table_doc == ("The ItemSparseLegacy client-database table "
                                "(DBFilesClient/item_sparse_legacy.db2 or .dbc).")
    table = family.table("Map")
    assert table.table_doc == "The Map client-database table (DBFilesClient/map.db2 or .dbc)."
    assert table.row_doc == "One row of the Map client-database table."
    assert table.layouts[0].table_doc == "The Map client-database table."


@pytest.mark.parametrize("unit, tables", [
    (1, ["AccountStoreCategory", "BattlePetSpeciesState", "ChrSpecialization", "DeathThudLookups", "GarrMechanic",
         "ItemAppearanceXUiCamera", "JournalEncounterSection", "MovieFileData", "ProfTraitPathNode",
         "ScreenEffectType", "SpellItemEnchantmentCondition", "TraitTree", "WarbandSceneAnimChrSpec"]),
    (57, ["ArtifactPowerLink", "ChatChannels", "CraftingReagentRequirement", "GMSurveyQuestions",
          "GroupFinderActivityGrp", "ItemLogicalCostGroup", "Map", "Path", "ResearchField", "SpellActionBarPref",
          "Talent", "UiModelSceneCamera", "gtCombatRatings"]),
    (96, ["BattlePetSpecies", "ChrSelectBackgroundCDI", "DataTagXRecord", "GarrItemLevelUpgradeData",
          "ItemAppearance", "JournalEncounterItem", "Movie", "PrestigeLevelInfo", "ScreenEffect",
          "SpellItemEnchantment", "TraitSystem", "WarbandScene"]),
])
def test_unit_membership(family, unit, tables):
    assert [t.class_name for t in family.units[unit - 1]] == tables


def test_change_points_and_served_releases(family):
    talent = family.table("Talent")
    assert talent.change_points == [3, 4, 5, 7, 8, 11]
    assert [layout.served for layout in talent.layouts][0] == [1, 2]
    assert family.table("Cfg_Categories").layouts[-1].served == [8, 9, 10, 11]


# One small schema per invariant: (files, expected "<file>:<line>: <message>" lines, file names relative).
VALID = "table T\nreleases 7\ncolumns 7\n  id i32 id non-inline\n  a u8\n"
MALFORMED = [
    ("name not snake", {"T": "table T\nreleases 1\ncolumns 1\n  Name i32\n"},
     ["T.tbl:4: column name 'Name' is not a lower-case snake identifier"]),
    ("double underscore", {"T": "table T\nreleases 1\ncolumns 1\n  a__b i32\n"},
     ["T.tbl:4: column name 'a__b' is not a lower-case snake identifier"]),
    ("repeated name", {"T": "table T\nreleases 1\ncolumns 1\n  a i32\n  a u8\n"},
     ["T.tbl:5: column name 'a' repeats within the column list"]),
    ("C++ keyword", {"T": "table T\nreleases 1\ncolumns 1\n  int i32\n"},
     ["T.tbl:4: column name 'int' is a C++ or Python keyword"]),
    ("Python keyword", {"T": "table T\nreleases 1\ncolumns 1\n  lambda i32\n"},
     ["T.tbl:4: column name 'lambda' is a C++ or Python keyword"]),
    ("unknown type", {"T": "table T\nreleases 1\ncolumns 1\n  a i128\n"},
     ["T.tbl:4: column a: unknown type 'i128'"]),
    ("count 0", {"T": "table T\nreleases 1\ncolumns 1\n  a i32[0]\n"},
     ["T.tbl:4: column a: count 0 is not 1 to 32"]),
    ("count 33", {"T": "table T\nreleases 1\ncolumns 1\n  a i32[33]\n"},
     ["T.tbl:4: column a: count 33 is not 1 to 32"]),
    ("locstring array", {"T": "table T\nreleases 1\ncolumns 1\n  a locstring8[2]\n"},
     ["T.tbl:4: column a: a locstring is never an array"]),
    ("locstring8 late", {"T": "table T\nreleases 1 2\ncolumns 1 2\n  a locstring8\n"},
     ["T.tbl:4: column a: locstring8 exists only at release 1, not at 2"]),
    ("locstring16 late", {"T": "table T\nreleases 4\ncolumns 4\n  a locstring16\n"},
     ["T.tbl:4: column a: locstring16 exists only at release 2 and 3, not at 4"]),
    ("two ids", {"T": "table T\nreleases 1\ncolumns 1\n  a i32 id\n  b i32 id\n"},
     ["T.tbl:5: a column list has at most one id column"]),
    ("float id", {"T": "table T\nreleases 1\ncolumns 1\n  a f32 id\n"},
     ["T.tbl:4: column a: the id column is an integer with count 1"]),
    ("array id", {"T": "table T\nreleases 1\ncolumns 1\n  a i32[2] id\n"},
     ["T.tbl:4: column a: the id column is an integer with count 1"]),
    ("id is relation", {"T": "table T\nreleases 7\ncolumns 7\n  a i32 id relation\n"},
     ["T.tbl:4: column a: the id column is never the relation column"]),
    ("two relations", {"T": "table T\nreleases 7\ncolumns 7\n  a i32 relation\n  b i32 relation\n"},
     ["T.tbl:5: a column list has at most one relation column"]),
    ("string relation", {"T": "table T\nreleases 7\ncolumns 7\n  a string relation\n"},
     ["T.tbl:4: column a: the relation column is an integer with count 1"]),
    ("early relation", {"T": "table T\nreleases 6\ncolumns 6\n  a i32 relation\n"},
     ["T.tbl:4: column a: relation exists only at release 7 or later"]),
    ("early non-inline", {"T": "table T\nreleases 5\ncolumns 5\n  a i32 id non-inline\n"},
     ["T.tbl:4: column a: non-inline exists only at release 7 or later"]),
    ("non-inline id not first", {"T": "table T\nreleases 7\ncolumns 7\n  a u8\n  b i32 id non-inline\n"},
     ["T.tbl:5: column b: non-inline is only the first column when it is the id, or the last when it is the "
      "relation"]),
    ("non-inline relation not last", {"T": "table T\nreleases 7\ncolumns 7\n  a i32 relation non-inline\n  b u8\n"},
     ["T.tbl:4: column a: non-inline is only the first column when it is the id, or the last when it is the "
      "relation"]),
    ("non-inline plain column", {"T": "table T\nreleases 7\ncolumns 7\n  a u8 non-inline\n"},
     ["T.tbl:4: column a: non-inline is only the first column when it is the id, or the last when it is the "
      "relation"]),
    ("releases descending", {"T": "table T\nreleases 2 1\ncolumns 1 2\n  a i32\n"},
     ["T.tbl:2: releases must be ascending and distinct"]),
    ("release in two blocks", {"T": "table T\nreleases 1 2\ncolumns 1 2\n  a i32\ncolumns 2\n  b i32\n"},
     ["T.tbl:5: release 2 is in two columns blocks"]),
    ("release without block", {"T": "table T\nreleases 1 2\ncolumns 1\n  a i32\n"},
     ["T.tbl:2: release 2 has no columns block"]),
    ("block release the table lacks", {"T": "table T\nreleases 1\ncolumns 1 3\n  a i32\n"},
     ["T.tbl:3: release 3 is not among the table's releases"]),
    ("empty block", {"T": "table T\nreleases 1 2\ncolumns 1\ncolumns 2\n  a i32\n"},
     ["T.tbl:3: an empty columns block"]),
    ("blocks out of order", {"T": "table T\nreleases 1 2\ncolumns 2\n  a i32\ncolumns 1\n  b i32\n"},
     ["T.tbl:5: columns blocks are ordered by their first release"]),
    ("second table line", {"T": "table T\ntable U\nreleases 1\ncolumns 1\n  a i32\n"},
     ["T.tbl:2: a second table line"]),
    ("table in another file", {"T": VALID, "U": VALID},
     ["U.tbl:1: table T lives in U.tbl", "U.tbl:1: table T is defined twice (first in T.tbl)"]),
    ("invalid class name", {"T": "table 9T\nreleases 1\ncolumns 1\n  a i32\n"},
     ["T.tbl:1: '9T' is not a valid class name"]),
    ("class collides with a table", {"Map": "table Map\nreleases 1\ncolumns 1\n  a i32\n",
                                     "MapVanilla": "table MapVanilla\nreleases 2\ncolumns 2\n  a i32\n"},
     ["Map.tbl:3: class name MapVanilla collides with a table"]),
    ("class derived twice", {"Map": "table Map\nreleases 1\ncolumns 1\n  a i32\n",
                             "MapRecord": "table MapRecord\nreleases 1\ncolumns 1\n  a i32\n"},
     ["MapRecord.tbl:3: class name MapRecordVanilla is derived twice (also by Map.tbl)"]),
    ("unknown annotation", {"T": "table T\nreleases 1\ncolumns 1\n  a i32 key\n"},
     ["T.tbl:4: column a: unknown annotation 'key'"]),
    ("bad comment escape", {"T": 'table T\nreleases 1\ncolumns 1\n  a i32 comment="x\\n"\n'},
     ['T.tbl:4: a comment escapes only \\" and \\\\']),
]


@pytest.mark.parametrize("files, expected", [case[1:] for case in MALFORMED], ids=[case[0] for case in MALFORMED])
def test_malformed_schemas(tmp_path, files, expected):
    for name, text in files.items():
        (tmp_path / f"{name}.tbl").write_text(text, encoding="utf-8")
    with pytest.raises(schema.SchemaError) as raised:
        tables.load(str(tmp_path))
    assert raised.value.errors == [f"{tmp_path}{os.sep}{line}" for line in expected]


def test_valid_small_schema_and_comment_escapes(tmp_path):
    (tmp_path / "T.tbl").write_text(
        'table T\nreleases 7 8\ncolumns 7 8\n  id i32 id non-inline\n  a u8 ref=U::ID unverified '
        'comment="say \\"hi\\" \\\\ bye"\n', encoding="utf-8")
    family = tables.load(str(tmp_path))
    (layout,) = family.table("T").layouts
    assert layout.served == [7, 8] and layout.era == "LegionPlus"
    assert layout.columns[1].doc() == 'say "hi" \\ bye References U::ID. (column name unverified)'


def test_command_line_reports_errors_and_fails(tmp_path):
    (tmp_path / "T.tbl").write_text("table T\nreleases 1\ncolumns 1\n  a i128\n", encoding="utf-8")
    run = subprocess.run([sys.executable, os.path.join(ROOT, "tools", "gen_tables.py"), str(tmp_path),
                          str(tmp_path / "out")], capture_output=True, text=True)
    assert run.returncode == 1
    assert run.stderr == f"{tmp_path}{os.sep}T.tbl:4: column a: unknown type 'i128'\n"
    assert not (tmp_path / "out").exists()


def test_generation_is_deterministic(tmp_path, family):
    first = emitter.cpp_outputs(family)
    second = emitter.cpp_outputs(tables.load(SCHEMA))
    assert first == second
    assert len(first) == 1221 + tables.PART_COUNT + 1


def test_part_follows_the_class_name_alone(family):
    # FNV-1a of the name: the same part whatever else the schema holds, so a
    # new table moves no other.
    h = 0x811C9DC5
    for b in b"Map":
        h = ((h ^ b) * 0x01000193) & 0xFFFFFFFF
    assert tables.part_of("Map") == h % tables.PART_COUNT
    assert all(t.part == tables.part_of(t.class_name) for t in family.tables)
    assert sorted(t.class_name for part in family.parts for t in part) == sorted(t.class_name for t in family.tables)


@pytest.mark.parametrize("change", ["add first", "add last", "remove"])
def test_a_table_change_touches_a_handful_of_files(tmp_path, family, change):
    schema = tmp_path / "schema"
    schema.mkdir()
    names = sorted(os.listdir(SCHEMA))
    for name in names:
        (schema / name).write_bytes(open(os.path.join(SCHEMA, name), "rb").read())
    if change == "remove":
        victim = "Map"
        os.remove(schema / "Map.tbl")
    else:
        victim = "AaaProbe" if change == "add first" else "zzProbe"
        (schema / f"{victim}.tbl").write_text(f"table {victim}\nreleases 11\ncolumns 11\n  id i32 id\n",
                                              encoding="utf-8")
    before = emitter.cpp_outputs(family)
    after = emitter.cpp_outputs(tables.load(str(schema)))
    changed = {n for n in before.keys() | after.keys() if before.get(n) != after.get(n)}
    part = emitter.part_name(tables.part_of(victim)) + ".cpp"
    assert changed == {f"by_name/{victim}.h", part, "family.cpp"}


def test_files_of_and_sample(tmp_path):
    tool = os.path.join(ROOT, "tools", "gen_tables.py")
    run = subprocess.run([sys.executable, tool, "--files-of", "Map", "gtCombatRatings"], capture_output=True,
                         text=True, check=True)
    assert run.stdout.split() == [emitter.part_name(tables.part_of(n)) + ".cpp" for n in ("Map", "gtCombatRatings")]
    out = tmp_path / "out"
    subprocess.run([sys.executable, tool, SCHEMA, str(out), "--sample", "Map", "gtCombatRatings"], check=True)
    sample = (out / "sample.cpp").read_text(encoding="utf-8")
    included = [line for line in sample.splitlines() if line.startswith('#include "db/tables/by_name/')]
    assert included == ['#include "db/tables/by_name/Map.h"', '#include "db/tables/by_name/gtCombatRatings.h"']
    bad = subprocess.run([sys.executable, tool, SCHEMA, str(tmp_path / "x"), "--sample", "NoSuchTable"],
                         capture_output=True, text=True)
    assert bad.returncode == 1 and bad.stderr == "--sample: no table NoSuchTable\n"


def test_a_rerun_removes_what_it_no_longer_writes(tmp_path):
    # A table dropped from the schema, and a part from a larger part count,
    # must not linger in an old build tree; other files there stay.
    tool = os.path.join(ROOT, "tools", "gen_tables.py")
    schema_dir, out = tmp_path / "schema", tmp_path / "out"
    schema_dir.mkdir()
    for name in ("Aa", "Bb"):
        (schema_dir / f"{name}.tbl").write_text(f"table {name}\nreleases 11\ncolumns 11\n  id i32 id\n",
                                                encoding="utf-8")
    subprocess.run([sys.executable, tool, str(schema_dir), str(out)], check=True)
    assert (out / "by_name" / "Bb.h").exists()
    os.remove(schema_dir / "Bb.tbl")
    (out / f"part_{tables.PART_COUNT + 3}.cpp").write_text("", encoding="utf-8")
    for kept in ("notes.cpp", "by_name/notes.txt"):
        (out / kept).write_text("", encoding="utf-8")
    subprocess.run([sys.executable, tool, str(schema_dir), str(out)], check=True)
    on_disk = {p.relative_to(out).as_posix() for p in out.rglob("*") if p.is_file()}
    expected = set(emitter.cpp_outputs(tables.load(str(schema_dir))))
    assert on_disk == expected | {"notes.cpp", "by_name/notes.txt"}
    assert "by_name/Bb.h" not in on_disk
