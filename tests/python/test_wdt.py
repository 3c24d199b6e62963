import copy
import struct

import numpy as np
import pytest

import ostrel
from ostrel import Expansion
from ostrel.formats import wdt
from ostrel.formats.wdt import fogs, lights, mpv, occlusion, root
from terrain_bytes import chunk, mver, u32s

NAMES = ["Vanilla", "Tbc", "Wotlk", "Cata", "Mop", "Wod", "Legion", "Bfa", "Shadowlands", "Dragonflight",
         "TheWarWithin"]
H = root.chunks


def properties(cls):
    return [(n, vars(cls)[n].fset is not None) for n, v in vars(cls).items() if isinstance(v, property)]


# (class, [(attribute, assignable)]) in registration order.
ATTRIBUTES = [
    (wdt.WDTVanillaToMop, [("root", True)]),
    (wdt.WDTWod, [("occlusion", True), ("lights", True), ("root", True)]),
    (wdt.WDTLegion, [("occlusion", True), ("lights", True), ("fogs", True), ("root", True)]),
    (wdt.WDTBfa, [("occlusion", True), ("lights", True), ("fogs", True), ("particulates", True), ("root", True)]),
    (wdt.WDTTheWarWithin,
     [("occlusion", True), ("lights", True), ("fogs", True), ("particulates", True), ("root", True)]),
    (root.WDTRootVanillaToLegion, [("mver", True), ("header", True), ("tiles", False), ("global_wmo_name", True),
                                   ("global_wmo", False)]),
    (root.WDTRootShadowlandsPlus, [("map_fdids", False), ("map_anima", True), ("mver", True), ("header", True),
                                   ("tiles", False), ("global_wmo_name", True), ("global_wmo", False)]),
    (occlusion.WDTOcclusionWodPlus, [("mver", True), ("indices", False), ("heights", False)]),
    (fogs.WDTFogsLegion, [("mver", True)]),
    (fogs.WDTFogsBfaToDragonflight, [("fogs", False), ("mver", True)]),
    (fogs.WDTFogsTheWarWithin, [("fogs", False), ("fog_extras", False), ("mver", True)]),
    (mpv.WDTParticulatesBfaPlus, [("mver", True), ("volume_data", True), ("point_groups", False),
                                  ("bound_groups", False)]),
    (lights.WDTLightsWod, [("legacy_point_lights", False), ("mver", True)]),
    (lights.WDTLightsLegionToBfa, [("point_lights", False), ("spot_lights", False), ("texture_fdids", False),
                                   ("light_animations", False), ("mver", True)]),
    (lights.WDTLightsShadowlandsPlus, [("point_lights", False), ("spot_lights", False), ("texture_fdids", False),
                                       ("light_animations", False), ("point_lights_v3", False), ("mver", True)]),
    (H.WDTHeaderVanillaToLegion, [("flags", True), ("something", True), ("unused", True)]),
    (H.WDTHeaderBfaPlus, [("flags", True)] + [(f"{n}_fdid", True) for n in ["lgt", "occ", "fogs", "mpv", "tex",
                                                                             "wdl", "pd4"]]),
]


@pytest.mark.parametrize("cls, expected", ATTRIBUTES)
def test_era_attributes_and_access(cls, expected):
    assert properties(cls) == expected
    obj = cls()
    for name, assignable in expected:
        if not assignable:
            with pytest.raises(AttributeError):
                setattr(obj, name, getattr(obj, name))
    with pytest.raises(AttributeError):
        obj.other = 1


