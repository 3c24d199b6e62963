import copy
import gc
import pathlib
import struct
import sys
import warnings

import pytest

import ostrel
from ostrel.audit import Auditor, RoundtripReport
from blp_bytes import blp_file
from conftest import mpq_client
from terrain_bytes import chunk, mver, u32s, wdl_bytes
from wmo_builders import minimal_group, mogi, mohd

MODULE_DOC = (
    "Exhaustive round-trip auditing: enumerate a client's files (see\n"
    "FileSystem.enumerate_paths) and round-trip them one at a time through\n"
    "the matching format entity, collecting per-file outcome reports \u2014\n"
    "read->write->compare only, no semantic validation.")
REPORT_DOC = (
    "The outcome of one file's round-trip: whether the file survived, the\n"
    "stage that failed (or the reason it was skipped), the diagnostic, and\n"
    "every unmodeled chunk encountered along the way. A plain value \u2014 a\n"
    "sweep accumulates these without exception handling.")
AUDITOR_DOC = (
    "The exhaustive round-trip audit: feed it one client file at a time\n"
    "(enumerate them with FileSystem.enumerate_paths) and it round-trips\n"
    "the file with the format entity matching the path's extension,\n"
    "reporting the outcome as a value. Byte-perfect formats (WMO, WDT, WDL,\n"
    "BLP) compare the rewrite against the original bytes; offset/derived\n"
    "formats (M2, ADT) run a write -> parse -> write-again stability\n"
    "compare instead. No semantic validation happens \u2014 round-trips only.")
PROPERTY_DOCS = {
    "ok": "Whether the round-trip succeeded; skipped files count as ok.",
    "stage": "The failed stage (\"root compare\", \"skin 1 write\", \"dispatch\", ...)\n"
             "when ok is false; a \"skipped:*\" tag (\"skipped:wmo-group\",\n"
             "\"skipped:aux-wdt\", \"skipped:empty-file\", \"skipped:unknown-format\",\n"
             "...) for files the audit does not round-trip; empty on a clean\n"
             "round-trip.",
    "error": "The failure diagnostic; empty on success and on skips.",
    "unknown_chunks": "Every unmodeled chunk encountered while parsing, as fourcc spellings \u2014\n"
                      "one entry per occurrence (ready for counting), still round-tripped\n"
                      "verbatim by the chunk framework.",
}
ROUNDTRIP_SUMMARY = (
    "Round-trip one file, dispatching on the path's extension: .wmo roots\n"
    "(group files and _lod variants are covered through their root and\n"
    "report as skipped), .m2 (satellite .skin/.anim/.skel files are baked\n"
    "into the model's round-trip), main .wdt files (satellite _occ/_lgt/...\n"
    "files report as skipped:aux-wdt), .wdl, .blp, and root .adt tiles\n"
    "(split _tex0/_obj0/... siblings are covered through their root). An\n"
    "ADT's on-disk alpha-map bit depth is a per-map property, so each .adt\n"
    "call re-derives it by reading the map's own WDT next to the tile \u2014\n"
    "nothing is cached, keeping calls independent. A client version that\n"
    "is not one of the eleven targeted releases fails at stage \"dispatch\"\n"
    "(.blp files are audited for any version). Failures never raise; they\n"
    "come back in the report.")


def fields(r):
    return (r.ok, r.stage, r.error, list(r.unknown_chunks))


def test_docstrings_and_member_order():
    assert ostrel.audit.__doc__ == MODULE_DOC
    assert RoundtripReport.__doc__ == REPORT_DOC
    assert Auditor.__doc__ == AUDITOR_DOC
    for name, doc in PROPERTY_DOCS.items():
        assert getattr(RoundtripReport, name).__doc__ == doc
    signature, _, body = Auditor.roundtrip.__doc__.partition("\n\n")
    assert signature.startswith("roundtrip(fs: ostrel.fs.FileSystem, path: str, version: ostrel.ClientVersion)")
    assert body == (ROUNDTRIP_SUMMARY + "\n\nArgs:\n    fs: the opened client filesystem\n"
                    "    path: the client-internal file path (any spelling)\n"
                    "    version: the client's version; selects the format layouts\n"
                    "\nReturns:\n    the file's outcome report")
    assert [n for n in vars(ostrel.audit) if n in ("RoundtripReport", "Auditor")] == ["RoundtripReport", "Auditor"]
    own = [n for n in vars(RoundtripReport) if n not in ("__new__", "__doc__", "__module__")]
    assert own == ["__init__", "__copy__", "__deepcopy__", "ok", "stage", "error", "unknown_chunks"]
    assert [n for n in vars(Auditor) if n in ("__init__", "__copy__", "__deepcopy__", "roundtrip")] == [
        "__init__", "__copy__", "__deepcopy__", "roundtrip"]
    assert type(ostrel.audit) is type(ostrel)


