import copy
import gc

import numpy as np
import pytest

import ostrel
from ostrel import Expansion
from ostrel.formats import adt
from ostrel.formats.adt import AlphaFormat
from ostrel.formats.adt import chunks as records
from terrain_bytes import adt_files, alpha_texels, chunk_heights, shadow_texels

NAMES = ["Vanilla", "Tbc", "Wotlk", "Cata", "Mop", "Wod", "Legion", "Bfa", "Shadowlands", "Dragonflight",
         "TheWarWithin"]
TILES = [adt.ADTVanilla, adt.ADTTbc, adt.ADTWotlk] + [adt.ADTCataToLegion] * 4 + [adt.ADTBfaPlus] * 4
CHUNKS = [adt.MapChunkVanillaToTbc] * 2 + [adt.MapChunkWotlk] + [adt.MapChunkCataPlus] * 8
OWN = ["mver", "header", "textures", "model_filenames", "model_name_offsets", "wmo_filenames", "wmo_name_offsets",
       "doodad_placements", "wmo_placements", "chunks", "alpha_format"]
CHUNK_OWN = ["header", "heights", "normals", "layers", "alpha_maps", "shadow_map", "doodad_refs", "object_refs",
             "sound_emitters"]
SETTABLE = {"flying_bounds", "water", "mamp", "uses_texture_fdids", "mver", "header", "alpha_format",
            "legacy_liquid"}
KEY = ostrel.FileKey("World/Maps/Azeroth/Azeroth_32_48.adt")


def props(cls):
    return [n for n, v in vars(cls).items() if isinstance(v, property)]


@pytest.mark.parametrize("cls, expected", [
    (adt.ADTVanilla, OWN),
    (adt.ADTTbc, ["flying_bounds"] + OWN),
    (adt.ADTWotlk, ["flying_bounds", "water", "texture_flags"] + OWN),
    (adt.ADTCataToLegion, ["flying_bounds", "water", "texture_flags", "mamp", "uses_texture_fdids", "texture_params"]
     + OWN),
    (adt.ADTBfaPlus, ["flying_bounds", "water", "texture_flags", "mamp", "uses_texture_fdids", "texture_params",
                      "diffuse_texture_ids", "height_texture_ids"] + OWN),
    (adt.MapChunkVanillaToTbc, ["legacy_liquid"] + CHUNK_OWN),
    (adt.MapChunkWotlk, ["vertex_colors", "legacy_liquid"] + CHUNK_OWN),
    (adt.MapChunkCataPlus, ["vertex_colors", "vertex_lighting", "material_ids"] + CHUNK_OWN),
])
def test_era_attributes_and_access(cls, expected):
    assert props(cls) == expected
    obj = cls()
    for name in expected:
        assert (vars(cls)[name].fset is not None) == (name in SETTABLE)
        if name not in SETTABLE:
            with pytest.raises(AttributeError):
                setattr(obj, name, getattr(obj, name))
    for missing in ("flying_bounds", "legacy_liquid", "diffuse_texture_ids", "nothing"):
        if missing not in expected:
            with pytest.raises(AttributeError):
                getattr(obj, missing)


def test_defaults():
    t = adt.ADTVanilla()
    assert (t.mver, t.alpha_format, len(t.chunks), t.textures.empty) == (18, AlphaFormat.lowres_4bit, 0, True)
    assert list(adt.ADTTbc().flying_bounds.maximum) + list(adt.ADTTbc().flying_bounds.minimum) == [0] * 18
    b = adt.ADTBfaPlus()
    assert (b.mamp, b.uses_texture_fdids, len(b.diffuse_texture_ids), len(b.height_texture_ids)) == (0, False, 0, 0)
    assert len(adt.ADTWotlk().water.cells) == 0
    c = adt.MapChunkWotlk()
    assert c.header.flags == 0 and len(c.heights) == 0 and c.legacy_liquid.empty
    assert isinstance(adt.ADTWotlk(), adt.ADT) and not hasattr(adt.ADT(), "mver")


