"""TableBase: reading, writing, validation and the kept decode state; EncryptedSection and EncryptedPolicy."""

import copy
import enum
import gc
import io

import pytest

import ostrel
from ostrel.db import EncryptedPolicy, EncryptedSection, TableBase, tables
import db_bytes

UNWIRED = "this table base carries no records: construct a concrete table class, not the TableBase supertype"
STALE_SECTION = ("stale encrypted-section reference: the table was read again after it was taken; read "
                 "encrypted_sections again")


def map_file():
    return db_bytes.map_vanilla_file()


def encrypted_table():
    t = tables.SpellActionBarPrefLegionPlus()
    t.read(db_bytes.spell_action_bar_pref_wdc4())
    return t


@pytest.mark.parametrize("wrap", [bytes, bytearray, memoryview, io.BytesIO])
def test_read_inputs(wrap):
    t = tables.MapVanilla()
    t.read(wrap(map_file()))
    assert [r.directory for r in t.records] == ["Azeroth", "Kalimdor"]
    assert t.records[0].map_name.at(ostrel.Locale.frFR) == "Royaumes de l'Est"
    assert t.records[0].map_name.flags == 0xFF01FE
    assert t.write() == map_file()


@pytest.mark.parametrize("data", [io.StringIO("WDBC"), "WDBC", 5, None])
def test_read_refuses_text_and_other_objects(data):
    with pytest.raises(TypeError):
        tables.MapVanilla().read(data)


def test_failures_carry_their_code():
    t = tables.MapVanilla()
    t.read(map_file())
    with pytest.raises(ostrel.TableTruncated, match="^Map: 3 bytes is too small for a client database$") as e:
        t.read(b"WDB")
    assert (e.value.code, e.value.native_error) == ("TableTruncated", 0)
    with pytest.raises(ostrel.TableMagicUnknown) as e:
        t.read(b"WDC2" + bytes(100))
    assert str(e.value) == "Map: magic 'WDC2' is not a client-database format ostrel supports for client 1.12.1.5875"
    with pytest.raises(ostrel.TableTruncated, match="bytes on disk"):
        t.read(map_file() + b"\0")
    # A failed read leaves the table as it was.
    assert len(t.records) == 2 and t.write() == map_file()


@pytest.mark.parametrize("cls", [TableBase, tables.Map])
def test_unwired_tables(cls):
    t = cls()
    assert t.validate().ok and t.validate().size == 0 and t.ensure_valid() is None
    assert t.encrypted_sections == [] and t.fully_decoded is True and t.strings.empty
    for call in (lambda: t.read(b"WDBC"), lambda: t.read(b""), lambda: t.write(),
                 lambda: t.write(EncryptedPolicy.Drop)):
        with pytest.raises(ostrel.InvalidEntityState, match=f"^{UNWIRED}$"):
            call()


def test_write_overloads_agree(project_fs):
    fs, project = project_fs
    t = tables.MapVanilla()
    t.read(map_file())
    t.records[1].directory = "Kalimdor2"
    assert t.write() == t.write(EncryptedPolicy.Preserve) == t.write(policy=EncryptedPolicy.Drop)
    t.write(fs, ostrel.FileKey("DBFilesClient\\Map.dbc"))
    t.write(fs, ostrel.FileKey("DBFilesClient\\Other.dbc"), EncryptedPolicy.Preserve)
    written = (project / "dbfilesclient" / "map.dbc").read_bytes()
    assert written == (project / "dbfilesclient" / "other.dbc").read_bytes() == t.write()
    back = tables.MapVanilla()
    back.read(fs, ostrel.FileKey("DBFilesClient\\Map.dbc"))
    assert back.records[1].directory == "Kalimdor2"
    with pytest.raises(ostrel.FileNotFound):
        back.read(fs, ostrel.FileKey("DBFilesClient\\Missing.dbc"))
    with pytest.raises(ostrel.PathNotResolvable, match="^saving table Map needs a path for the file key$"):
        t.write(fs, ostrel.FileKey(ostrel.FileDataID(5)))
    with pytest.raises(ostrel.InvalidPath):
        t.write(fs, ostrel.FileKey("/etc/map.dbc"))


