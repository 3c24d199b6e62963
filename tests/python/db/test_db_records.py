"""Construction, copying and equality of the four kinds of class, and the column properties."""

import copy
import math
import pickle
import pydoc

import pytest

import ostrel
from ostrel.db import rowbase, tables

KINDS = [rowbase.Map, tables.Map, tables.MapRecordTbc, tables.MapTbc, ostrel.db.TableBase]


class Sub(tables.MapRecordTbc):
    pass


class SubTable(tables.MapWotlk):
    pass


@pytest.mark.parametrize("cls", KINDS)
def test_constructor_takes_no_arguments(cls):
    cls()
    for args, kwargs in [((1,), {}), ((), {"x": 1})]:
        with pytest.raises(TypeError):
            cls(*args, **kwargs)
    with pytest.raises(TypeError):
        cls.__init__(cls())  # already initialised


def test_new_record_is_value_initialised():
    r = tables.MapRecordTbc()
    assert (r.id, r.directory, r.corpse, r.map_name.values, r.map_name.flags) == (0, "", [0.0, 0.0], [""] * 16, 0)
    assert tables.MapRecordTbc() == r


@pytest.mark.parametrize("method", ["copy", "deepcopy"])
def test_record_copies_are_independent(method):
    r = tables.MapRecordTbc()
    r.directory, r.corpse = "World", [1.0, 2.0]
    r.map_name.set(ostrel.Locale.deDE, "Karte")
    c = getattr(copy, method)(r)
    assert c == r and c is not r
    c.directory = "other"
    c.map_name.set(ostrel.Locale.deDE, "x")
    assert (r.directory, r.map_name.at(ostrel.Locale.deDE)) == ("World", "Karte")


@pytest.mark.parametrize("method", ["copy", "deepcopy"])
def test_table_copies_are_independent(method):
    t = tables.MapWotlk()
    for i in range(3):
        r = tables.MapRecordWotlk()
        r.id, r.directory = i, f"map{i}"
        t.records.append(r)
    t.read(t.write())
    c = getattr(copy, method)(t)
    assert type(c) is tables.MapWotlk and c.write() == t.write()
    c.records.append(tables.MapRecordWotlk())
    c.records[0].directory = "changed"
    del c.records[1]
    assert len(t.records) == 3 and t.records[0].directory == "map0"
    del t
    assert len(c.records) == 3


@pytest.mark.parametrize("cls", [tables.Map, ostrel.db.TableBase])
def test_unwired_copies_stay_unwired(cls):
    c = copy.copy(cls())
    with pytest.raises(ostrel.InvalidEntityState):
        c.write()


@pytest.mark.parametrize("cls", [Sub, SubTable])
def test_subclass_attributes_are_shallow_or_deep_copied(cls):
    x = cls()
    x.__dict__["payload"] = [1, 2]
    x.__dict__["me"] = x
    shallow, deep = copy.copy(x), copy.deepcopy(x)
    assert type(shallow) is cls and type(deep) is cls
    assert shallow.payload is x.payload and shallow.me is x
    assert deep.payload == [1, 2] and deep.payload is not x.payload and deep.me is deep


def test_deepcopy_memo_entries():
    r = tables.MapRecordTbc()
    memo = {}
    c1 = r.__deepcopy__(memo)
    assert memo[id(r)] is c1
    c2 = r.__deepcopy__(memo=memo)  # never looks the memo up
    assert c2 is not c1
    with pytest.raises(TypeError):
        r.__deepcopy__()
    with pytest.raises(TypeError):
        r.__deepcopy__(None)


@pytest.mark.parametrize("method, foreign", [
    (tables.MapRecordTbc.__copy__, object()),
    (tables.MapRecordTbc.__copy__, tables.MapRecordWotlk()),
    (tables.MapTbc.__copy__, tables.MapWotlk()),
])
def test_copy_of_a_foreign_object_raises(method, foreign):
    with pytest.raises((TypeError, RuntimeError)):
        method(foreign)


@pytest.mark.parametrize("base, derived", [
    (ostrel.db.TableBase, tables.MapVanilla), (tables.Map, tables.MapVanilla), (rowbase.Map, tables.MapRecordVanilla)])