@pytest.mark.parametrize("make, expected", [
    (lambda: wdt.WDTWod().lights.mver, 18),
    (lambda: wdt.WDTLegion().lights.mver, 20),
    (lambda: wdt.WDTTheWarWithin().fogs.mver, 2),
    (lambda: wdt.WDTShadowlandsToDragonflight().fogs.mver, 1),
    (lambda: wdt.WDTBfa().particulates.mver, 4),
    (lambda: wdt.WDTWod().occlusion.mver, 18),
    (lambda: wdt.WDTLegion().root.mver, 18),
    (lambda: len(root.WDTRootVanillaToLegion().tiles), 0),
    (lambda: type(root.WDTRootShadowlandsPlus().header), H.WDTHeaderBfaPlus),
    (lambda: type(wdt.WDTBfa().root), root.WDTRootBfa),
    (lambda: type(wdt.WDTLegion().lights), lights.WDTLightsLegionToBfa),
    (lambda: list(H.WDTHeaderVanillaToLegion().unused), [0] * 6),
    (lambda: lights.WDTLightsShadowlandsPlus().mver, 20),
    (lambda: len(mpv.WDTParticulatesBfaPlus().point_groups), 0),
])
def test_defaults(make, expected):
    assert make() == expected


@pytest.mark.parametrize("cls, kwargs, expected", [
    (lights.chunks.MapPointLight3, {}, dict(scale_half=14336, mlta_index=-1, texture_index=-1, flags=0, id=0)),
    (lights.chunks.MapPointLight3, dict(id=5), dict(id=5, scale_half=14336, mlta_index=-1)),
    (lights.chunks.MapSpotLight, {}, dict(mlta_index=-1, texture_index=-1, spotlight_radius=0.0)),
    (lights.chunks.MapPointLight, dict(color=None, position=None, rotation=None), dict(mlta_index=-1, intensity=0.0)),
    (lights.chunks.MapPointLightLegacy, {}, dict(id=0, tile_x=0, tile_y=0)),
    (lights.chunks.LightAnimation, dict(amplitude=0.5, frequency=2.0, function=1),
     dict(amplitude=0.5, frequency=2.0, function=1)),
    (fogs.chunks.VolumetricFogExtra, {}, dict(unk_0=1, fog_id=0)),
    (fogs.chunks.VolumetricFogExtra, dict(fog_id=7), dict(unk_0=1, fog_id=7)),
    (fogs.chunks.VolumetricFog, dict(id=3, unk_18=2.5), dict(id=3, unk_18=2.5, flags=0)),
    (mpv.chunks.ParticulateBounds, {}, dict(complete=1, point_count=0)),
    (mpv.chunks.ParticulatePoint, dict(unk_8=0.5), dict(unk_8=0.5, unk_c=0.0)),
    (occlusion.chunks.OcclusionIndex, dict(tile_x=1, tile_y=2, offset=0, size=1090), dict(tile_x=1, size=1090)),
    (H.SMAreaInfo, dict(flags=1), dict(flags=1, async_id=0)),
    (H.MapFileDataIDs, dict(lod_adt=5), dict(lod_adt=5, root_adt=0, minimap_texture=0)),
])
def test_records_and_keyword_constructors(cls, kwargs, expected):
    record = cls(**kwargs)
    for name, value in expected.items():
        assert getattr(record, name) == value


def test_positional_and_special_values():
    a = lights.chunks.LightAnimation(0.5, 2.0, 1)
    assert (a.amplitude, a.frequency, a.function) == (0.5, 2.0, 1)
    p = mpv.chunks.ParticulatePoint(None, 0.5)
    assert (p.unk_0.x, p.unk_0.y, p.unk_8) == (0.0, 0.0, 0.5)
    z = mpv.chunks.ParticulatePoint(unk_c=-0.0).unk_c
    assert z == 0.0 and str(z) == "-0.0"
    assert list(fogs.chunks.VolumetricFogExtra(fog_id=7).unk_1) == [0.0] * 16
    assert H.SMAreaInfo(1).flags == 1 and occlusion.chunks.OcclusionIndex(1, 2, 0, 1090).size == 1090
    bounds = mpv.chunks.ParticulateBounds()
    view = np.asarray(bounds.point_indices)
    view[3] = 9
    assert bounds.point_indices[3] == 9