def test_construction_and_refusals():
    assert fields(RoundtripReport()) == (True, "", "", [])
    r = RoundtripReport(ok=False, stage="root compare", error="e", unknown_chunks=["MOHD", "MOHD"])
    assert fields(r) == (False, "root compare", "e", ["MOHD", "MOHD"])
    assert fields(RoundtripReport(True, "s", "", ostrel.VectorString(["A"]))) == (True, "s", "", ["A"])
    bad = [
        lambda: RoundtripReport(1, "", "", []),
        lambda: RoundtripReport(True, b"stage", "", []),
        lambda: RoundtripReport(True, "", None, []),
        lambda: RoundtripReport(True, "", ""),
        lambda: RoundtripReport(True, "", "", [b"MOHD"]),
        lambda: r.__init__(),
        lambda: r.__init__(True, "", "", []),
    ]
    # A report is built once; no refusal comes with a warning.
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        for make in bad:
            with pytest.raises(TypeError):
                make()
    assert [str(w.message) for w in caught] == []
    for name, value in (("ok", 1), ("ok", None), ("stage", b"x"), ("error", 3), ("unknown_chunks", 3)):
        with pytest.raises(TypeError, match=rf"^{name}\(\): incompatible"):
            setattr(r, name, value)
    assert fields(r) == (False, "root compare", "e", ["MOHD", "MOHD"])
    r.ok, r.stage, r.error = True, "", ""
    assert fields(r)[:3] == (True, "", "")
    # A byte that is no UTF-8 reads back escaped, never as a decoding error.
    r.error = "chunk \udcffABC"
    assert r.error == "chunk \\xffABC"


def test_an_unconstructed_report_is_refused_without_a_warning():
    blank = RoundtripReport.__new__(RoundtripReport)
    calls = [lambda: blank.ok, lambda: blank.stage, lambda: blank.error,
             lambda: setattr(blank, "ok", True), lambda: setattr(blank, "stage", "s"),
             lambda: setattr(blank, "error", "e")]
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        for call in calls:
            with pytest.raises(RuntimeError):
                call()
    assert [str(w.message) for w in caught] == []


def test_chunk_list_is_a_live_view_and_assignment_copies():
    r = RoundtripReport()
    before = sys.getrefcount(r)
    chunks = r.unknown_chunks
    assert sys.getrefcount(r) == before + 1  # the view holds its report
    chunks.append("MOHD")
    assert list(r.unknown_chunks) == ["MOHD"]
    del r
    gc.collect()
    chunks.append("MOTX")
    assert list(chunks) == ["MOHD", "MOTX"]

    r = RoundtripReport()
    source = ostrel.VectorString(["MAID"])
    r.unknown_chunks = source
    source.append("MANM")
    assert list(r.unknown_chunks) == ["MAID"]
    r.unknown_chunks = ("A", "B")
    assert list(r.unknown_chunks) == ["A", "B"]


def test_copies_are_independent_and_deepcopy_fills_the_memo():
    r = RoundtripReport(False, "group 2 read", "missing", ["GFID"])
    shallow = copy.copy(r)
    memo = {}
    deep = copy.deepcopy(r, memo)
    assert memo[id(r)] is deep
    for other in (shallow, deep):
        assert fields(other) == fields(r)
        other.unknown_chunks.append("X")
        other.stage = "changed"
    assert fields(r) == (False, "group 2 read", "missing", ["GFID"])
    assert isinstance(copy.deepcopy(Auditor()), Auditor)


def test_roundtrip_arguments_are_typed(wotlk_client):
    fs = ostrel.fs.FileSystem.open(ostrel.fs.FileSystemSettings(str(wotlk_client), ostrel.versions.wotlk))
    with fs:
        wotlk = ostrel.versions.wotlk
        for call in (lambda: Auditor.roundtrip(fs, pathlib.Path("a.blp"), wotlk),
                     lambda: Auditor.roundtrip(fs, b"a.blp", wotlk),
                     lambda: Auditor.roundtrip("a.blp", fs, wotlk),
                     lambda: Auditor.roundtrip(fs, wotlk, "a.blp")):
            with pytest.raises(TypeError):
                call()
        r = Auditor.roundtrip(fs=fs, path="Interface/FrameXML/UIParent.lua", version=wotlk)
        assert fields(r) == (True, "skipped:unknown-format", "", [])


