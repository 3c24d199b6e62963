import copy
import io
import struct

import numpy as np
import pytest

import ostrel
from ostrel import Expansion
from ostrel.formats import wdl
from ostrel.formats.wdl import chunks
from terrain_bytes import chunk, tile_heights, u32s, wdl_bytes

PRE = ["occlusion_meshes"]
TBC = ["holes"]
LEGION = ["lod_doodads", "lod_doodad_extents", "lod_map_objects", "lod_map_object_extents", "ocean_masks"]
BFA = ["lod_doodad_fades", "mlmb"]
SL = ["mldl", "mldb", "sky_scenes", "sky_scene_conditions", "sky_scene_objects", "sky_scene_object_params"]
TWW = ["scene_living_defs", "scene_living_indices"]
OWN = ["mver", "wmo_filenames", "wmo_filename_offsets", "wmo_placements", "tile_offsets", "heightmaps"]
ERAS = [
    (wdl.WDLVanilla, PRE + OWN),
    (wdl.WDLTbcToWod, PRE + TBC + OWN),
    (wdl.WDLLegion, TBC + LEGION + OWN),
    (wdl.WDLBfa, TBC + LEGION + BFA + OWN),
    (wdl.WDLShadowlandsToDragonflight, TBC + LEGION + BFA + SL + OWN),
    (wdl.WDLTheWarWithin, TBC + LEGION + BFA + SL + TWW + OWN),
]
SETTABLE = {"mver", "occlusion_meshes", "mldb", "wmo_filenames"}
# The era class serving each expansion, Vanilla to TheWarWithin.
SERVING = [wdl.WDLVanilla] + [wdl.WDLTbcToWod] * 5 + [wdl.WDLLegion, wdl.WDLBfa] + \
          [wdl.WDLShadowlandsToDragonflight] * 2 + [wdl.WDLTheWarWithin]
NAMES = ["Vanilla", "Tbc", "Wotlk", "Cata", "Mop", "Wod", "Legion", "Bfa", "Shadowlands", "Dragonflight",
         "TheWarWithin"]

MAHO = chunk("MAHO", struct.pack("<16H", *range(16)))
MAOE = chunk("MAOE", bytes([0xFF] * 32))
LEGION_HEAD = (chunk("MLDD", bytes(range(36))) + chunk("MLDX", bytes(28)) + chunk("MLMD", bytes(40))
               + chunk("MLMX", bytes(28)))
FILES = {
    wdl.WDLVanilla: wdl_bytes([0, 65], head=chunk("MWMO") + chunk("MWID") + chunk("MODF"),
                              tail=chunk("ZZZZ", b"kept") + b"\x01\x02\x03"),
    wdl.WDLTbcToWod: wdl_bytes([3, 4], after_tile=lambda i: MAHO, tail=chunk("ZZZZ", b"kept")),
    wdl.WDLLegion: wdl_bytes([1, 2], head=LEGION_HEAD, after_tile=lambda i: (MAOE if i == 0 else b"") + MAHO),
    wdl.WDLBfa: wdl_bytes([7], head=LEGION_HEAD + chunk("MLDF", struct.pack("<2f", 500, 3500)) + chunk("MLMB", b"\x19"),
                          after_tile=lambda i: MAHO),
    wdl.WDLShadowlandsToDragonflight: wdl_bytes([9], head=chunk("MSSN", bytes(32)) + chunk("MLDB", b"opaque")),
    wdl.WDLTheWarWithin: wdl_bytes([4095], head=chunk("MSLD", bytes(32)) + chunk("MSLI", struct.pack("<i", -1))),
}


@pytest.mark.parametrize("cls, attributes", ERAS)
def test_era_attributes_and_access_kinds(cls, attributes):
    props = [n for n, v in vars(cls).items() if isinstance(v, property)]
    assert props == attributes
    assert [n for n in props if vars(cls)[n].fset is not None] == [n for n in attributes if n in SETTABLE]
    w = cls()
    for name in attributes:
        if name in SETTABLE:
            continue
        with pytest.raises(AttributeError):
            setattr(w, name, getattr(w, name))
    with pytest.raises(AttributeError):
        w.not_a_member = 1
    assert isinstance(w, wdl.WDL) and not hasattr(wdl.WDL(), "heightmaps")