def test_a_layout_with_non_inline_columns_is_not_written_as_wdbc(project_fs):
    fs, project = project_fs
    t = tables.MapTheWarWithin()
    t.records.append(tables.MapRecordTheWarWithin())
    t.records[0].id = 7
    with pytest.raises(ostrel.InvalidEntityState, match=r"^Map: the 11\.2\.7\.65299 layout has non-inline columns "
                                                        r"\(id\) that a WDBC file cannot hold$"):
        t.write(fs, ostrel.FileKey("DBFilesClient\\Map.dbc"))
    assert not (project / "dbfilesclient" / "map.dbc").exists()


def test_validate_and_ensure_valid():
    t = tables.MapTheWarWithin()
    for i in (1, 1):
        r = tables.MapRecordTheWarWithin()
        r.id = i
        t.records.append(r)
    t.records[0].directory = "a\0b"
    report = t.validate()
    assert [(i.path, i.message) for i in report.issues] == [
        ("records[0].directory", "the string holds an embedded NUL; the string block terminates entries with it, "
                                 "so it would read back truncated"),
        ("records[1]", "duplicate id 1 (already used by records[0]); the client indexes records by id")]
    with pytest.raises(ostrel.InvalidEntityState, match=r"^entity fails validation with 2 error\(s\), 0 warning"):
        t.ensure_valid()


def test_strings_is_a_live_view():
    t = tables.MapVanilla()
    t.read(map_file())
    strings = t.strings
    assert strings.at(1) == "Eastern Kingdoms"
    t.read(tables.MapVanilla().write())
    assert strings.at(1) == ""  # the block the table holds now
    t.read(map_file())
    del t
    gc.collect()
    assert "Azeroth" in [e.value for e in strings.entries()]  # keeps the table alive


def test_encrypted_sections():
    t = encrypted_table()
    assert [(r.id, r.spell_id, r.preferred_action_bar_mask) for r in t.records] == [(7, 5, 1), (9, 6, 3)]
    assert t.fully_decoded is False
    sections = t.encrypted_sections
    assert [(s.key_hash, s.record_count, list(s.ids)) for s in sections] == [
        (db_bytes.ENCRYPTED_KEY, 0, db_bytes.ENCRYPTED_IDS)]
    assert t.encrypted_sections is not sections
    sections[0].record_count = 4
    assert t.encrypted_sections[0].record_count == 4
    # Preserve re-emits the file as read, edits not applied; Drop encodes the decoded records.
    t.records[0].spell_id = 77
    assert t.write() == db_bytes.spell_action_bar_pref_wdc4()
    dropped = tables.SpellActionBarPrefLegionPlus()
    dropped.read(t.write(EncryptedPolicy.Drop))
    assert dropped.fully_decoded and [r.spell_id for r in dropped.records] == [77, 6]
    c = copy.copy(t)
    assert c.write() == t.write() and c.encrypted_sections[0].record_count == 4


def test_encrypted_section_elements_go_stale_after_a_read():
    t = encrypted_table()
    element = t.encrypted_sections[0]
    t.read(db_bytes.spell_action_bar_pref_wdc4())
    for use in (lambda: element.key_hash, lambda: setattr(element, "record_count", 1), lambda: element.ids,
                lambda: copy.copy(element)):
        with pytest.raises(ReferenceError, match=f"^{STALE_SECTION}$"):
            use()
    assert t.encrypted_sections[0].key_hash == db_bytes.ENCRYPTED_KEY


def test_ids_views_pin_the_section_list():
    t = encrypted_table()
    ids = t.encrypted_sections[0].ids
    with pytest.raises(BufferError):
        t.read(db_bytes.spell_action_bar_pref_wdc4())
    ids.append(102)
    assert list(t.encrypted_sections[0].ids) == db_bytes.ENCRYPTED_IDS + [102]
    del ids
    gc.collect()
    t.read(db_bytes.spell_action_bar_pref_wdc4())
    assert list(t.encrypted_sections[0].ids) == db_bytes.ENCRYPTED_IDS