@pytest.mark.parametrize("call", [
    lambda: occlusion.chunks.OcclusionIndex(tile_x=70000),
    lambda: lights.chunks.MapPointLight(mlta_index=40000),
    lambda: lights.chunks.MapSpotLight(tile_x=65536),
    lambda: lights.chunks.MapPointLightLegacy(id=-1),
    lambda: H.SMAreaInfo(flags=-1),
    lambda: H.WDTHeaderVanillaToLegion(1),
    lambda: H.WDTHeaderBfaPlus(flags=1),
    lambda: fogs.chunks.VolumetricFog(intensity=[1.0, 2.0]),
    lambda: mpv.chunks.ParticulateBounds(bounds=ostrel.formats.common.C3Vector()),
])
def test_refused_constructions(call):
    with pytest.raises(TypeError):
        call()


def test_flag_enums():
    h = H.WDTHeaderBfaPlus()
    h.flags = H.MapHeaderFlags.has_maid | H.MapHeaderFlags.adt_has_mccv
    assert h.flags == 0x202 and type(h.flags) is int
    assert H.MapHeaderFlags(0x200) is H.MapHeaderFlags.has_maid
    assert H.AreaInfoFlags.loaded == 4 and H.MapHeaderFlags.unk_0x8000 == 0x8000
    assert H.AreaInfoFlags.__doc__ == (
        "Tile table flag bits (SMAreaInfo.flags).\n\nAttributes:\n    has_adt: The tile has an ADT.\n"
        "    all_water: The whole tile is \"fake water\" (Cataclysm+; pre-Cata clients read this bit as their loaded "
        "flag).\n    loaded: Runtime-only loaded marker; zero in files.\n")
    legacy = H.WDTHeaderVanillaToLegion()
    legacy.unused[2] = 7
    assert legacy.unused[2] == 7


# ---- files ---------------------------------------------------------------


def main_file(maid=False, manm=False, flags=0, version=18, tiles=((5, 1),)):
    main = [0] * (4096 * 2)
    for slot, value in tiles:
        main[slot * 2] = value
    body = mver(version) + chunk("MPHD", u32s(flags, *range(1, 8))) + chunk("MAIN", u32s(*main))
    if maid:
        body += chunk("MAID", u32s(*range(4096 * 8)))
    body += chunk("MWMO") + chunk("ZZZZ", b"unknown")
    if manm:
        body += chunk("MANM", b"anima")
    return body + b"\x07"


FOG = struct.pack("<3f3ff3ff4f3f4i4I", *range(3), *range(3), 1, *range(3), 2, *range(4), *range(3), *range(4),
                  1, 2, 3, 4)
SATELLITES = {
    occlusion.WDTOcclusionWodPlus: mver() + chunk("MAOI", struct.pack("<HHII", 1, 2, 0, 1090))
    + chunk("MAOH", bytes(1090)),
    fogs.WDTFogsLegion: mver(1),
    fogs.WDTFogsBfaToDragonflight: mver(1) + chunk("VFOG", FOG),
    fogs.WDTFogsTheWarWithin: mver(2) + chunk("VFOG", FOG) + chunk("VFEX", u32s(1) + bytes(64) + u32s(4) + bytes(24)),
    mpv.WDTParticulatesBfaPlus: mver(4) + chunk("PVMI", b"opaque") + chunk("PVPD", bytes(32)) + chunk("PVBD", bytes(64))
    + chunk("PVMI", b"second") + chunk("PVPD") + chunk("PVBD"),
    lights.WDTLightsWod: mver() + chunk("MPLT", bytes(range(36))),
    lights.WDTLightsLegionToBfa: mver(20) + chunk("MPL2", bytes(52)) + chunk("MSLT", bytes(64)) + chunk("MTEX", u32s(9))
    + chunk("MLTA", bytes(12)),
    lights.WDTLightsShadowlandsPlus: mver(20) + chunk("MPL3", bytes(56)) + chunk("MTEX", u32s(9)),
    root.WDTRootVanillaToLegion: main_file(),
    root.WDTRootBfa: main_file(maid=True),
    root.WDTRootShadowlandsPlus: main_file(maid=True, manm=True),
}


