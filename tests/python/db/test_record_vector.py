"""RecordVector, its iterator, the records property, and record references that outlive their storage."""

import copy
import gc
import os
import subprocess
import sys
import textwrap

import pytest

import ostrel
from ostrel.db import tables

STALE = ("stale record reference: the table's records were reallocated, removed or replaced after it was taken; "
         "index table.records again")


def record(i, cls=tables.MapRecordTheWarWithin):
    r = cls()
    r.id = i
    r.directory = f"map{i}"
    return r


def table_of(n, cls=tables.MapTheWarWithin):
    t = cls()
    t.records.extend(record(i) for i in range(n))
    return t


def ids(t):
    return [r.id for r in t.records]


def test_classes_cannot_be_constructed():
    for cls in (ostrel.db.RecordVector, ostrel.db.RecordVectorIter):
        with pytest.raises(TypeError):
            cls()
    assert ostrel.db.RecordVector.__doc__ == (
        "A live, mutable view of a table's records: indexing hands out the records IN PLACE (mutations persist), "
        "append/extend copy records in. Growing the vector may reallocate \u2014 re-index instead of holding element "
        "references across appends.")
    assert [k for k in vars(ostrel.db.RecordVector) if not k.startswith("__") or k in (
        "__len__", "__bool__", "__getitem__", "__setitem__", "__delitem__", "__iter__")] == [
        "__len__", "__bool__", "__getitem__", "__setitem__", "__delitem__", "append", "extend", "clear", "__iter__"]


def test_empty_table():
    v = tables.MapTheWarWithin().records
    assert len(v) == 0 and not v
    v.clear()
    assert list(v) == []


@pytest.mark.parametrize("index, expected", [(-1, 2), (-3, 0), (0, 0), (3, None), (-4, None)])
def test_index_table(index, expected):
    t = table_of(3)
    if expected is None:
        for action in (lambda: t.records[index], lambda: t.records.__setitem__(index, record(9)),
                       lambda: t.records.__delitem__(index), lambda: t.records.__setitem__(index, 5)):
            with pytest.raises(IndexError, match="^record index out of range$"):
                action()
        assert ids(t) == [0, 1, 2]
        return
    assert t.records[index].id == expected
    t.records[index] = record(9)
    assert ids(t)[expected] == 9
    del t.records[index]
    assert len(t.records) == 2 and 9 not in ids(t)


def test_index_must_be_an_integer():
    t = table_of(1)
    for bad in (0.0, "0", None):
        with pytest.raises(TypeError):
            t.records[bad]


def test_references_edit_the_table_and_copies_do_not():
    t = table_of(2)
    t.records[0].directory = "changed"
    assert t.records[0].directory == "changed"
    assert t.records[0] is not t.records[0]
    r = record(5)
    t.records[1] = r
    t.records.append(r)
    r.directory = "later"
    assert [x.directory for x in t.records] == ["changed", "map5", "map5"]
    t.read(t.write())
    assert t.records[0].directory == "changed"


def test_assigning_within_the_table():
    t = table_of(2)
    t.records[1] = t.records[0]
    assert ids(t) == [0, 0]
    t.records[0] = t.records[0]
    assert t.records[0].directory == "map0"


def test_appending_own_references_while_growing():
    t = table_of(1)
    for _ in range(40):  # past several capacities
        t.records.append(t.records[0])
    assert ids(t) == [0] * 41 and {r.directory for r in t.records} == {"map0"}


@pytest.mark.parametrize("value", [tables.MapRecordTbc(), tables.MapRecordLegion(), 5, None])
def test_records_of_another_class_are_refused(value):
    t = tables.MapWotlk()
    with pytest.raises(TypeError, match="^expected a MapRecordWotlk record$"):
        t.records.append(value)
    t.records.append(tables.MapRecordWotlk())
    with pytest.raises(TypeError, match="^expected a MapRecordWotlk record$"):
        t.records[0] = value
    assert len(t.records) == 1


def test_subclass_records_and_fake_classes():
    class Sub(tables.MapRecordWotlk):
        pass

    class Fake:
        __class__ = tables.MapRecordWotlk  # isinstance says yes; there is no record inside

    t = tables.MapWotlk()
    t.records.append(Sub())
    with pytest.raises(TypeError):
        t.records.append(Fake())
    assert len(t.records) == 1