# ---- the sweep -------------------------------------------------------------

def wdt_file(flags=0, mphd=True, maid=False):
    out = mver() + (chunk("MPHD", u32s(flags) + bytes(28)) if mphd else b"") + chunk("MAIN", u32s(1, 0))
    return out + (chunk("MAID", bytes(32)) if maid else b"")


def wmo_root(groups, unknown=b""):
    out = chunk("MVER", u32s(17)) + chunk("MOHD", mohd(n_groups=groups)) + chunk("MOGI", mogi(groups))
    return out + (chunk("ZZZZ", unknown) if unknown else b"")


def wotlk_model():
    """A 3.3.5 MD20 body: one sequence with its own .anim file, one skin view."""
    header = bytearray(304)
    struct.pack_into("<4sI", header, 0, b"MD20", 264)
    struct.pack_into("<II", header, 28, 1, 304)  # sequences
    struct.pack_into("<I", header, 68, 1)  # skin views
    sequence = bytearray(64)
    struct.pack_into("<HHI", sequence, 0, 0, 0, 1000)
    struct.pack_into("<H", sequence, 60, 0xFFFF)
    return bytes(header) + bytes(sequence)


WOTLK_SKIN = struct.pack("<4s10II", b"SKIN", *[0] * 10, 21)

LOOSE = {
    "Textures/Valid.blp": blp_file([bytes(range(16)), bytes(16)], gap=b"\x01\x02", tail=b"t"),
    "Textures/Empty.blp": b"",
    "Textures/Short.blp": bytes(100),
    "World/Maps/Az/Az.wdt": wdt_file(maid=True),
    "World/Maps/Az/Az_occ.wdt": b"anything",
    "World/Maps/Big/Big.wdt": wdt_file(flags=0x4),
    "World/Maps/Big/Big_1_1.adt": mver() + chunk("MHDR", bytes(64)),
    "World/Maps/Big/Big_1_2.adt": b"",
    "World/Maps/Big/Big_1_1_tex0.adt": mver(),
    "World/Maps/Big/Big_1_3.adt": mver() + chunk("MHDR", bytes(64)) + chunk("ZZZZ", b"lost"),
    "World/Maps/Big/Big_1_4.adt": wdl_bytes([3, 70]),
    "World/Maps/Lost/Lost_1_1.adt": mver(),
    "World/Maps/Bad/Bad.wdt": wdt_file(mphd=False),
    "World/Maps/Bad/Bad_1_1.adt": mver(),
    "World/WMO/Keep.wmo": wmo_root(2, b"kept"),
    "World/WMO/Keep_000.wmo": minimal_group(),
    "World/WMO/Keep_001.wmo": minimal_group(),
    "World/WMO/Keep_lod1.wmo": b"lod",
    "World/WMO/Gap.wmo": wmo_root(2),
    "World/WMO/Gap_000.wmo": minimal_group(),
    "Creature/Bear.mdx": b"MDLX",
    "Creature/Wolf/Wolf.m2": wotlk_model(),
    "Creature/Wolf/Wolf00.skin": WOTLK_SKIN,
    "Creature/Wolf/Wolf0000-00.anim": b"",
    "Creature/Bear00.skin": b"SKIN",
    "Interface/Ui.lua": b"-- ui",
}
ARCHIVED = {"World\\Maps\\Az\\Az.wdl": wdl_bytes([3, 70])}