@pytest.mark.parametrize("cls", list(SATELLITES))
def test_unchanged_files_rewrite_byte_for_byte(cls):
    data = SATELLITES[cls]
    e = cls()
    e.read(data)
    assert e.write() == data
    e.read(bytearray(data))
    assert e.write() == data
    dup = copy.deepcopy(e)
    assert type(dup) is cls and dup.write() == data
    report = e.validate()
    assert report.ok and e.ensure_valid() is None


def test_read_results():
    o = occlusion.WDTOcclusionWodPlus()
    o.read(SATELLITES[occlusion.WDTOcclusionWodPlus])
    assert (o.indices[0].tile_x, o.indices[0].size, len(o.heights)) == (1, 1090, 545)
    assert np.asarray(o.indices)["size"][0] == 1090
    p = mpv.WDTParticulatesBfaPlus()
    p.read(SATELLITES[mpv.WDTParticulatesBfaPlus])
    assert [len(g) for g in p.point_groups] == [2, 0] and len(p.bound_groups[0]) == 1
    assert p.volume_data[1].size == 6
    p.volume_data = ostrel.VectorChunkBlob()
    assert len(p.volume_data) == 0
    with pytest.raises(AttributeError):
        p.point_groups = ostrel.VectorVectorOstrelFormatsWdtMpvChunksParticulatePoint()
    r = root.WDTRootBfa()
    r.read(SATELLITES[root.WDTRootBfa])
    assert r.tiles[5].flags == 1 and r.header.lgt_fdid == 1 and r.map_fdids[1].root_adt == 8
    assert np.asarray(r.map_fdids)["obj0_adt"][0] == 1


def test_read_failures_leave_the_entity_as_it_was():
    lgt = lights.WDTLightsLegionToBfa()
    lgt.read(SATELLITES[lights.WDTLightsLegionToBfa])
    lgt.point_lights.append(lights.chunks.MapPointLight(id=3))
    before = lgt.write()
    for bad, error in [(b"", ostrel.ChunkMissing), (SATELLITES[lights.WDTLightsLegionToBfa][:-2], ostrel.ChunkTruncated),
                       (mver(20) + chunk("MTEX", b"abc"), ostrel.ChunkSizeMismatch)]:
        with pytest.raises(error):
            lgt.read(bad)
        assert lgt.write() == before
    assert lgt.point_lights[-1].id == 3


def test_edits_reach_the_written_file():
    lgt = lights.WDTLightsLegionToBfa()
    lgt.point_lights.append(lights.chunks.MapPointLight(id=3))
    again = lights.WDTLightsLegionToBfa()
    again.read(lgt.write())
    assert again.point_lights[0].id == 3 and again.point_lights[0].mlta_index == -1


def test_whole_map_members_are_live_and_refuse_other_eras():
    w = wdt.WDTLegion()
    w.root.mver = 17
    assert w.root.mver == 17
    r = root.WDTRootVanillaToLegion()
    r.read(SATELLITES[root.WDTRootVanillaToLegion])
    held = w.root
    w.root = r
    assert held.tiles[5].flags == 1
    with pytest.raises(TypeError):
        w.root = root.WDTRootBfa()
    with pytest.raises(TypeError):
        w.lights = lights.WDTLightsWod()
    tile = w.root.tiles[5]
    with pytest.raises(BufferError):
        w.root = r
    with pytest.raises(BufferError):
        w.root.read(SATELLITES[root.WDTRootVanillaToLegion])
    del tile
    w.root = r
    dup = copy.deepcopy(w)
    dup.root.tiles[5].flags = 0
    assert w.root.tiles[5].flags == 1 and dup.root.write() != w.root.write()


def test_root_validation():
    r = root.WDTRootVanillaToLegion()
    assert r.ensure_valid() is None
    r.mver = 17
    assert [(i.path, i.message) for i in r.validate().issues] == [("mver", "value 17 != required 18")]
    assert [i.path for i in root.WDTRoot.validate(r).issues] == ["mver"]
    for ensure in (r.ensure_valid, lambda: root.WDTRoot.ensure_valid(r)):
        with pytest.raises(ostrel.InvalidEntityState):
            ensure()
    assert lights.WDTLights.validate(lights.WDTLightsWod()).ok and lights.WDTLights.ensure_valid(
        lights.WDTLightsShadowlandsPlus()) is None