def test_supertype_init_of_a_derived_instance_is_refused(base, derived):
    blank = derived.__new__(derived)
    with pytest.raises(TypeError):
        base.__init__(blank)
    derived.__init__(blank)
    assert copy.copy(blank) is not blank


@pytest.mark.parametrize("cls, instance", [
    (ostrel.db.TableBase, tables.MapVanilla()),
    (tables.Map, tables.MapVanilla()),
    (rowbase.Map, tables.MapRecordVanilla()),
])
def test_supertype_copy_of_a_derived_instance_is_refused(cls, instance):
    tail = f" cannot copy a {type(instance).__name__} instance; use copy.copy\\(\\) or copy.deepcopy\\(\\)$"
    with pytest.raises(TypeError, match=f"^{cls.__name__}.__copy__{tail}"):
        cls.__copy__(instance)
    memo = {}
    with pytest.raises(TypeError, match=f"^{cls.__name__}.__deepcopy__{tail}"):
        cls.__deepcopy__(instance, memo)
    assert memo == {}
    assert copy.copy(instance) is not instance  # the instance's own class still copies it


def nan_record():
    r = tables.MapRecordWotlk()
    r.minimap_icon_scale = math.nan
    return r


def zero_records():
    a, b = tables.MapRecordWotlk(), tables.MapRecordWotlk()
    a.minimap_icon_scale, b.minimap_icon_scale = 0.0, -0.0
    return a, b


def flag_records():
    a, b = tables.MapRecordVanilla(), tables.MapRecordVanilla()
    b.map_name.flags = 1
    return a, b


@pytest.mark.parametrize("a, b, equal", [
    (*zero_records(), True),
    (*flag_records(), False),
    (tables.MapRecordVanilla(), tables.MapRecordTbc(), False),
    (tables.MapRecordVanilla(), 0, False),
    (tables.MapRecordVanilla(), None, False),
    (tables.MapRecordVanilla(), rowbase.Map(), True),
    (rowbase.Map(), tables.MapRecordVanilla(), True),
    (rowbase.Map(), rowbase.Map(), True),
    (rowbase.Map(), rowbase.Talent(), False),
    (tables.MapVanilla(), tables.MapVanilla(), False),
])
def test_equality(a, b, equal):
    assert (a == b) is equal and (a != b) is not equal


def test_nan_is_unequal_to_itself():
    r = nan_record()
    assert r != r and r != copy.copy(r)


def test_equality_follows_every_kind_of_member():
    for change in [lambda r: setattr(r, "directory", "x"), lambda r: setattr(r, "corpse", [0.0, 1.0]),
                   lambda r: r.map_name.set(ostrel.Locale.zhTW, "x"), lambda r: setattr(r.map_name, "flags", 2)]:
        a, b = tables.MapRecordTbc(), tables.MapRecordTbc()
        change(b)
        assert a != b
    a, b = tables.MapRecordVanilla(), tables.MapRecordVanilla()
    a.directory, b.directory = "a\0b", "a\0c"
    assert a != b


def changed(value):
    """A value of the same shape that differs in the last array element only."""
    if isinstance(value, list):
        return value[:-1] + [changed(value[-1])]
    return {int: 1, float: 1.0, str: "x"}[type(value)]


def test_equality_sees_every_column_of_every_layout():
    # Record equality walks each layout's columns: a difference in any of
    # them, down to the last array element and the last language slot, is seen.
    checked = 0
    for name, cls in list(vars(tables).items()):
        if not (isinstance(cls, type) and "Record" in name and cls.__bases__[0].__module__ == "ostrel.db.rowbase"):
            continue
        for column, prop in list(vars(cls).items()):
            if not isinstance(prop, property):
                continue
            a, b = cls(), cls()
            value = getattr(b, column)
            if isinstance(value, (ostrel.db.LocString8, ostrel.db.LocString16)):
                slots = len(value.values)
                setattr(b, column, type(value)([""] * (slots - 1) + ["x"]))
                assert a != b, (name, column)
                setattr(b, column, type(value)())
                assert a == b, (name, column)
                getattr(b, column).flags = 1
            else:
                setattr(b, column, changed(value))
            assert a != b and copy.copy(b) == b, (name, column)
            checked += 1
    assert checked == 23406