def test_extend_stops_at_the_first_bad_item():
    t = tables.MapTheWarWithin()
    items = iter([record(1), record(2), 5, record(3)])
    with pytest.raises(TypeError, match="^expected a MapRecordTheWarWithin record$"):
        t.records.extend(items)
    assert ids(t) == [1, 2]
    assert next(items).id == 3  # not consumed
    with pytest.raises(TypeError):
        t.records.extend(5)
    assert ids(t) == [1, 2]


def test_extend_over_its_own_records_doubles_once():
    t = table_of(3)
    t.records.extend(t.records)
    assert ids(t) == [0, 1, 2, 0, 1, 2]
    t.records.extend(iter(t.records))
    assert len(t.records) == 12


@pytest.mark.parametrize("value, expected, error", [
    (lambda t: [record(7), record(8)], [7, 8], None),
    (lambda t: 5, [], TypeError),
    (lambda t: [record(7), 5], [7], TypeError),
    (lambda t: t.records, [0, 1, 2], None),
    (lambda t: [t.records[2], t.records[0]], [2, 0], None),
    (lambda t: (r for r in t.records), [0, 1, 2], None),
    (lambda t: [], [], None),
])
def test_records_setter(value, expected, error):
    t = table_of(3)
    v = value(t)
    if error:
        with pytest.raises(error):
            t.records = v
    else:
        t.records = v
    assert ids(t) == expected
    assert all(r.directory == f"map{r.id}" for r in t.records)


def test_setter_does_not_consume_past_the_bad_item():
    t = table_of(1)
    items = iter([record(1), "x", record(2)])
    with pytest.raises(TypeError):
        t.records = items
    assert ids(t) == [1] and next(items).id == 2


def test_iterating_while_appending_and_deleting():
    t = table_of(2)
    seen = []
    for r in t.records:
        seen.append(r.id)
        if len(t.records) < 4:
            t.records.append(record(10 + len(t.records)))
    assert seen == [0, 1, 12, 13]
    t = table_of(4)
    it = iter(t.records)
    assert next(it).id == 0 and next(it).id == 1
    del t.records[0]  # record 2 moves into the passed position 1
    assert [r.id for r in it] == [3]
    t.records.append(record(9))
    assert [r.id for r in it] == [9]  # an exhausted iterator sees new records


def test_views_survive_the_last_table_reference():
    t = table_of(3)
    view = t.records
    it = iter(t.records)
    ref = t.records[1]
    del t
    gc.collect()
    assert len(view) == 3 and next(it).id == 0 and ref.directory == "map1"
    assert iter(it) is it


def test_views_are_new_and_live():
    t = table_of(2)
    a, b = t.records, t.records
    assert a is not b
    a.append(record(5))
    assert len(b) == 3
    data = table_of(1).write()
    t.read(data)
    assert ids(t) == [0] and len(a) == 1


def test_records_property_texts():
    prop = tables.MapVanilla.records
    assert prop.__doc__ == ("The decoded records, file order \u2014 a live view: mutate elements in place, "
                            "append/extend to add. write() serializes exactly this list.")
    assert prop.fget.__doc__.startswith("records(self) -> ostrel.db.RecordVector")
    assert prop.fdel is None
    for bad in (object(), tables.MapTbc()):
        with pytest.raises(TypeError):
            prop.fget(bad)


@pytest.mark.parametrize("change", [
    lambda t: t.records.extend([record(9)] * 64),  # beyond the capacity
    lambda t: t.records.clear(),
    lambda t: t.read(table_of(2).write()),
    lambda t: t.records.__delitem__(2),
    lambda t: setattr(t, "records", []),
])
def test_stale_references_raise(change):
    t = table_of(3)
    ref = t.records[2]
    change(t)
    gc.collect()
    for use in (lambda: ref.id, lambda: setattr(ref, "id", 1), lambda: ref.corpse, lambda: ref == ref,
                lambda: ref.__copy__(), lambda: t.records.append(ref), lambda: t.records.extend([ref])):
        with pytest.raises(ReferenceError, match=f"^{STALE}$"):
            use()