def test_liquid_classes():
    li = adt.LiquidInstance()
    assert (li.width, li.height, li.vertex_count(), li.vertex_format) == (8, 8, 81, records.LiquidVertexFormat.height_depth)
    li.width, li.height = 2, 3
    assert li.vertex_count() == 12
    with pytest.raises(TypeError):
        li.width = 256
    for call in (lambda: adt.LiquidInstance(liquid_type=2), lambda: adt.MH2OData(cells=None),
                 lambda: adt.MapChunkLiquid(1, 2, True)):
        with pytest.raises(TypeError):
            call()
    made = adt.LiquidInstance(2, 0, records.LiquidVertexFormat.height_uv, 1.0, 2.0, 0, 1, 4, 2, [1], [0.5] * 15, [],
                              [records.UVMapEntry(1, 2)])
    assert (made.liquid_type, made.vertex_format, made.height, made.heightmap[14], made.uvmap[0].y) == (
        2, records.LiquidVertexFormat.height_uv, 2, 0.5, 2)
    assert adt.LiquidInstance.__init__.__doc__.splitlines()[1].startswith(
        "__init__(self, liquid_type: int, liquid_object_or_lvf: int, vertex_format: LiquidVertexFormat,")

    cell = adt.MapChunkLiquid()
    assert cell.empty and adt.MH2OData().empty and adt.MCLQData().empty and len(adt.MH2OData().cells) == 0
    cell.instances.append(adt.LiquidInstance())
    assert not cell.empty
    water = adt.MH2OData([adt.MapChunkLiquid(1, 0, True, [])])
    assert water.empty and not adt.MH2OData([cell]).empty
    legacy = adt.MCLQData(ostrel.formats.common.CRange(1, 2), [records.SLVert()] * 81, [0] * 64, [])
    assert not legacy.empty and legacy.height_range.max == 2

    a = adt.LiquidInstance()
    b = copy.deepcopy(a)
    assert a == b and not (a == 5) and a != 5
    b.width = 4
    assert a.width == 8 and a != b


def test_water_assignment_overwrites_in_place():
    t = adt.ADTWotlk()
    view = t.water
    m = adt.MH2OData()
    m.cells.resize(256)
    t.water = m
    assert len(view.cells) == 256
    m.cells.resize(3)
    assert len(t.water.cells) == 256
    with pytest.raises(AttributeError):
        t.textures = ostrel.formats.StringBlock()
    held = t.water.cells[0]
    with pytest.raises(BufferError):
        t.water = m
    del held
    t.water = m
    assert len(view.cells) == 3


@pytest.mark.parametrize("tile, chunk", [(adt.ADTVanilla, adt.MapChunkVanillaToTbc), (adt.ADTWotlk, adt.MapChunkWotlk),
                                         (adt.ADTCataToLegion, adt.MapChunkCataPlus)])
def test_chunk_lists_compare_by_identity(tile, chunk):
    # A chunk has no equality: one reached through an absent data-group base
    # called any two chunks equal, and remove() dropped the first chunk.
    t = tile()
    t.chunks.append(chunk())
    t.chunks[0].heights.append(1.0)
    for method in ("__eq__", "__contains__", "count", "remove"):
        assert method not in vars(type(t.chunks)), method
    assert chunk() not in t.chunks


def test_alpha_format_values():
    t = adt.ADTWotlk()
    t.alpha_format = AlphaFormat.highres_8bit
    assert t.alpha_format is AlphaFormat.highres_8bit and t.alpha_format == 1
    t.alpha_format = 0
    assert t.alpha_format is AlphaFormat.lowres_4bit
    for bad in (2, "lowres_4bit", 0.0):
        with pytest.raises(TypeError):
            t.alpha_format = bad
    assert t.alpha_format is AlphaFormat.lowres_4bit


def test_tile_validation():
    t = adt.ADTWotlk()
    assert t.validate().error_count == 0 and t.ensure_valid() is None
    t.chunks.resize(1)
    report = t.validate()
    assert report.error_count >= 1
    assert [i.path for i in adt.ADT.validate(t).issues] == [i.path for i in report.issues]
    with pytest.raises(ostrel.InvalidEntityState, match="entity fails validation"):
        t.ensure_valid()
    with pytest.raises(ostrel.InvalidEntityState):
        adt.ADT.ensure_valid(t)