# ---- families ----------------------------------------------------------------

FAMILIES = [
    (wdt.WDT, ["WDTVanillaToMop"] * 5 + ["WDTWod", "WDTLegion", "WDTBfa"] + ["WDTShadowlandsToDragonflight"] * 2
     + ["WDTTheWarWithin"]),
    (root.WDTRoot, ["WDTRootVanillaToLegion"] * 7 + ["WDTRootBfa"] + ["WDTRootShadowlandsPlus"] * 3),
    (H.WDTHeader, ["WDTHeaderVanillaToLegion"] * 7 + ["WDTHeaderBfaPlus"] * 4),
    (occlusion.WDTOcclusion, [None] * 5 + ["WDTOcclusionWodPlus"] * 6),
    (lights.WDTLights, [None] * 5 + ["WDTLightsWod"] + ["WDTLightsLegionToBfa"] * 2
     + ["WDTLightsShadowlandsPlus"] * 3),
    (fogs.WDTFogs, [None] * 6 + ["WDTFogsLegion"] + ["WDTFogsBfaToDragonflight"] * 3 + ["WDTFogsTheWarWithin"]),
    (mpv.WDTParticulates, [None] * 7 + ["WDTParticulatesBfaPlus"] * 4),
]


@pytest.mark.parametrize("family, serving", FAMILIES)
def test_for_version(family, serving):
    module = __import__(family.__module__, fromlist=["x"])
    for expansion, name in enumerate(serving):
        if name is None:
            with pytest.raises(ValueError, match="^no ostrel instantiation for that expansion$"):
                family.for_version(Expansion(expansion))
        else:
            made = family.for_version(expansion=expansion)
            assert type(made) is getattr(module, name)
    with pytest.raises(TypeError):
        family.for_version(11)
    union = getattr(module, "Any" + family.__name__)
    classes = [getattr(module, n) for n in dict.fromkeys(n for n in serving if n)]
    assert (union.__args__ if len(classes) > 1 else (union,)) == tuple(classes)
    assert family.for_version.__doc__.splitlines()[-1] == (
        f"for_version(expansion: ostrel.Expansion) -> Any{family.__name__}")


def test_for_version_on_an_era_class_and_ints():
    assert type(wdt.WDTWod.for_version(Expansion.Legion)) is wdt.WDTLegion
    assert type(wdt.WDT.for_version(3)) is wdt.WDTVanillaToMop
    with pytest.raises(ValueError):
        occlusion.WDTOcclusion.for_version(0)


@pytest.mark.parametrize("call, text", [
    (lambda fs: wdt.WDT().read(fs, ostrel.FileKey("a.wdt")), "expected a WDT instance"),
    (lambda fs: wdt.WDT().write(fs, ostrel.FileKey("a.wdt")), "expected a WDT instance"),
    (lambda fs: wdt.WDT.write(root.WDTRootBfa(), fs, ostrel.FileKey("a.wdt")), "expected a WDT instance"),
    (lambda fs: root.WDTRoot().validate(), "expected a WDTRoot instance"),
    (lambda fs: root.WDTRoot.validate(occlusion.WDTOcclusionWodPlus()), "expected a WDTRoot instance"),
    (lambda fs: occlusion.WDTOcclusion.ensure_valid(object()), "expected a WDTOcclusion instance"),
    (lambda fs: fogs.WDTFogs.validate(fogs.WDTFogs()), "expected a WDTFogs instance"),
    (lambda fs: mpv.WDTParticulates.validate(1), "expected a WDTParticulates instance"),
    (lambda fs: lights.WDTLights.validate("lights"), "expected a WDTLights instance"),
])
def test_family_methods_refuse_other_objects(project_fs, call, text):
    with pytest.raises(TypeError) as err:
        call(project_fs[0])
    assert str(err.value) == text


def test_family_method_arguments_are_checked_first():
    with pytest.raises(TypeError, match="incompatible function arguments"):
        wdt.WDT.read(object(), "not a filesystem", ostrel.FileKey("a.wdt"))
    assert not hasattr(wdt.WDT, "validate") and not hasattr(H.WDTHeader, "validate")
    assert not hasattr(root.WDTRoot, "convert")


