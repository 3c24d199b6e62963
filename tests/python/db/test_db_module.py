"""The ostrel.db module tree: modules, class counts, names, docstrings and column documentation."""

import subprocess
import sys
import textwrap

import pytest

import ostrel
from ostrel import db
from ostrel.db import rowbase, tables

# Every table of the family, in registration order, with its unit.
TABLE_NAMES = sorted((n for n, v in vars(rowbase).items() if isinstance(v, type)), key=lambda n: n.encode())
UNIT_OF = {name: i % 96 + 1 for i, name in enumerate(TABLE_NAMES)}

ERAS = ["Vanilla", "Tbc", "Wotlk", "Cata", "Mop", "Wod", "Legion", "Bfa", "Shadowlands", "Dragonflight",
        "TheWarWithin"]

UNIT_57 = {
    "ArtifactPowerLink": ["LegionPlus"],
    "ChatChannels": ["Vanilla", "TbcToWotlk", "CataToWod", "LegionToBfa", "ShadowlandsToDragonflight", "TheWarWithin"],
    "CraftingReagentRequirement": ["DragonflightPlus"],
    "GMSurveyQuestions": ["Vanilla", "TbcToWotlk", "CataToWod", "LegionPlus"],
    "GroupFinderActivityGrp": ["LegionPlus"],
    "ItemLogicalCostGroup": ["DragonflightPlus"],
    "Map": ERAS,
    "Path": ["Mop", "LegionToDragonflight", "TheWarWithin"],
    "ResearchField": ["CataToMop", "Legion", "Bfa", "ShadowlandsPlus"],
    "SpellActionBarPref": ["LegionPlus"],
    "Talent": ["VanillaToTbc", "Wotlk", "Cata", "Mop", "Legion", "BfaToDragonflight", "TheWarWithin"],
    "UiModelSceneCamera": ["Legion", "BfaToShadowlands", "DragonflightPlus"],
    "gtCombatRatings": ["TbcToWotlk", "CataPlus"],
}


def eras(first, last=None):
    return ERAS[ERAS.index(first):ERAS.index(last or "TheWarWithin") + 1]


UNVERIFIED = "(column name unverified)"
TALENT_OLD = ["VanillaToTbc", "Wotlk", "Cata", "TheWarWithin"]
TALENT_NEW = ["Mop", "Legion", "BfaToDragonflight", "TheWarWithin"]
# (table, columns, era suffixes of the record classes, documentation text):
# every documented column of unit 57.
UNIT_57_DOCS = [
    ("ChatChannels", ["ruleset"], ["ShadowlandsToDragonflight", "TheWarWithin"], "0: None, 1: Mentor, 2: Disabled"),
    ("CraftingReagentRequirement", ["required_modified_crafting_category_id", "modified_crafting_category_id"],
     ["DragonflightPlus"], "References ModifiedCraftingCategory::ID. (column name unverified)"),
    ("Map", ["directory"], ERAS, "reference to World/Map/ [...] /"),
    ("Map", ["instance_type"], ERAS,
     "Integer 0: none, 1: party, 2: raid, 3: pvp, 4: arena, >=5: none (official from 'IsInInstance()')"),
    ("Map", ["map_description0"], ERAS, "Horde"),
    ("Map", ["map_description1"], ERAS, "Alliance"),
    ("Map", ["loading_screen_id"], ERAS, "References LoadingScreens::ID."),
    ("Map", ["parent_map_id"], ["Vanilla"] + eras("Cata"), "References Map::ID."),
    ("Map", ["corpse_map_id"], eras("Tbc"), "References Map::ID."),
    ("Map", ["cosmetic_parent_map_id"], eras("Wod"), "References Map::ID."),
    ("Map", ["area_table_id"], eras("Tbc"), "References AreaTable::ID."),
    ("Map", ["corpse"], eras("Tbc"), "Array of CorpsePosX/CorpsePosY"),
    ("Map", ["time_of_day_override"], eras("Tbc"),
     "Set to -1 for everything but Orgrimmar and Dalaran arena. For those, the time of day will change to this."),
    ("Map", ["expansion_id"], eras("Tbc"), "Vanilla: 0, BC: 1, WotLK: 2 # todo enum"),
    ("Map", ["flags"], eras("Wotlk"), "&0x100: CanChangeDifficulty (column name unverified)"),
    ("Map", ["wind_settings_id"], eras("Legion"), "References WindSettings::ID."),
    ("Map", ["zmp_file_data_id"], eras("Bfa"), "References FileData::ID."),
    ("Map", ["wdt_file_data_id"], eras("Bfa"), "References FileData::ID. (column name unverified)"),
    ("Map", ["preload_file_data_id"], ["TheWarWithin"], "References FileData::ID. (column name unverified)"),
    ("Map", ["navigation_max_distance"], eras("Dragonflight"),
     "default/if <= 0: 999, max ingame navigation pin distance (column name unverified)"),
    ("Map", ["unk0", "unk1", "unk2", "continentname", "unk4"], ["Vanilla"], UNVERIFIED),
    ("Map", ["field_0_7_0_3694_006", "field_0_7_0_3694_007", "field_0_7_0_3694_008", "field_1_5_0_4442_014",
             "field_1_7_0_4671_015", "field_2_0_0_5610_018", "field_2_0_0_5610_019", "field_2_0_0_5610_020",
             "field_2_0_3_6299_023", "field_2_0_3_6299_024", "field_2_0_3_6299_025"], ["Tbc"], UNVERIFIED),
    ("SpellActionBarPref", ["spell_id"], ["LegionPlus"], "References Spell::ID."),
    ("Talent", ["tab_id"], TALENT_OLD, "References TalentTab::ID."),
    ("Talent", ["spell_rank", "required_spell_id"], TALENT_OLD, "References Spell::ID."),
    ("Talent", ["spell_id", "overrides_spell_id"], TALENT_NEW, "References Spell::ID."),
    ("Talent", ["prereq_talent"], TALENT_OLD, "References Talent::ID."),
    ("Talent", ["spec_id"], TALENT_NEW, "References ChrSpecialization::ID."),
    ("Talent", ["class_id"], TALENT_NEW, "References ChrClasses::ID."),
    ("UiModelSceneCamera", ["ui_model_scene_id"], ["Legion", "BfaToShadowlands", "DragonflightPlus"],
     "References UiModelScene::ID."),
]