def test_tables_have_no_equality_of_their_own():
    assert "__eq__" not in vars(tables.MapVanilla) and "__eq__" not in vars(tables.Map)
    assert "__eq__" not in vars(ostrel.db.TableBase)


# (record class, column, value, what reads back); None: the assignment raises TypeError.
CONVERSIONS = [
    (tables.GroupFinderActivityGrpRecordLegionPlus, "order_index", 255, 255),
    (tables.GroupFinderActivityGrpRecordLegionPlus, "order_index", 256, None),
    (tables.GroupFinderActivityGrpRecordLegionPlus, "order_index", -1, None),
    (tables.GroupFinderActivityGrpRecordLegionPlus, "order_index", True, 1),
    (tables.GroupFinderActivityGrpRecordLegionPlus, "order_index", 3.0, None),
    (tables.GroupFinderActivityGrpRecordLegionPlus, "order_index", "7", 7),
    (tables.GroupFinderActivityGrpRecordLegionPlus, "order_index", None, None),
    (tables.GroupFinderActivityGrpRecordLegionPlus, "order_index", b"x", None),
    (tables.GroupFinderActivityGrpRecordLegionPlus, "order_index", ostrel.Expansion.Cata, 3),
    (tables.MapRecordBfa, "instance_type", -128, -128),
    (tables.MapRecordBfa, "instance_type", 127, 127),
    (tables.MapRecordBfa, "instance_type", 128, None),
    (tables.MapRecordLegion, "area_table_id", 65535, 65535),
    (tables.MapRecordLegion, "area_table_id", 65536, None),
    (tables.MapRecordLegion, "loading_screen_id", -32768, -32768),
    (tables.MapRecordLegion, "loading_screen_id", 32768, None),
    (tables.TalentRecordLegion, "spell_id", 4294967295, 4294967295),
    (tables.TalentRecordLegion, "spell_id", -1, None),
    (tables.TalentRecordLegion, "id", -2 ** 31, -2 ** 31),
    (tables.TalentRecordLegion, "id", 2 ** 31, None),
    (tables.TalentRecordLegion, "id", 3.5, None),
    (tables.MapRecordWotlk, "minimap_icon_scale", 0.1, 0.10000000149011612),
    (tables.MapRecordWotlk, "minimap_icon_scale", 2, 2.0),
    (tables.MapRecordWotlk, "minimap_icon_scale", True, 1.0),
    (tables.MapRecordWotlk, "minimap_icon_scale", 1e39, math.inf),
    (tables.MapRecordWotlk, "minimap_icon_scale", "1.0", None),
    (tables.MapRecordWotlk, "minimap_icon_scale", None, None),
    (tables.MapRecordVanilla, "directory", "a\0b", "a\0b"),
    (tables.MapRecordVanilla, "directory", "Öl", "Öl"),
    (tables.MapRecordVanilla, "directory", b"abc", None),
    (tables.MapRecordVanilla, "directory", None, None),
    (tables.MapRecordVanilla, "directory", 5, None),
    (tables.MapRecordVanilla, "directory", "\udcff", None),
    (tables.MapRecordTbc, "corpse", (1.5, 2), [1.5, 2.0]),
    (tables.MapRecordTbc, "corpse", [1.0], None),
    (tables.MapRecordTbc, "corpse", [1.0, 2.0, 3.0], None),
    (tables.MapRecordTbc, "corpse", (x for x in (1.0, 2.0)), None),
    (tables.MapRecordTbc, "corpse", {1.0, 2.0}, None),
    (tables.MapRecordTbc, "corpse", {1.0: 1, 2.0: 2}, None),
    (tables.MapRecordTbc, "corpse", ["a", 1.0], None),
    (tables.MapRecordTbc, "corpse", range(2), [0.0, 1.0]),
    (tables.TalentRecordTheWarWithin, "prereq_rank", [1, 2, 300], None),
    (tables.TalentRecordTheWarWithin, "prereq_rank", [1, "2", True], [1, 2, 1]),
    (tables.TalentRecordTheWarWithin, "prereq_rank", b"\x01\x02\x03", [1, 2, 3]),
    (tables.TalentRecordTheWarWithin, "prereq_talent", [1, 2, 2 ** 32], None),
    (tables.CharSectionsRecordVanillaToTbc, "texture_name", "abc", ["a", "b", "c"]),
    (tables.CharSectionsRecordVanillaToTbc, "texture_name", ["a", b"b", "c"], None),
    (tables.GuildColorBackgroundRecordCataToWod, "padding_6_0_1_18179_004", [-3], [-3]),
    (tables.GuildColorBackgroundRecordCataToWod, "padding_6_0_1_18179_004", [1, 2], None),
    (tables.GuildColorBackgroundRecordCataToWod, "padding_6_0_1_18179_004", 1, None),
]