def tbc_table(n, first=0):
    t = tables.MapTbc()
    t.records.extend(record(first + i, tables.MapRecordTbc) for i in range(n))
    return t


def refill(t, n):
    t.records.clear()
    t.records.extend(record(10 + i, tables.MapRecordTbc) for i in range(n))  # within the capacity: the same storage


def erase(*indices):
    def change(t):
        for i in indices:
            del t.records[i]
    return change


# A table of five records (capacity eight): the change, the index of the held
# reference, and the id it still reads afterwards (None: it is stale).
@pytest.mark.parametrize("change, held, still", [
    (erase(0), 2, None),  # moved down by an erase before it
    (erase(1), 1, None),  # its record erased, the next one moved in
    (erase(-1), 4, None),
    (erase(2), 1, 1),  # an erase after it moves nothing it refers to
    (erase(4, 2), 1, 1),
    (erase(4, 0), 1, None),
    (lambda t: refill(t, 5), 1, None),
    (lambda t: refill(t, 5), 0, None),
    (lambda t: setattr(t, "records", [record(i, tables.MapRecordTbc) for i in (7, 8, 9)]), 1, None),
    (lambda t: [t.read(tbc_table(5, 20).write()) for _ in range(3)], 1, None),
    (lambda t: t.records.__setitem__(2, record(9, tables.MapRecordTbc)), 1, 1),
    (lambda t: t.records.append(record(9, tables.MapRecordTbc)), 1, 1),  # within the capacity
], ids=["erase-before", "erase-own", "erase-last-own", "erase-after", "erase-after-twice", "erase-after-then-before",
        "clear-refill", "clear-refill-first", "setter", "read", "assign-other", "append"])
def test_references_to_moved_records_go_stale(change, held, still):
    t = tbc_table(5)
    ref = t.records[held]
    name = ref.map_name
    name.set(ostrel.Locale.enUS, f"name{held}")
    change(t)
    before = [(r.id, r.directory, r.map_name.values) for r in t.records]
    if still is not None:
        assert (ref.id, ref.directory, name.at(ostrel.Locale.enUS)) == (still, f"map{still}", f"name{still}")
        assert ref.map_name is name
        return
    for use in (lambda: ref.id, lambda: setattr(ref, "id", 99), lambda: setattr(ref, "directory", "x"),
                lambda: t.records.append(ref), lambda: name.values, lambda: name.set(ostrel.Locale.enUS, "x")):
        with pytest.raises(ReferenceError, match=f"^{STALE}$"):
            use()
    assert [(r.id, r.directory, r.map_name.values) for r in t.records] == before  # nothing stored through it


@pytest.mark.parametrize("reads", [1, 2, 3])
def test_references_go_stale_when_a_read_reuses_the_storage(reads):
    # Small records: a read's storage often lands where an earlier read's was.
    def table(first):
        t = tables.gtCombatRatingsCataPlus()
        for i in range(8):
            r = tables.gtCombatRatingsRecordCataPlus()
            r.id = first + i
            t.records.append(r)
        return t

    t = table(0)
    image = table(20).write()
    t.read(image)
    ref = t.records[1]
    for _ in range(reads):
        t.read(image)
    with pytest.raises(ReferenceError, match=f"^{STALE}$"):
        ref.id


def test_locstring_views_through_stale_references():
    t = tables.MapVanilla()
    t.records.append(tables.MapRecordVanilla())
    ref = t.records[0]
    name = ref.map_name
    name.set(ostrel.Locale.enUS, "Azeroth")
    assert t.records[0].map_name.at(ostrel.Locale.enUS) == "Azeroth"
    assert ref.map_name is name
    t.records.extend([tables.MapRecordVanilla()] * 32)
    for use in (lambda: name.at(ostrel.Locale.enUS), lambda: name.set(ostrel.Locale.enUS, "x"),
                lambda: name.flags, lambda: name.values, lambda: name == name, lambda: name.__copy__(),
                lambda: ref.map_name):
        with pytest.raises(ReferenceError):
            use()
    fresh = t.records[0].map_name
    assert fresh is not name and fresh.at(ostrel.Locale.enUS) == "Azeroth"
    with pytest.raises(ReferenceError):
        tables.MapRecordVanilla().map_name = name