def test_default_entity():
    w = wdl.WDLVanilla()
    assert w.mver == 18
    for name in ["heightmaps", "tile_offsets", "wmo_placements", "wmo_filename_offsets", "occlusion_meshes"]:
        assert len(getattr(w, name)) == 0
    assert w.wmo_filenames.empty
    tiles = w.ocean_mask_tiles()
    assert isinstance(tiles, ostrel.VectorUnsignedInt) and len(tiles) == 0
    assert w.write() == wdl.WDLVanilla().write()


def test_views_are_live_and_keep_their_owner():
    w = wdl.WDLLegion()
    heights = w.heightmaps
    heights.append(chunks.TileHeights())
    assert len(w.heightmaps) == 1 and w.heightmaps[0].outer[0] == 0
    w.heightmaps[0].outer[5] = -7
    assert heights[0].outer[5] == -7
    del w
    assert heights[0].outer[5] == -7

    w = wdl.WDLVanilla()
    names = w.wmo_filenames
    s = ostrel.formats.StringBlock()
    s.add("world/a.wmo")
    w.wmo_filenames = s
    assert names.entries()[0].value == "world/a.wmo"
    s.add("world/b.wmo")
    assert len(w.wmo_filenames.entries()) == 1
    with pytest.raises(TypeError):
        w.wmo_filenames = "world/a.wmo"
    w.mver = 17
    with pytest.raises(TypeError):
        w.mver = -1
    with pytest.raises(TypeError):
        w.mver = 2 ** 32
    assert w.mver == 17
    w.occlusion_meshes = [ostrel.formats.ChunkBlob()]
    assert len(w.occlusion_meshes) == 1


@pytest.mark.parametrize("cls", list(FILES))
def test_unchanged_files_rewrite_byte_for_byte(cls, tmp_path):
    data = FILES[cls]
    path = tmp_path / "t.wdl"
    path.write_bytes(data)
    for source in (data, bytearray(data), memoryview(data), np.frombuffer(data, np.uint8)):
        w = cls()
        w.read(source)
        assert w.write() == data
    w = cls()
    with open(path, "rb") as f:
        w.read(f)
    w.read(data)  # a second read replaces, it does not append
    assert w.write() == data
    assert list(w.heightmaps[0].outer)[:3] == list(struct.unpack("<3h", tile_heights(0)[:6]))
    dup = copy.deepcopy(w)
    assert type(dup) is cls and dup.write() == data
    dup.heightmaps[0].inner[0] = 1234
    assert w.heightmaps[0].inner[0] != 1234 and copy.copy(w).write() == data


def test_read_keeps_a_version_it_does_not_check():
    w = wdl.WDLTbcToWod()
    w.read(wdl_bytes([0], after_tile=lambda i: MAHO, version=17))
    assert w.mver == 17


def test_failed_read_leaves_the_entity_as_it_was():
    w = wdl.WDLTbcToWod()
    w.read(FILES[wdl.WDLTbcToWod])
    w.mver = 20
    before = w.write()
    for bad, error, text in [(FILES[wdl.WDLTbcToWod][:-3], ostrel.ChunkTruncated, "overruns the buffer"),
                             (chunk("MAOF", u32s(*[0] * 4096)), ostrel.ChunkMissing, "required chunk MVER is absent")]:
        with pytest.raises(error, match=text):
            w.read(bad)
        assert w.write() == before and w.mver == 20
    with pytest.raises(TypeError):
        w.read(12)


def test_replacing_under_live_references_is_refused():
    data = FILES[wdl.WDLLegion]
    w = wdl.WDLLegion()
    w.read(data)
    element = w.heightmaps[0]
    exported = np.asarray(element.outer).reshape(17, 17)
    assert np.shares_memory(exported, np.asarray(w.heightmaps[0].outer))
    with pytest.raises(BufferError):
        w.read(FILES[wdl.WDLLegion])
    with pytest.raises(BufferError):
        w.heightmaps.clear()
    exported[0, 0] = 99
    assert w.heightmaps[0].outer[0] == 99
    del element
    with pytest.raises(BufferError):
        w.read(data)  # the export still holds the element
    del exported
    w.read(data)
    assert w.write() == data


def test_ocean_mask_tiles():
    w = wdl.WDLLegion()
    w.heightmaps.resize(3)
    w.ocean_masks.resize(2)
    assert list(w.ocean_mask_tiles()) == [0, 1]
    w.heightmaps.resize(1)
    w.ocean_masks.resize(3)
    assert list(w.ocean_mask_tiles()) == [0, 0, 0]
    read = wdl.WDLLegion()
    read.read(wdl_bytes([0, 1, 2], after_tile=lambda i: (b"" if i == 1 else MAOE) + MAHO))
    assert list(read.ocean_mask_tiles()) == [0, 2]
    assert list(wdl.WDLTbcToWod().ocean_mask_tiles()) == []