@pytest.mark.parametrize("cls, column, value, expected", CONVERSIONS,
                         ids=[f"{c.__name__}.{n}={v!r}" for c, n, v, _ in CONVERSIONS])
def test_conversion_grid(cls, column, value, expected):
    r = cls()
    before = getattr(r, column)
    if expected is None:
        with pytest.raises(TypeError):
            setattr(r, column, value)
        assert getattr(r, column) == before
    else:
        setattr(r, column, value)
        assert getattr(r, column) == expected


def test_signed_and_unsigned_bytes_differ():
    r = tables.TalentRecordLegion()
    r.flags = 255
    r.class_id = 255
    m = tables.MapRecordBfa()
    m.instance_type = -1
    assert (r.flags, m.instance_type) == (255, -1)


def test_array_reads_are_new_lists():
    r = tables.MapRecordTbc()
    r.corpse[0] = 5.0
    assert r.corpse == [0.0, 0.0] and r.corpse is not r.corpse
    assert tables.GuildColorBackgroundRecordCataToWod().padding_6_0_1_18179_004 == [0]


def test_invalid_utf8_from_a_file_raises_on_read():
    # A string cell holding the byte 0xFF: directory of a Map 1.12.1 row.
    import db_bytes

    strings = db_bytes.StringTable()
    row = bytearray(db_bytes.map_vanilla_record(strings, 3, "x", [""] * 8))
    strings.data[-2:-1] = b"\xff"
    t = tables.MapVanilla()
    t.read(db_bytes.wdbc([bytes(row)], strings, db_bytes.MAP_VANILLA_RECORD, 42))
    with pytest.raises(UnicodeDecodeError):
        t.records[0].directory
    assert t.records[0].id == 3 and t.records[0] == t.records[0]


@pytest.mark.parametrize("value", [ostrel.db.LocString16(), "text", None])
def test_locstring_column_refuses_other_values(value):
    r = tables.MapRecordVanilla()
    with pytest.raises(TypeError):
        r.map_name = value


def test_locstring_column_is_a_live_view():
    r = tables.MapRecordVanilla()
    view = r.map_name
    assert type(view) is ostrel.db.LocString8 and r.map_name is view
    view.set(ostrel.Locale.enUS, "Azeroth")
    other = tables.MapRecordVanilla()
    other.map_name.set(ostrel.Locale.enUS, "Azeroth")
    assert r == other
    del r
    assert view.at(ostrel.Locale.enGB) == "Azeroth"  # keeps its record alive


def test_locstring_assignment_copies():
    r = tables.MapRecordVanilla()
    s = ostrel.db.LocString8(["a", "b", "c", "d", "e", "f", "g", "h"], 9)
    r.map_name = s
    s.set(ostrel.Locale.enUS, "z")
    assert r.map_name.values[0] == "a" and r.map_name.flags == 9
    r.map_name = r.map_name
    r.map_description0 = r.map_name
    assert r.map_description0 == r.map_name


@pytest.mark.parametrize("prop", [tables.MapRecordVanilla.id, tables.MapRecordVanilla.directory,
                                  tables.MapRecordVanilla.map_name, tables.MapRecordTbc.corpse])
@pytest.mark.parametrize("foreign", [object(), tables.MapRecordTbc.__new__(tables.MapRecordTbc), tables.MapVanilla()])
def test_accessors_check_their_instance(prop, foreign):
    if type(foreign) is tables.MapRecordTbc and prop is tables.MapRecordTbc.corpse:
        foreign = tables.MapRecordVanilla()
    with pytest.raises(TypeError, match=r"^expected an initialised MapRecord(Vanilla|Tbc) record$"):
        prop.fget(foreign)