def classes(module):
    return [v for k, v in vars(module).items() if isinstance(v, type) and not k.startswith("Any")]


def record_classes(names=None):
    return [c for c in classes(tables) if issubclass(c, tuple(vars(rowbase)[n] for n in (names or TABLE_NAMES)))]


def properties(cls):
    return [(k, v) for k, v in vars(cls).items() if isinstance(v, property)]


def run(code):
    out = subprocess.run([sys.executable, "-c", textwrap.dedent(code)], capture_output=True, text=True, timeout=120)
    assert out.returncode == 0 and out.stderr == "", out.stdout + out.stderr
    return out.stdout


@pytest.mark.parametrize("module, doc", [
    (db, "Client-side database files (DBFilesClient): typed table rows and the value types they share."),
    (rowbase, "Row supertypes, one per table."),
    (tables, "The generated client-database table classes."),
])
def test_module_docstrings(module, doc):
    assert module.__doc__ == doc
    assert sys.modules[module.__name__] is module


def test_submodules_import_without_touching_db_first():
    out = run("""
        import ostrel.db.tables
        from ostrel.db.rowbase import Map
        import ostrel
        assert Map is ostrel.db.rowbase.Map and ostrel.db.tables.MapRecordVanilla.__bases__ == (Map,)
        print("ok")
    """)
    assert out == "ok\n"


def test_second_import_shares_the_tables():
    out = run("""
        import sys
        import ostrel.db.tables
        first = ostrel.db.tables
        for name in [n for n in sys.modules if n == "ostrel" or n.startswith("ostrel.")]:
            del sys.modules[name]
        import ostrel.db.tables
        assert ostrel.db.tables is first and ostrel.db.tables.MapVanilla().records is not None
        print(len(ostrel.db.tables.Map.for_version(ostrel.Expansion.Wotlk).records))
    """)
    assert out == "0\n"


def test_collector_state_is_restored_after_registration():
    out = run("""
        import gc
        gc.disable()
        import ostrel
        print(gc.isenabled())
    """)
    assert out == "False\n"
    assert run("import gc, ostrel; print(gc.isenabled())") == "True\n"


def test_class_tree():
    assert issubclass(tables.Map, db.TableBase)
    assert issubclass(tables.MapVanilla, tables.Map)
    assert issubclass(tables.MapRecordVanilla, rowbase.Map)
    assert rowbase.Map is not tables.Map
    assert rowbase.Map.__bases__ == (object,)
    assert tables.MapRecordVanilla.__module__ == "ostrel.db.tables" and rowbase.Map.__module__ == "ostrel.db.rowbase"


def test_dictionary_order():
    names = [k for k, v in vars(tables).items() if isinstance(v, type) or k.startswith("Any")]
    assert names[:4] == ["AccountStoreCategory", "AccountStoreCategoryRecordTheWarWithin",
                         "AccountStoreCategoryTheWarWithin", "BattlePetSpeciesState"]
    assert [k for k in vars(rowbase) if not k.startswith("__")][:3] == [
        "AccountStoreCategory", "BattlePetSpeciesState", "ChrSpecialization"]
    # Each unit's Any<Name> entries follow the unit's classes.
    unit_one = [n for n in TABLE_NAMES if UNIT_OF[n] == 1]
    first_any = names.index("Any" + unit_one[0])
    assert names[first_any:first_any + len(unit_one)] == ["Any" + n for n in unit_one]
    assert all(UNIT_OF[n] == 1 for n in names[:first_any] if n in UNIT_OF)