@pytest.mark.parametrize("cls, defaults", [
    (chunks.SkySceneObject, {"scale": 1.0, "fdid": 0, "params_index": 0}),
    (chunks.LodMapObjDef, {"scale": 0, "name_id": 0}),
    (chunks.LodExtent, {"radius": 0.0}),
    (chunks.SceneLivingDef, {"time_end_1": 0}),
])
def test_record_defaults(cls, defaults):
    for record in (cls(), cls(**{})):
        for name, value in defaults.items():
            assert getattr(record, name) == value


def test_record_keyword_constructors():
    assert chunks.SkySceneObject(fdid=5).scale == 1.0
    ext = chunks.LodExtent(None, 2.5)
    assert ext.radius == 2.5 and ext.bounds.max.x == 0.0
    assert chunks.LodExtent(bounds=None, radius=2.5).radius == 2.5
    h = chunks.TileHeights(outer=None, inner=None)
    assert list(h.outer) == [0] * 289 and list(h.inner) == [0] * 256
    assert list(chunks.TileHoles(rows=range(16)).rows) == list(range(16))
    assert chunks.SkyScene(condition_index=-1).condition_index == -1
    for bad in [dict(object_index=-1), dict(condition_index=40000), dict(nope=1), dict(sky_scene_id=1.5)]:
        with pytest.raises(TypeError):
            chunks.SkyScene(**bad)
    with pytest.raises(TypeError):
        chunks.TileHoles(rows=[1] * 15)
    with pytest.raises(TypeError):
        chunks.LodDoodadFade(1.0, 2.0, 3.0)
    assert chunks.LodDoodadFade.__init__.__doc__.splitlines()[1] == (
        "__init__(self, fade_start: float = 0.0, fade_end: float = 0.0) -> None")


def test_record_views_and_copies():
    r = chunks.LodMapObjDef()
    p = r.position
    p.x = 3.0
    assert r.position.x == 3.0
    t = chunks.TileHeights()
    a = t.outer
    a[0] = 7
    other = chunks.TileHeights(outer=[5] * 289)
    t.outer = other.outer
    assert a[0] == 5 and t.outer[0] == 5
    c = copy.copy(r)
    c.position.y = 9.0
    assert r.position.y == 0.0
    with pytest.raises(TypeError):
        r.position = chunks.LodExtent()


@pytest.mark.parametrize("expansion", range(11))
def test_for_version(expansion):
    made = wdl.WDL.for_version(Expansion(expansion))
    assert type(made) is SERVING[expansion]
    assert type(wdl.WDL.for_version(expansion=expansion)) is SERVING[expansion]
    assert made is not wdl.WDL.for_version(expansion)


def test_for_version_refuses_other_values():
    with pytest.raises(TypeError):
        wdl.WDL.for_version(11)
    with pytest.raises(TypeError):
        wdl.WDL.for_version("Wotlk")
    assert wdl.WDL.for_version.__doc__.splitlines()[0] == (
        "for_version(expansion: typing.Literal[ostrel.Expansion.Vanilla]) -> WDLVanilla")


def test_copy_of_a_subclass_keeps_it():
    class Mine(wdl.WDLBfa):
        pass

    m = Mine()
    m.extra = 1
    assert type(copy.copy(m)) is Mine and copy.copy(m).extra == 1


@pytest.mark.parametrize("call, text", [
    (lambda: wdl.WDL.validate(object()), "expected a WDL instance"),
    (lambda: wdl.WDL.ensure_valid(wdl.WDL()), "expected a WDL instance"),
])
def test_family_methods_refuse_other_objects(call, text):
    with pytest.raises(TypeError) as err:
        call()
    assert str(err.value) == text


def test_family_and_era_validation():
    w = wdl.WDLLegion()
    assert wdl.WDL.validate(w).ok and w.validate().ok and w.ensure_valid() is None
    w.heightmaps.resize(1)
    report = wdl.WDL.validate(w)
    assert [i.path for i in report.issues] == [i.path for i in w.validate().issues] == ["tile_offsets", "heightmaps"]
    for ensure in (w.ensure_valid, lambda: wdl.WDL.ensure_valid(w)):
        with pytest.raises(ostrel.InvalidEntityState, match=r"entity fails validation with 2 error\(s\), 0 warning"):
            ensure()