def test_setters_check_their_instance():
    with pytest.raises(TypeError, match="expected an initialised MapRecordVanilla record"):
        tables.MapRecordVanilla.id.fset(object(), 5)
    with pytest.raises(TypeError):
        tables.MapRecordVanilla.map_name.fset(object(), ostrel.db.LocString8())


def test_subclass_instances_reach_their_fields():
    s = Sub()
    s.directory = "sub"
    assert s.directory == "sub" and s == copy.copy(s)


def test_unknown_and_deleted_columns():
    r = tables.MapRecordVanilla()
    with pytest.raises(AttributeError):
        r.mapname = 1
    with pytest.raises(AttributeError):
        del r.id


def test_column_properties_are_plain_properties_to_a_caller():
    # Scalar and array column properties make their accessors only when
    # asked; a caller sees a property over the runtime's functions all the same.
    cls = tables.MapRecordCata
    p, undocumented, array = vars(cls)["parent_map_id"], vars(cls)["map_type"], vars(cls)["corpse"]
    plain = vars(ostrel.ClientVersion)["major"]
    assert isinstance(p, property) and type(p).__name__ == "property"
    assert repr(p).startswith("<property object at ") and dir(p) == dir(plain)
    assert copy.copy(p) is p and copy.deepcopy([p])[0] is p
    with pytest.raises(TypeError, match=r"^cannot pickle 'property' object$"):
        pickle.dumps(p)
    assert p.__doc__ == "References Map::ID." and undocumented.__doc__ is None
    with pytest.raises(AttributeError, match=r"^property ('map_type' )?of 'MapRecordCata' object has no deleter$"):
        del cls().map_type
    assert type(p.fget) is type(plain.fget) and p.fdel is None
    assert p.fget.__doc__ == "parent_map_id(self) -> int\n\nReferences Map::ID."
    assert p.fset.__doc__ == "parent_map_id(self, arg: int, /) -> None"
    assert array.__doc__ == "Array of CorpsePosX/CorpsePosY" and array.fdel is None
    assert array.fset.__doc__ == ("corpse(self, arg: collections.abc.Sequence[float], /) -> None\n\n"
                                  "Array of CorpsePosX/CorpsePosY")
    q = p.setter(print)
    assert type(q) is property and (q.fget, q.fset, q.__doc__) == (p.fget, print, p.__doc__)
    assert " |  parent_map_id\n |      References Map::ID.\n |\n |  pvp\n" in pydoc.render_doc(cls, renderer=pydoc.plaintext)


@pytest.mark.parametrize("cls, column", [("MapRecordTbc", "id"), ("MapRecordBfa", "wdt_file_data_id"),
                                         ("MapRecordTbc", "corpse")])
def test_column_properties_read_and_refuse_as_built_in_properties(cls, column):
    # The column properties' type is a property subclass, yet help() and the
    # missing __module__ must be those of a property over the same parts,
    # before and after its accessors are made.
    p = vars(getattr(tables, cls))[column]
    text = pydoc.render_doc(p, renderer=pydoc.plaintext)
    built_in = property(p.fget, p.fset, None, p.__doc__ or "")
    if p.__doc__ is None:
        built_in.__doc__ = None
    assert text.startswith("Python Library Documentation: property\n\n")
    assert text == pydoc.render_doc(built_in, renderer=pydoc.plaintext) == pydoc.render_doc(p, renderer=pydoc.plaintext)
    assert type(p).__module__ == "builtins" and not hasattr(p, "__module__")
    for act in (lambda o: o.__module__, lambda o: setattr(o, "__module__", "x"), lambda o: delattr(o, "__module__"),
                lambda o: setattr(o, "no_such_attribute", 1)):
        with pytest.raises(AttributeError) as ours:
            act(p)
        with pytest.raises(AttributeError) as theirs:
            act(built_in)
        assert (str(ours.value), ours.value.name) == (str(theirs.value), theirs.value.name)
        assert ours.value.obj is (p if theirs.value.obj is built_in else theirs.value.obj)