# ---- through the filesystem ---------------------------------------------------


def store(fs, split, path="World/Maps/Azeroth/Azeroth_32_48"):
    for suffix, data in adt_files(split).items():
        fs.add_file(f"{path}{suffix}.adt", data)


def written(fs, project, tile, name, alpha=AlphaFormat.lowres_4bit):
    """The bytes of every file `tile` writes under World/Maps/Out/<name>."""
    tile.write(fs, ostrel.FileKey(f"World/Maps/Out/{name}.adt"), alpha)
    folder = project / "world" / "maps" / "out"
    return {p.name: p.read_bytes() for p in sorted(folder.glob(f"{name}*.adt"))}


@pytest.mark.parametrize("split, cls", [(False, adt.ADTWotlk), (True, adt.ADTCataToLegion)])
def test_read_through_the_filesystem(project_fs, split, cls):
    fs, project = project_fs
    store(fs, split)
    tile = adt.ADT.for_version(Expansion.Wotlk if not split else Expansion.Mop)
    assert type(tile) is cls
    tile.read(fs, KEY, AlphaFormat.lowres_4bit)
    assert len(tile.chunks) == 256 and tile.alpha_format is AlphaFormat.lowres_4bit
    c = tile.chunks[1]
    assert list(c.heights) == pytest.approx(chunk_heights(1))
    assert (c.header.index_x, c.header.area_id, c.header.position.x) == (1, 101, 10.0)
    assert list(c.alpha_maps[1]) == alpha_texels() and len(c.alpha_maps[0]) == 0
    assert list(c.shadow_map) == shadow_texels()
    assert (c.layers[1].texture_id, c.layers[1].effect_id, list(c.doodad_refs)) == (1, 5, [0])
    assert tile.textures.entries()[1].value == "tileset\\b.blp" and tile.flying_bounds.maximum[1] == 1
    assert (tile.doodad_placements[0].unique_id, tile.wmo_placements[0].unique_id, tile.wmo_placements[0].scale) == (
        11, 3, 1024)
    if split:
        assert list(c.material_ids[0].material_id) == [1, 2, 0, 0]
    else:
        assert c.sound_emitters[0].entry_id == 9 and c.sound_emitters[0].size.z == 6.0


@pytest.mark.parametrize("split, cls", [(False, adt.ADTWotlk), (True, adt.ADTCataToLegion)])
def test_write_then_read_keeps_the_tile(project_fs, split, cls):
    fs, project = project_fs
    store(fs, split)
    tile = cls()
    tile.read(fs, KEY, AlphaFormat.lowres_4bit)
    tile.chunks[0].layers[1].flags |= 0x200
    tile.chunks[0].heights[3] = 42.0
    first = written(fs, project, tile, "a")
    assert sorted(first) == (["a.adt", "a_obj0.adt", "a_tex0.adt"] if split else ["a.adt"])
    again = cls()
    again.read(fs, ostrel.FileKey("World/Maps/Out/a.adt"), AlphaFormat.lowres_4bit)
    assert again.chunks[0].heights[3] == 42.0 and again.chunks[0].layers[1].flags & 0x200
    assert list(again.chunks[0].alpha_maps[1]) == alpha_texels()
    assert {k.replace("b", "a", 1): v for k, v in written(fs, project, again, "b").items()} == first
    dup = copy.deepcopy(tile)
    dup.chunks[0].heights[3] = 1.0
    assert tile.chunks[0].heights[3] == 42.0
    assert {k.replace("c", "a", 1): v for k, v in written(fs, project, copy.copy(tile), "c").items()} == first
    highres = written(fs, project, tile, "d", AlphaFormat.highres_8bit)
    assert highres["d.adt" if not split else "d_tex0.adt"] != first["a.adt" if not split else "a_tex0.adt"]