# (ok, stage, error, unknown_chunks) of each path under 3.3.5.
EXPECTED = {
    "textures\\valid.blp": (True, "", "", []),
    "textures\\empty.blp": (True, "skipped:empty-file", "", []),
    "textures\\short.blp": (False, "parse", "BLP file is 100 bytes; the header region is 1172", []),
    "world\\maps\\az\\az.wdt": (True, "", "", ["MAID"]),
    "world\\maps\\az\\az_occ.wdt": (True, "skipped:aux-wdt", "", []),
    "world\\maps\\az\\az.wdl": (True, "", "", []),
    "world\\maps\\big\\big.wdt": (True, "", "", []),
    "world\\maps\\big\\big_1_1.adt": (True, "", "", []),
    "world\\maps\\big\\big_1_2.adt": (True, "skipped:empty-file", "", []),
    "world\\maps\\big\\big_1_1_tex0.adt": (True, "skipped:adt-split-file", "", []),
    # A chunk the tile does not hold is lost by its rewrite; a file that is
    # no tile fails at its read.
    "world\\maps\\big\\big_1_3.adt": (False, "lost chunks", "the rewrite loses 4 bytes of the file's chunks: ZZZZ",
                                      ["ZZZZ"]),
    "world\\maps\\big\\big_1_4.adt": (False, "read", "the file is no terrain tile: it holds no MHDR chunk", []),
    "world\\maps\\lost\\lost_1_1.adt": (True, "skipped:no-map-wdt", "", []),
    "world\\maps\\bad\\bad.wdt": (False, "parse", "required chunk MPHD is absent", []),
    "world\\maps\\bad\\bad_1_1.adt": (False, "wdt parse",
                                      "world\\maps\\bad\\bad.wdt: required chunk MPHD is absent", []),
    "world\\wmo\\keep.wmo": (True, "", "", ["ZZZZ"]),
    "world\\wmo\\keep_000.wmo": (True, "skipped:wmo-group", "", []),
    "world\\wmo\\keep_001.wmo": (True, "skipped:wmo-group", "", []),
    "world\\wmo\\keep_lod1.wmo": (True, "skipped:wmo-lod", "", []),
    "world\\wmo\\gap.wmo": (False, "group 1 read", "'world\\wmo\\gap_001.wmo' was not found in the MPQ chain", []),
    "world\\wmo\\gap_000.wmo": (True, "skipped:wmo-group", "", []),
    "creature\\bear.mdx": (True, "skipped:mdx", "", []),
    "creature\\wolf\\wolf.m2": (True, "", "", []),
    "creature\\wolf\\wolf00.skin": (True, "skipped:unknown-format", "", []),
    "creature\\wolf\\wolf0000-00.anim": (True, "skipped:unknown-format", "", []),
    "creature\\bear00.skin": (True, "skipped:unknown-format", "", []),
    "interface\\ui.lua": (True, "skipped:unknown-format", "", []),
}
FIRST_READ = {"wmo": "root read", "blp": "read", "wdt": "read", "wdl": "read", "m2": "read"}


@pytest.fixture
def sweep_client(tmp_path):
    root = tmp_path / "client"
    for path, content in LOOSE.items():
        target = root / "Data" / "common.MPQ" / pathlib.PurePosixPath(path)
        target.parent.mkdir(parents=True, exist_ok=True)
        target.write_bytes(content)
    mpq_client(root, ARCHIVED, "lichking.MPQ")
    return ostrel.fs.FileSystem.open(ostrel.fs.FileSystemSettings(str(root), ostrel.versions.wotlk))


def skipped_by_path(path):
    stage = EXPECTED[path][1]
    return stage.startswith("skipped:") and stage[len("skipped:"):] in (
        "aux-wdt", "adt-split-file", "wmo-group", "wmo-lod", "mdx", "unknown-format")


def wdt_of(tile):
    directory = tile.rsplit("\\", 1)[0]
    return f"{directory}\\{directory.rsplit(chr(92), 1)[1]}.wdt"


def test_sweep_of_a_client_with_every_format(sweep_client):
    fs = sweep_client
    paths = fs.enumerate_paths()
    assert sorted(paths) == sorted(EXPECTED)
    reports = {p: Auditor.roundtrip(fs, p, ostrel.versions.wotlk) for p in paths}
    assert {p: fields(r) for p, r in reports.items()} == EXPECTED

    later = ostrel.ClientVersion(11, 2, 7, 0)
    dispatch = (False, "dispatch", "unrecognized client version 11.2.7 (build 0) \u2014 not one of the targeted "
                "releases", [])
    for p in paths:
        want = EXPECTED[p] if skipped_by_path(p) or p.endswith(".blp") else dispatch
        assert fields(Auditor.roundtrip(fs, p, later)) == want, p

    fs.close()
    for p in paths:
        if skipped_by_path(p):
            want = EXPECTED[p]
        elif p.endswith(".adt"):
            want = (False, "wdt read", f"{wdt_of(p)}: the filesystem is closed", [])
        else:
            want = (False, FIRST_READ[p.rsplit(".", 1)[1]], "the filesystem is closed", [])
        assert fields(Auditor.roundtrip(fs, p, ostrel.versions.wotlk)) == want, p
