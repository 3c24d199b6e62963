import copy

import numpy as np
import pytest

import ostrel
from ostrel.formats.adt import chunks as c

# (class, keyword constructor signature or None, attributes in order)
RECORDS = [
    (c.SMChunk, None, ["flags", "index_x", "index_y", "area_id", "holes_low_res", "unknown_but_used",
                       "predominant_texture", "no_effect_doodad", "position", "holes_high_res"]),
    (c.MHDRData, None, ["flags", "mamp_value"]),
    (c.MFBOPlanes, "maximum: ArrayShortIntx9 = ..., minimum: ArrayShortIntx9 = ...", ["maximum", "minimum"]),
    (c.SMLayer, None, ["texture_id", "flags", "effect_id", "animation_rotation", "animation_speed"]),
    (c.SMTextureFlags, "flags: int = 0", ["flags"]),
    (c.SMTextureParams, "flags: int = 0, height_scale: float = 0.0, height_offset: float = 1.0, padding: int = 0",
     ["flags", "height_scale", "height_offset", "padding"]),
    (c.SMTerrainMaterial, "material_id: ArrayUnsignedCharx4 = ...", ["material_id"]),
    (c.SMTextureColorGrading, "start_distance: int = 0, _04: int = 0, color_grading_fdid: int = 0, "
                              "color_grading_ramp_fdid: int = 0",
     ["start_distance", "_04", "color_grading_fdid", "color_grading_ramp_fdid"]),
    (c.MCNREntry, "normal: ArraySignedCharx3 = ...", ["normal"]),
    (c.UVMapEntry, "x: int = 0, y: int = 0", ["x", "y"]),
    (c.SMVert, "s: int = 0, t: int = 0, height: float = 0.0", ["s", "t", "height"]),
    (c.SLVert, "depth: int = 0, flow0: int = 0, flow1: int = 0, filler: int = 0, height: float = 0.0",
     ["depth", "flow0", "flow1", "filler", "height"]),
    (c.SWFlowv, "sphere: CAaSphere = ..., direction: C3Vector = ..., velocity: float = 0.0, amplitude: float = 0.0, "
                "frequency: float = 0.0", ["sphere", "direction", "velocity", "amplitude", "frequency"]),
    (c.CWSoundEmitter, "entry_id: int = 0, position: C3Vector = ..., size: C3Vector = ...",
     ["entry_id", "position", "size"]),
    (c.SMDoodadSetRange, "begin: int = 0, end: int = 0", ["begin", "end"]),
]


@pytest.mark.parametrize("cls, signature, attributes", RECORDS)
def test_records(cls, signature, attributes):
    assert [n for n, v in vars(cls).items() if isinstance(v, property)] == attributes
    lines = cls.__init__.__doc__.splitlines()
    if signature is None:
        assert lines == ["__init__(self) -> None"]
        with pytest.raises(TypeError):
            cls(flags=1)
    else:
        assert lines[1] == f"__init__(self, {signature}) -> None"
    a = cls()
    assert a == cls() and a == copy.deepcopy(a) and not (a == 0) and a != "x"
    assert (a == 0) is False


def test_layer_defaults_and_computed_values():
    layer = c.SMLayer()
    assert (layer.effect_id, layer.animation_rotation, layer.animation_speed) == (-1, 0, 0)
    layer.flags = 0x3F
    assert (layer.animation_rotation, layer.animation_speed) == (7, 7)
    layer.flags = c.LayerFlags.use_alpha_map
    assert (layer.animation_rotation, layer.animation_speed) == (0, 0)
    with pytest.raises(AttributeError):
        layer.animation_speed = 1
    params = [c.SMTextureParams(), c.SMTextureParams(flags=3)]
    assert [(p.height_offset, p.height_scale) for p in params] == [(1.0, 0.0), (1.0, 0.0)]


def test_hole_masks_and_flags():
    h = c.SMChunk()
    assert h.holes_high_res == 0
    h.set_holes_high_res(2 ** 40 + 5)
    assert h.flags == 0x10000 and h.holes_high_res == 2 ** 40 + 5
    with pytest.raises(TypeError):
        h.set_holes_high_res(-1)
    both = c.MapChunkFlags.has_mcsh | c.MapChunkFlags.impassable
    assert both == 3 and type(both) is int
    h.flags = both
    assert h.flags == 3
    h.flags = c.MapChunkFlags.high_res_holes
    assert type(h.flags) is int and h.flags == 0x10000
    assert c.MapChunkFlags.__doc__.splitlines()[0] == "Per-cell MCNK header flag bits (SMChunk.flags)."
    assert c.MapChunkFlags.do_not_fix_alpha_map == 0x8000


def test_hidden_fields_take_part_in_equality_and_copies():
    a, b = c.MHDRData(), c.MHDRData()
    a.flags = b.flags = 1
    assert a == b
    layer = c.SMLayer()
    vector = ostrel.VectorSMLayer([layer])
    exported = np.asarray(vector)
    exported["offset_in_mcal"][0] = 64
    assert vector[0] != layer and copy.copy(vector[0]) == vector[0]