def test_numpy_views_share_the_tile(project_fs):
    fs, _ = project_fs
    store(fs, False)
    tile = adt.ADTWotlk()
    tile.read(fs, KEY, AlphaFormat.lowres_4bit)
    c = tile.chunks[0]
    h = np.asarray(c.heights)
    a = np.asarray(c.alpha_maps[1]).reshape(64, 64)
    s = np.asarray(c.shadow_map)
    layers = np.asarray(c.layers)
    colors = np.asarray(c.vertex_colors)
    assert (h.dtype, h.shape, a.dtype, s.dtype) == (np.float32, (145,), np.uint8, np.uint8)
    assert np.shares_memory(h, np.asarray(tile.chunks[0].heights))
    assert layers.dtype.names == ("texture_id", "flags", "offset_in_mcal", "effect_id") and layers["effect_id"][1] == 5
    assert colors.dtype.names == ("b", "g", "r", "a") and colors["r"][0] == 0x20
    h[0] = 7.5
    a[0, 1] = 200
    layers["flags"][1] |= 0x200
    assert tile.chunks[0].heights[0] == 7.5 and tile.chunks[0].alpha_maps[1][1] == 200
    assert tile.chunks[0].layers[1].flags == 0x300
    assert not hasattr(ostrel.VectorMCNREntry(), "__array_interface__")
    del c, tile
    gc.collect()
    assert h[0] == 7.5 and a[0, 1] == 200


def test_replacing_under_references_is_refused_and_keeps_the_tile(project_fs):
    fs, project = project_fs
    store(fs, False)
    tile = adt.ADTWotlk()
    tile.read(fs, KEY, AlphaFormat.lowres_4bit)
    tile.chunks[0].heights[0] = -3.0
    before = written(fs, project, tile, "a")
    c = tile.chunks[0]
    with pytest.raises(BufferError):
        adt.ADT.read(tile, fs, KEY, AlphaFormat.lowres_4bit)
    del c
    export = np.asarray(tile.chunks[0].alpha_maps[1])
    with pytest.raises(BufferError):
        tile.read(fs, KEY, AlphaFormat.highres_8bit)
    with pytest.raises(BufferError):
        tile.chunks.clear()
    del export
    assert written(fs, project, tile, "a") == before and tile.alpha_format is AlphaFormat.lowres_4bit


def test_failed_reads_leave_the_tile_as_it_was(project_fs):
    fs, project = project_fs
    store(fs, True)
    tile = adt.ADTCataToLegion()
    tile.read(fs, KEY, AlphaFormat.lowres_4bit)
    tile.chunks[2].heights[0] = 9.0
    before = written(fs, project, tile, "a")
    failures = [
        (ostrel.FileKey("World/Maps/None/None_1_1.adt"), ostrel.FileNotFound, None),
        (ostrel.FileKey(ostrel.FileDataID(7)), ostrel.PathNotResolvable, "loading a split ADT needs the root file path"),
    ]
    fs.add_file("World/Maps/Broken/Broken_1_1.adt", adt_files(True)[""][:-20])
    failures.append((ostrel.FileKey("World/Maps/Broken/Broken_1_1.adt"), ostrel.ChunkTruncated, None))
    for key, error, text in failures:
        with pytest.raises(error, match=text):
            tile.read(fs, key, AlphaFormat.highres_8bit)
        assert tile.alpha_format is AlphaFormat.lowres_4bit and tile.chunks[2].heights[0] == 9.0
    assert written(fs, project, tile, "a") == before


def test_write_failures(project_fs):
    fs, _ = project_fs
    for cls in (adt.ADTVanilla, adt.ADTBfaPlus):
        with pytest.raises(ostrel.PathNotResolvable, match="saving an ADT needs a path"):
            cls().write(fs, ostrel.FileKey(ostrel.FileDataID(5)), AlphaFormat.lowres_4bit)
    with pytest.raises(TypeError):
        adt.ADTWotlk().write(fs, KEY)
    with pytest.raises(TypeError):
        adt.ADTWotlk().read(fs, KEY, None)


# ---- families ------------------------------------------------------------------