def test_encrypted_section_class():
    s = EncryptedSection(5, 2, ostrel.VectorUnsignedInt([7, 9]))
    assert (s.key_hash, s.record_count, list(s.ids)) == (5, 2, [7, 9])
    e = EncryptedSection()
    assert (e.key_hash, e.record_count, list(e.ids)) == (0, 0, [])
    e.key_hash = 2 ** 64 - 1
    assert e.key_hash == 2 ** 64 - 1
    for bad in (-1, 2 ** 64, 1.0):
        with pytest.raises(TypeError):
            e.key_hash = bad
    with pytest.raises(TypeError):
        EncryptedSection(5, 2)
    view = s.ids
    view.append(11)
    s.ids = ostrel.VectorUnsignedInt([1])
    assert list(s.ids) == [1] and list(view) == [1]
    c = copy.deepcopy(s)
    c.ids.append(2)
    assert list(s.ids) == [1]
    assert "__eq__" not in vars(EncryptedSection)


def test_encrypted_policy():
    assert issubclass(EncryptedPolicy, enum.IntEnum)
    assert [(m.name, m.value) for m in EncryptedPolicy] == [("Preserve", 0), ("Drop", 1)]
    assert EncryptedPolicy.Drop == 1 and int(EncryptedPolicy.Preserve) == 0
    assert EncryptedPolicy.__doc__ == (
        "How a client-database write handles keyless encrypted sections: Preserve\n"
        "re-emits the file's original bytes verbatim (encrypted content intact,\n"
        "edits to decoded rows NOT applied); Drop writes only the decoded rows as\n"
        "a plain unencrypted table, discarding the rows behind missing keys.")


def doc_of(function, summary):
    """The overload docstring of `function` that starts with `summary`."""
    text = function.__doc__
    return text[text.index(summary):]


def test_docstrings():
    assert TableBase.__doc__ == (
        "The common surface of every client-database table: decode (read), encode (write), validation, and the "
        "preserved decode state. Concrete tables add their typed records.")
    assert EncryptedSection.__doc__ == (
        "An encrypted WDC section: its records are behind a TACT key ostrel does not hold, so they are absent "
        "from records.")
    read = TableBase.read.__doc__
    assert ("Decode a table file image.\n\nArgs:\n    data: the whole file content\n\nReturns:\n"
            "    nothing; raises on malformed input or a schema mismatch") in read
    assert ("Load the table from a client filesystem.\n\nArgs:\n    fs: the filesystem gateway\n    key: the file to "
            "read\n\nReturns:\n    nothing; raises when loading fails") in read
    write = TableBase.write.__doc__
    assert ("Serialize the table to a file image; a loaded table re-emits the format it was read from. `policy` "
            "decides how keyless encrypted sections are handled.\n\nArgs:\n    policy: keyless-section handling "
            "(WDC only)\n\nReturns:\n    the file bytes") in write
    assert ("Serialize the table into a client filesystem (project overlay); the target path's extension picks "
            ".dbc/.db2 in the mixed eras.\n\nArgs:\n    fs: the filesystem gateway\n    key: the file to write\n"
            "    policy: keyless-section handling (WDC only)\n\nReturns:\n    nothing; raises when saving fails") in write
    assert doc_of(TableBase.validate, "Check") == (
        "Check the logical integrity contracts the records must satisfy to\nsurvive a write and load in the client: "
        "the primary key stays unique,\nand no string holds an embedded NUL the string block would truncate.\n"
        "write() never runs this.\n\nReturns:\n    every violated contract, in record order")
    assert doc_of(TableBase.ensure_valid, "Validate") == (
        "Validate and raise on the first error instead of returning a report \u2014 the assert-style face of "
        "validate().\n\nReturns:\n    nothing; raises when validate() finds any error")
    assert TableBase.strings.__doc__ == (
        "The preserved string block the record string fields were decoded from; offsets never move, write() "
        "appends new strings past its end.")
    assert TableBase.encrypted_sections.__doc__ == (
        "The encrypted sections skipped on read: their records are not in records, but the file re-writes them "
        "verbatim.")
    assert TableBase.fully_decoded.__doc__ == (
        "Whether the whole table decoded \u2014 false when encrypted sections were skipped.")
    assert EncryptedSection.key_hash.__doc__ == "The section's TACT key lookup hash (names the missing key)."
    assert EncryptedSection.record_count.__doc__ == "How many records the encrypted section holds."
    assert EncryptedSection.ids.__doc__ == "The ids of the encrypted records, when the file lists them."