def reading(t):
    t.read(tbc_table(5, 20).write())


# A table of five records (ids 0 to 4): the change before the reference to
# `held` is taken, the change after it, and the id the reference reads at
# the end (None: it is stale).
@pytest.mark.parametrize("before, held, after, still", [
    (erase(0), 2, None, 3),  # taken after an erase below it
    (erase(0), 2, erase(1), None),
    (erase(0), 1, erase(3), 2),
    (lambda t: refill(t, 5), 1, None, 11),
    (lambda t: refill(t, 5), 1, erase(2), 11),
    (reading, 1, None, 21),
    (reading, 1, reading, None),
    (erase(3), 1, erase(2), 1),  # every change above it
], ids=["erase", "erase-then-below", "erase-then-above", "refill", "refill-then-above", "read",
        "read-twice", "above-twice"])
def test_references_taken_after_a_change(before, held, after, still):
    t = tbc_table(5)
    before(t)
    ref = t.records[held]
    name = ref.map_name
    if after:
        after(t)
    if still is None:
        with pytest.raises(ReferenceError, match=f"^{STALE}$"):
            ref.id
        with pytest.raises(ReferenceError, match=f"^{STALE}$"):
            name.values
        assert t.records[held].map_name is not name
        return
    assert ref.id == still and t.records[held].map_name is name


# Changes of one table, with references into another held across them.
@pytest.mark.parametrize("change", [
    erase(0), erase(-1), lambda t: t.records.clear(), lambda t: refill(t, 5), reading,
    lambda t: setattr(t, "records", []), lambda t: t.records.extend([record(9, tables.MapRecordTbc)] * 64),
], ids=["erase-first", "erase-last", "clear", "refill", "read", "setter", "extend"])
def test_changes_of_one_table_leave_references_into_another(change):
    t, other = tbc_table(5), tbc_table(5, 10)
    refs = [other.records[i] for i in (0, 4)]
    names = [r.map_name for r in refs]
    own = t.records[4]
    change(t)
    gc.collect()
    assert [r.id for r in refs] == [10, 14]
    assert [other.records[i].map_name for i in (0, 4)] == names and other.records[4].map_name is names[1]
    del other.records[2]
    with pytest.raises(ReferenceError, match=f"^{STALE}$"):
        refs[1].id
    assert refs[0].id == 10
    del refs, names  # the change of t outlives the last references elsewhere
    gc.collect()
    with pytest.raises(ReferenceError, match=f"^{STALE}$"):
        own.id