def test_magma_reading():
    v = c.SLVert(depth=0x34, flow0=0x12, flow1=0x78, filler=0x56, height=1.5)
    m = v.as_magma()
    assert (m.s, m.t, m.height) == (0x1234, 0x5678, 1.5)
    m.s = 1
    assert v.depth == 0x34  # a copy, not a view
    other = c.SLVert()
    other.set_magma(v.as_magma())
    assert other == v
    with pytest.raises(TypeError):
        other.set_magma(v)


@pytest.mark.parametrize("call, check", [
    (lambda: c.MFBOPlanes(), lambda r: list(r.maximum) + list(r.minimum) == [0] * 18),
    (lambda: c.MFBOPlanes(maximum=[1] * 9), lambda r: r.maximum[8] == 1 and list(r.minimum) == [0] * 9),
    (lambda: c.CWSoundEmitterVanilla(mode=2),
     lambda r: r.mode == 2 and r.sound_point_id == 0 and (r.position.x, r.position.y, r.position.z) == (0, 0, 0)),
    (lambda: c.SMDoodadSetRange(1, 2), lambda r: r == c.SMDoodadSetRange(begin=1, end=2)),
    (lambda: c.MCNREntry(normal=[127, 0, -127]), lambda r: r.normal[2] == -127),
    (lambda: c.SWFlowv(sphere=None, velocity=2.0), lambda r: r.velocity == 2.0 and r.sphere.radius == 0.0),
])
def test_keyword_constructors(call, check):
    assert check(call())


@pytest.mark.parametrize("call", [
    lambda: c.MFBOPlanes(maximum=[1] * 8),
    lambda: c.UVMapEntry(x=65536),
    lambda: c.SLVert(depth=256),
    lambda: c.SLVert(depth=-1),
    lambda: c.CWSoundEmitter(entry_id=1.5),
    lambda: c.SMDoodadSetRange(unknown=1),
    lambda: c.CWSoundEmitter(position=c.SMVert()),
])
def test_refused_arguments(call):
    with pytest.raises(TypeError):
        call()


def test_refused_assignments_keep_the_field():
    n = c.MCNREntry(normal=[127, 0, -127])
    with pytest.raises(TypeError):
        n.normal[0] = 128
    with pytest.raises(TypeError):
        n.normal = [1, 2]
    assert list(n.normal) == [127, 0, -127]
    uv = c.UVMapEntry(3, 4)
    with pytest.raises(TypeError):
        uv.x = 70000
    assert uv.x == 3
    with pytest.raises(ValueError, match="expected a sequence of the array's fixed length"):
        ostrel.ArrayShortIntx9([1] * 8)


def test_record_vectors_keep_equality_and_export():
    v = ostrel.VectorUVMapEntry([c.UVMapEntry(1, 2), c.UVMapEntry(1, 2)])
    assert v.count(c.UVMapEntry(1, 2)) == 2 and v == [c.UVMapEntry(1, 2)] * 2
    arr = np.asarray(ostrel.VectorSLVert([c.SLVert(depth=5, height=2.0)]))
    assert arr.dtype.names == ("depth", "flow0", "flow1", "filler", "height") and arr["height"][0] == 2.0
    assert np.asarray(ostrel.VectorSMTextureParams([c.SMTextureParams()]))["height_offset"][0] == 1.0


def test_docstrings():
    assert c.__doc__ == ("ADT chunk binary structs (the MCNK cell header, texture layers, liquid records, flying "
                         "bounds) and their flag enums.")
    assert c.SMChunk.__doc__.endswith("so they are not exposed. See https://wowdev.wiki/ADT/v18#MCNK_chunk.")
    assert c.MHDRData.__doc__.endswith("value are exposed. See\nhttps://wowdev.wiki/ADT/v18#MHDR_chunk.")
    assert c.MCNREntry.normal.__doc__.endswith("verified empirically against MCVT-derived gradients.)")
    # The three texts of the MCNR normal name one component order.
    assert "plain X, Y, Z order" in c.MCNREntry.normal.__doc__
    assert "the X, Y, Z\ncomponents (Z up)" in c.MCNREntry.__doc__
    assert ostrel.formats.adt.MapChunkWotlk.normals.__doc__.startswith(
        "The 145 terrain normals (MCNR), X Y Z signed bytes (Z up).")
    assert c.SMChunk.set_holes_high_res.__doc__.endswith(
        "Set the 64-bit high-resolution hole mask (and the high_res_holes flag).")
    assert c.LiquidVertexFormat.__doc__.splitlines()[-1] == (
        "    height_uv_depth: Case 3: a float height map, a UV map and a byte depth map.")
    assert c.SMChunk.predominant_texture.__doc__ == (
        "The \"really low quality\" predominant-texture map: an 8x8 grid of\n2-bit layer indices (16 bytes), naming "
        "the detail doodads to\nshow per sub-cell.")