@pytest.mark.parametrize("expansion", range(11))
def test_for_version(expansion):
    assert type(adt.ADT.for_version(Expansion(expansion))) is TILES[expansion]
    assert type(adt.MapChunk.for_version(expansion=expansion)) is CHUNKS[expansion]
    assert adt.ADT.for_version(expansion) is not adt.ADT.for_version(expansion)


def test_family_surface():
    assert adt.AnyADT.__args__ == (adt.ADTVanilla, adt.ADTTbc, adt.ADTWotlk, adt.ADTCataToLegion, adt.ADTBfaPlus)
    assert adt.AnyMapChunk.__args__ == (adt.MapChunkVanillaToTbc, adt.MapChunkWotlk, adt.MapChunkCataPlus)
    for name in ("read", "write", "convert", "validate", "ensure_valid"):
        assert not hasattr(adt.MapChunk, name)
    with pytest.raises(TypeError):
        adt.ADT.for_version(11)
    assert type(adt.ADT.for_version(7)) is adt.ADTBfaPlus
    assert adt.ADT.for_version.__doc__.splitlines()[4] == (
        "for_version(expansion: typing.Literal[ostrel.Expansion.Mop]) -> ADTCataToLegion")


@pytest.mark.parametrize("call, text", [
    (lambda fs: adt.ADT.read(object(), fs, KEY, AlphaFormat.lowres_4bit), "expected an ADT instance"),
    (lambda fs: adt.ADT.write(adt.MapChunkWotlk(), fs, KEY, AlphaFormat.lowres_4bit), "expected an ADT instance"),
    (lambda fs: adt.ADT.validate(object()), "expected a ADT instance"),
    (lambda fs: adt.ADT.ensure_valid(adt.ADT()), "expected a ADT instance"),
])
def test_family_methods_refuse_other_objects(project_fs, call, text):
    with pytest.raises(TypeError) as err:
        call(project_fs[0])
    assert str(err.value) == text


def test_unconstructed_instances_are_not_read(project_fs):
    bare = adt.ADTWotlk.__new__(adt.ADTWotlk)
    for call in (lambda: bare.chunks, lambda: adt.ADT.validate(bare),
                 lambda: bare.write(project_fs[0], KEY, AlphaFormat.lowres_4bit)):
        with pytest.raises(RuntimeError):
            call()


def test_docstrings():
    assert adt.__doc__.startswith("The ADT terrain-tile format: the ADT tile entity and its 256 MapChunk\n")
    assert adt.ADT.__doc__.endswith("the per-version ADT* classes are subclasses. See\nhttps://wowdev.wiki/ADT/v18.")
    assert adt.MapChunkWotlk.__doc__.endswith("byte-identical. See https://wowdev.wiki/ADT/v18#MCNK_chunk.")
    assert adt.AlphaFormat.__doc__.endswith(
        "Attributes:\n    lowres_4bit: 2048-byte 4-bit alpha maps (the default when the WDT sets neither big-alpha "
        "flag).\n    highres_8bit: 4096-byte 8-bit alpha maps (the WDT has adt_has_big_alpha or "
        "adt_has_height_texturing).\n")
    assert adt.ADTWotlk.validate.__doc__.endswith(
        "files ship.\n\nReturns:\n    every violated contract, each with its member path\n    (\"chunks[i]...\")")
    assert adt.ADT.read.__doc__.startswith(
        "read(self, source: ostrel.fs.FileSystem, key: ostrel.FileKey, alpha: ostrel.formats.adt.AlphaFormat) -> "
        "None\n\nLoad the tile \u2014 every split file present \u2014 from a client filesystem,\n")
    assert adt.ADT.write.__doc__.endswith(
        "    nothing; raises when the key has no path or a file fails to write")
    assert "convert(self, target: typing.Literal[ostrel.Expansion.Shadowlands]) -> ADTBfaPlus" in adt.ADT.convert.__doc__
    assert adt.ADTWotlk.alpha_format.__doc__.startswith("How this tile's alpha maps were laid out on disk")
    assert adt.MapChunkLiquid.empty.__doc__
    assert adt.ADT.validate.__doc__.endswith("Returns:\n    every violated contract, each with its member path")