def test_many_changes_while_references_live():
    # Erases at rising indices keep every earlier one in force, so many are
    # kept at once, in this table and in short-lived ones around it; the
    # references are taken between them at indices on both sides, and the
    # oldest go halfway. Small records: the erases move thousands each.
    def table(n):
        t = tables.gtCombatRatingsCataPlus()
        for i in range(n):
            r = tables.gtCombatRatingsRecordCataPlus()
            r.id = i
            t.records.append(r)
        return t

    t = table(6000)
    ids_now = list(range(6000))
    held = []  # reference, index, id, erases before it
    erased = []

    def check():
        for ref, index, id_, since in held:
            if any(i <= index for i in erased[since:]):
                with pytest.raises(ReferenceError, match=f"^{STALE}$"):
                    ref.id
            else:
                assert ref.id == id_ == ids_now[index]

    for step in range(2400):
        if step % 40 == 0:
            for index in (step // 2, step, step + 1, step + 500):
                held.append((t.records[index], index, ids_now[index], len(erased)))
        if step == 1200:
            check()
            held = [h for h in held if h[3] >= 600]
        index = 10 if step == 300 else step
        del t.records[index]
        del ids_now[index]
        erased.append(index)
        if step % 2:
            short = table(3)
            del short.records[0]
    check()


def test_a_table_made_where_a_dead_one_was():
    # A live reference elsewhere keeps the dead table's changes known; a
    # table at its address reads its own references unharmed.
    anchor = tbc_table(1).records[0]
    for _ in range(20):
        t = tbc_table(5)
        del t.records[0]
        t.records.clear()
        del t
        t = tbc_table(5)
        ref = t.records[3]
        del t.records[4]
        assert ref.id == 3
        del t.records[0]
        with pytest.raises(ReferenceError, match=f"^{STALE}$"):
            ref.id
    assert anchor.id == 0


def rating(value):
    r = tables.gtCombatRatingsRecordTbcToWotlk()
    r.data = value
    return r


# Growths of a table of one record of four bytes: the storage of a few
# records is a block of the same size class as the first record's, which
# glibc hands back once the first growth has freed it, so the references
# taken before it see their address again, often within the first few
# growths; several tables, as the heap decides which growth that is.
@pytest.mark.parametrize("grow", [
    lambda t: t.records.append(rating(0.5)),
    lambda t: t.records.extend([rating(0.5)]),
    lambda t: t.records.extend([rating(0.5), rating(0.5)]),  # the storage may come back within one extend
    lambda t: t.records.extend(rating(0.5) for _ in range(3)),
], ids=["append", "extend-1", "extend-2", "extend-generator"])
def test_references_stay_stale_when_their_storage_comes_back(grow):
    for _ in range(10):
        t = tables.gtCombatRatingsTbcToWotlk()
        t.records.append(rating(1.5))
        ref = t.records[0]
        for _ in range(4):
            grow(t)
            for use in (lambda: ref.data, lambda: setattr(ref, "data", 7.0), lambda: ref == ref,
                        lambda: copy.copy(ref), lambda: t.records.append(ref)):
                with pytest.raises(ReferenceError, match=f"^{STALE}$"):
                    use()
        data = [r.data for r in t.records]
        assert data[0] == 1.5 and set(data[1:]) == {0.5}


# Loops that make new objects where the storage of handed-out ones was freed
# while they live (a growth, a read of fewer sections), the stale ones of
# every round kept alive. Each stale object must raise ReferenceError, and
# the interpreter must live on: were they known to the binding runtime at
# their elements' addresses, it would abort at a new object of its own made
# at one of them, so each loop runs in a process of its own.
NEW_OBJECTS_WHERE_STALE_ONES_WERE = {
    "references": """
        for n in range(1, 150):
            t = tables.MapVanilla()
            t.read(records(n))
            kept = list(t.records)
            t.records.append(copy.copy(kept[0]))  # past the capacity: the storage moves
            rows = [copy.copy(r) for r in t.records]
            stale(kept, lambda r: r.id)
    """,
    "views": """
        for n in range(1, 150):
            t = tables.MapVanilla()
            t.read(records(n))
            kept = [t.records[i].map_name for i in range(n)]  # no reference to their records left
            t.records.append(tables.MapRecordVanilla())
            rows = [copy.copy(r) for r in t.records]
            stale(kept, lambda name: name.flags)
    """,
    "sections": """
        t = tables.SpellActionBarPrefLegionPlus()
        for n in range(1, 150):
            t.read(db_bytes.spell_action_bar_pref_wdc4(n))
            kept = t.encrypted_sections
            t.read(db_bytes.spell_action_bar_pref_wdc4(n // 2))
            rows = [tables.MapRecordVanilla() for _ in range(n)]
            stale(kept, lambda s: s.key_hash)
    """,
}

LOOP_PRELUDE = """
    import copy
    import sys
    sys.path.insert(0, {here!r})
    import db_bytes
    from ostrel.db import tables

    def records(n):
        src = tables.MapVanilla()
        src.records.extend(tables.MapRecordVanilla() for _ in range(n))
        return src.write()

    held = []

    def stale(objects, use):
        for o in objects:
            try:
                use(o)
            except ReferenceError:
                continue
            raise AssertionError("a stale object was read through")
        held.append(objects)
"""


@pytest.mark.parametrize("kind", list(NEW_OBJECTS_WHERE_STALE_ONES_WERE))
def test_new_objects_where_stale_ones_were(kind):
    code = textwrap.dedent(LOOP_PRELUDE.format(here=os.path.dirname(__file__)))
    code += textwrap.dedent(NEW_OBJECTS_WHERE_STALE_ONES_WERE[kind]) + 'print("done")\n'
    out = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, timeout=120)
    assert (out.returncode, out.stdout, out.stderr) == (0, "done\n", "")