def test_family_counts():
    records = record_classes()
    table_classes = [c for c in classes(tables) if issubclass(c, db.TableBase) and c.__bases__ != (db.TableBase,)]
    assert (len(TABLE_NAMES), len([c for c in classes(tables) if c.__bases__ == (db.TableBase,)]),
            len(records), len(table_classes)) == (1221, 1221, 2836, 2836)
    props = [p for c in records for _, p in properties(c)]
    assert (len(props), sum(p.__doc__ is not None for p in props)) == (23406, 8707)


SNAKE_57 = ["artifact_power_link", "chat_channels", "crafting_reagent_requirement", "gm_survey_questions",
            "group_finder_activity_grp", "item_logical_cost_group", "map", "path", "research_field",
            "spell_action_bar_pref", "talent", "ui_model_scene_camera", "gt_combat_ratings"]


def era_word(suffix):
    first = next(e for e in ERAS if suffix.startswith(e))
    return "tww" if first == "TheWarWithin" else first.lower()


def test_unit_57_classes_and_names():
    names = [n for n in TABLE_NAMES if UNIT_OF[n] == 57]
    assert names == list(UNIT_57)
    made = []
    for (name, suffixes), snake in zip(UNIT_57.items(), SNAKE_57):
        row, table = vars(rowbase)[name], vars(tables)[name]
        assert row.__doc__ == f"One row of the {name} client-database table."
        assert table.__doc__ == f"The {name} client-database table (DBFilesClient/{snake}.db2 or .dbc)."
        made += [row, table]
        for era in suffixes:
            record, layout = vars(tables)[f"{name}Record{era}"], vars(tables)[f"{name}{era}"]
            assert record.__doc__ == f"A {name} table row for {era_word(era)}+ clients."
            assert layout.__doc__ == f"The {name} client-database table."
            assert record.__bases__ == (row,) and layout.__bases__ == (table,)
            made += [record, layout]
    assert len(made) == 116
    assert sum(len(s) for s in UNIT_57.values()) == 45
    assert len(record_classes(names)) == 45


def test_unit_57_column_documentation():
    expected = {}
    for table, columns, suffixes, text in UNIT_57_DOCS:
        for era in suffixes:
            for column in columns:
                expected[(f"{table}Record{era}", column)] = text
    found, total = {}, 0
    for cls in record_classes(list(UNIT_57)):
        for column, prop in properties(cls):
            total += 1
            if prop.__doc__ is not None:
                found[(cls.__name__, column)] = prop.__doc__
    assert (total, len(found)) == (455, 201)
    assert found == expected


@pytest.mark.parametrize("cls, doc", [
    (rowbase.Map, "One row of the Map client-database table."),
    (tables.Map, "The Map client-database table (DBFilesClient/map.db2 or .dbc)."),
    (tables.MapVanilla, "The Map client-database table."),
    (tables.MapRecordVanilla, "A Map table row for vanilla+ clients."),
    (tables.ItemSparseLegacy,
     "The ItemSparseLegacy client-database table (DBFilesClient/item_sparse_legacy.db2 or .dbc)."),
    (tables.ItemSparseLegacyMop, "The ItemSparseLegacy client-database table."),
    (tables.gtCombatRatingsRecordTbcToWotlk, "A gtCombatRatings table row for tbc+ clients."),
    (tables.AccountStoreCategoryRecordTheWarWithin, "A AccountStoreCategory table row for tww+ clients."),
    (tables.UiModelSceneCamera, "The UiModelSceneCamera client-database table "
                                "(DBFilesClient/ui_model_scene_camera.db2 or .dbc)."),
])
def test_class_docstrings(cls, doc):
    assert cls.__doc__ == doc


def test_table_name_of_item_sparse_legacy_leads_core_messages():
    with pytest.raises(ostrel.TableTruncated, match=r"^Item-sparse: 3 bytes is too small for a client database$"):
        tables.ItemSparseLegacyMop().read(b"abc")


def test_record_fields_follow_the_columns():
    assert [k for k, _ in properties(tables.MapRecordVanilla)] == [
        "id", "directory", "instance_type", "map_type", "map_name", "min_level", "max_level", "max_players", "unk0",
        "unk1", "unk2", "parent_map_id", "map_description0", "map_description1", "loading_screen_id", "raid_offset",
        "continentname", "unk4"]
    # The copy methods come first and __eq__ last.
    members = list(vars(tables.MapRecordVanilla))
    assert members.index("__deepcopy__") < members.index("id") and members.index("__eq__") > members.index("unk4")
    assert [k for k, _ in properties(tables.ResearchFieldRecordLegion)] == ["name", "slot", "id"]
    assert [k for k, _ in properties(tables.gtCombatRatingsRecordTbcToWotlk)] == ["data"]
    prop = tables.MapRecordVanilla.id
    assert prop.fget is not None and prop.fset is not None and prop.fdel is None and prop.__doc__ is None