def test_unconstructed_instances_are_not_read(project_fs):
    bare = wdt.WDTWod.__new__(wdt.WDTWod)
    with pytest.raises(RuntimeError):
        bare.write(project_fs[0], ostrel.FileKey("a.wdt"))
    with pytest.raises(RuntimeError):
        bare.root


def test_write_and_read_through_the_filesystem(project_fs):
    fs, project = project_fs
    key = ostrel.FileKey("World/Maps/Test/Test.wdt")
    w = wdt.WDT.for_version(Expansion.Legion)
    w.root.read(SATELLITES[root.WDTRootVanillaToLegion])
    w.lights.read(SATELLITES[lights.WDTLightsLegionToBfa])
    w.occlusion.read(SATELLITES[occlusion.WDTOcclusionWodPlus])
    w.write(fs, key)
    folder = project / "world" / "maps" / "test"
    assert (folder / "test.wdt").read_bytes() == SATELLITES[root.WDTRootVanillaToLegion]
    assert (folder / "test_lgt.wdt").read_bytes() == SATELLITES[lights.WDTLightsLegionToBfa]
    assert (folder / "test_occ.wdt").read_bytes() == SATELLITES[occlusion.WDTOcclusionWodPlus]
    assert not (folder / "test_fogs.wdt").exists()

    again = wdt.WDTLegion()
    again.fogs.mver = 9
    again.read(source=fs, key=key)
    assert again.lights.write() == w.lights.write() and again.occlusion.write() == w.occlusion.write()
    assert again.fogs.mver == 1 and again.root.write() == w.root.write()

    held = again.lights.point_lights[0]
    with pytest.raises(BufferError):
        again.read(fs, key)
    del held
    with pytest.raises(ostrel.FileNotFound):
        again.read(fs, ostrel.FileKey("World/Maps/None/None.wdt"))
    fs.add_file("World/Maps/Old/Old.wdt", main_file(version=17))
    with pytest.raises(ostrel.FormatVersionMismatch, match="WDT MVER is 17, expected 18"):
        again.read(fs, ostrel.FileKey("World/Maps/Old/Old.wdt"))
    assert again.lights.write() == w.lights.write()
    with pytest.raises(ostrel.PathNotResolvable, match="saving a WDT needs a path for the main key"):
        wdt.WDTWod().write(fs, ostrel.FileKey(ostrel.FileDataID(7)))


def test_docstrings():
    assert wdt.WDT.__doc__.endswith("the per-version WDT* classes are subclasses. See https://wowdev.wiki/WDT.")
    assert wdt.WDTBfa.root.__doc__ == "The main file contents."
    assert root.WDTRootBfa.tiles.__doc__.startswith("The tile table (MAIN): 64 x 64 records in row-major order\n")
    assert wdt.WDT.read.__doc__.startswith("read(self, source: ostrel.fs.FileSystem, key: ostrel.FileKey) -> None\n\n"
                                           "Load the map description \u2014 the main file")
    assert wdt.WDT.convert.__doc__.endswith("    the converted map; raises when a ladder step is not implemented")
    assert lights.WDTLights.ensure_valid.__doc__ == (
        "ensure_valid(self) -> None\n\nValidate and raise on the first error instead of returning a report \u2014\n"
        "the assert-style face of validate().\n\nReturns:\n    nothing; raises when validate() finds any error")
    assert occlusion.chunks.__doc__ == "_occ.wdt chunk binary structs (the MAOI tile index)."
    assert lights.chunks.MapSpotLight.attenuation_start.__doc__ == (
        "Where the light's spread starts; must be <= attenuation_end.")
    assert mpv.WDTParticulatesBfaPlus.read.__doc__.endswith("Args:\n    data: the file bytes\n")
    assert H.WDTHeader.__doc__ == ("An MPHD map header, abstract over the client version. Construct a concrete "
                                   "version with WDTHeader.for_version(expansion).")