def test_unconstructed_instances_are_not_read():
    bare = wdl.WDLTbcToWod.__new__(wdl.WDLTbcToWod)
    for call in (lambda: bare.mver, lambda: wdl.WDL.validate(bare), lambda: bare.convert(Expansion.Tbc)):
        with pytest.raises(RuntimeError):
            call()


def test_any_union():
    assert wdl.AnyWDL.__args__ == tuple(sorted(set(SERVING), key=SERVING.index))


def test_read_and_write_through_the_filesystem(project_fs):
    fs, project = project_fs
    key = ostrel.FileKey("World/Maps/Test/Test.wdl")
    w = wdl.WDLTbcToWod()
    w.read(FILES[wdl.WDLTbcToWod])
    w.write(fs, key)
    assert (project / "world" / "maps" / "test" / "test.wdl").read_bytes() == FILES[wdl.WDLTbcToWod]
    again = wdl.WDL.for_version(Expansion.Wotlk)
    again.read(source=fs, key=key)
    assert again.write() == FILES[wdl.WDLTbcToWod]

    with pytest.raises(ostrel.FileNotFound):
        again.read(fs, ostrel.FileKey("World/Maps/None/None.wdl"))
    fs.add_file("World/Maps/Test/Old.wdl", wdl_bytes([0], version=17))
    with pytest.raises(ostrel.FormatVersionMismatch, match="WDL MVER is 17, expected 18"):
        again.read(fs, ostrel.FileKey("World/Maps/Test/Old.wdl"))
    assert again.write() == FILES[wdl.WDLTbcToWod] and again.mver == 18
    with pytest.raises(ostrel.PathNotResolvable, match="saving a WDL needs a path for the file key"):
        w.write(fs, ostrel.FileKey(ostrel.FileDataID(5)))
    with pytest.raises(TypeError):
        w.read("fs", key)


def test_docstrings():
    assert wdl.__doc__.startswith("The WDL low-resolution heightmap format: the WDL entity and its\n")
    assert wdl.WDL.__doc__.endswith("per-version WDL* classes are subclasses. See\nhttps://wowdev.wiki/WDL/v18.")
    assert wdl.WDLLegion.__doc__.endswith("a client file rewrites byte-for-byte until modified. See\n"
                                          "https://wowdev.wiki/WDL/v18.")
    assert wdl.WDLLegion.mver.__doc__ == "The WDL format version; 18 for every supported client."
    assert wdl.WDLLegion.ocean_mask_tiles.__doc__.endswith(
        "Empty when there are no ocean masks.\n\nReturns:\n    one heightmap ordinal per ocean mask")
    assert wdl.WDLLegion.validate.__doc__.endswith(
        "client files ship.\n\nReturns:\n    every violated contract, in member order")
    assert wdl.WDL.validate.__doc__ == (
        "validate(self) -> ostrel.formats.ValidationReport\n\n"
        "Check the logical integrity contracts this file must satisfy to LOAD in\n"
        "the client, which write() deliberately never enforces. Call it before\n"
        "writing when you want to know the result will load. A file read from a\n"
        "client and left unmodified reports no errors; warnings mark states real\n"
        "client files ship.\n\nReturns:\n    every violated contract, each with its member path")
    assert wdl.WDL.convert.__doc__.endswith(
        "Args:\n    target: the expansion to convert to\n\n"
        "Returns:\n    the converted heightmap; raises when a ladder step is not implemented")
    assert "convert(self, target: ostrel.Expansion) -> AnyWDL" in wdl.WDL.convert.__doc__
    assert chunks.__doc__ == ("WDL chunk binary structs (per-tile heightmaps, hole and ocean masks, low-resolution "
                              "placements, sky scenes).")
    assert chunks.TileOcean.mask.__doc__ == "The mask bytes; 0xFF is water everywhere, 0x00 none."
    assert "1. ``write(self) -> bytes``\n\nSerialize this entity.\n\nReturns:\n    the file bytes\n" in \
        wdl.WDLVanilla.write.__doc__


def test_record_vectors_compare_by_identity():
    a, b = ostrel.VectorTileHeights(), ostrel.VectorTileHeights()
    assert a != b and not hasattr(a, "count")
    names = np.asarray(ostrel.VectorSkyScene([chunks.SkyScene(condition_index=-2)]))
    assert names.dtype.names[:3] == ("sky_scene_id", "unk_1", "condition_index") and names["condition_index"][0] == -2
