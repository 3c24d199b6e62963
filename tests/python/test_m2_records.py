"""The record classes of formats.m2.root.record and formats.m2.skin: fields,
defaults, conversions, constructors, live views, copies, equality, enums."""

import copy
import gc
import inspect

import pytest

import ostrel
from ostrel.formats import common
from ostrel.formats.m2 import root, skin
from ostrel.formats.m2.root import record as r

def bound_classes(module):
    return [c for c in vars(module).values() if isinstance(c, type) and c.__module__ == module.__name__
            and not issubclass(c, int)]


ALL_CLASSES = [c for m in (r, skin, root) for c in bound_classes(m)]


def props(cls):
    return [n for n, v in vars(cls).items() if isinstance(v, property)]


# ---------------------------------------------------------------------------
# Defaults

DEFAULTS = [
    (r.M2CompQuat, {"x": 32767, "y": 32767, "z": 32767, "w": -1}),
    (r.M2Texture, {"type": 0, "flags": 0, "filename": ""}),
    (r.M2Range, {"minimum": 0, "maximum": 0}),
    (r.M2Bounds, {"radius": 0.0}),
    (r.M2SplineKeyFloat, {"value": 0.0, "in_tan": 0.0, "out_tan": 0.0}),
    (r.M2TrackFloatWotlkPlus, {"interpolation_type": 0, "global_sequence": 65535}),
    (r.M2EventTrackVanillaToTbc, {"interpolation_type": 0, "global_sequence": 65535}),
    (r.M2LightWotlkPlus, {"type": 1, "bone": -1}),
    (r.M2LightVanillaToTbc, {"type": 1, "bone": -1}),
    (r.M2CameraWotlk, {"type": 0, "fov": 0.0, "far_clip": 0.0, "near_clip": 0.0}),
    (r.M2RibbonWotlkPlus, {"ribbon_id": 4294967295, "priority_plane": 0, "gravity": 0.0}),
    (r.M2RibbonVanillaToTbc, {"ribbon_id": 4294967295, "texture_transform_lookup_index": 0}),
    (r.M2SequenceVanillaToTbc, {"variation_next": -1, "alias_next": 0, "flags": 0, "movespeed": 0.0}),
    (r.M2SequenceWodPlus, {"variation_next": -1, "blend_time_in": 0, "blend_time_out": 0}),
    (r.M2CompBoneWotlkPlus, {"key_bone_id": -1, "parent_bone": -1, "flags": 0, "bone_name_crc": 0}),
    (r.M2CompBoneVanilla, {"key_bone_id": -1, "parent_bone": -1, "submesh_id": 0}),
    (r.M2ParticleVanilla, {"particle_id": 4294967295, "geometry_model_filename": "", "mid_point": 0.0,
                           "blending_type": 0}),
    (r.M2ParticleCataPlus, {"particle_id": 4294967295, "texture_id": 0, "lifespan_variation": 0.0}),
    (r.M2EventWotlkPlus, {"identifier": 0, "data": 0, "bone": 0}),
    (r.M2AttachmentVanillaToTbc, {"id": 0, "bone": 0, "unknown": 0}),
    (skin.M2Batch, {"flags": 0, "priority_plane": 0, "color_index": 0}),
    (skin.M2SkinSectionTbcPlus, {"sort_radius": 0.0, "center_bone_index": 0}),
    (skin.M2SkinProfileCataPlus, {"bone_count_max": 0}),
    (root.M2RootVanilla, {"format_version": 256, "name": "", "global_flags": 0, "bounding_sphere_radius": 0.0}),
    (root.M2RootTbc, {"format_version": 263}),
    (root.M2RootWotlk, {"format_version": 264}),
    (root.M2RootCataToMop, {"format_version": 272}),
    (root.M2RootWod, {"format_version": 272}),
    (root.M2RootLegionPlus, {"format_version": 274}),
]


@pytest.mark.parametrize("cls, values", DEFAULTS, ids=lambda v: getattr(v, "__name__", ""))
def test_default_field_values(cls, values):
    x = cls()
    for name, value in values.items():
        got = getattr(x, name)
        assert got == value and type(got) is type(value), name


def test_nested_defaults():
    cam = r.M2CameraWotlk()
    assert cam.positions.global_sequence == 65535 and len(cam.positions.timestamps) == 0
    assert (cam.position_base.x, cam.position_base.y, cam.position_base.z) == (0.0, 0.0, 0.0)
    p = r.M2ParticleVanilla()
    assert p.enabled_in.global_sequence == 65535
    assert [(c.b, c.g, c.r, c.a) for c in p.color_values] == [(0, 0, 0, 0)] * 3
    assert r.M2LightWotlkPlus().ambient_intensity.global_sequence == 65535
    assert len(r.M2LightWotlkPlus().ambient_intensity.values) == 0
    assert len(r.M2EventTrackVanillaToTbc().interpolation_ranges) == 0


# ---------------------------------------------------------------------------
# Field conversions

BAD_VALUES = [
    (r.M2CameraWotlk, "type", -1, TypeError),             # unsigned "none" fields hold all ones, not -1
    (r.M2RibbonWotlkPlus, "ribbon_id", -1, TypeError),
    (r.M2ParticleTbc, "particle_id", -1, TypeError),
    (skin.M2Batch, "color_index", -1, TypeError),
    (r.M2TrackFloatWotlkPlus, "global_sequence", -1, TypeError),
    (r.M2TrackFloatWotlkPlus, "global_sequence", 65536, TypeError),
    (r.M2ParticleTbc, "blending_type", 300, TypeError),   # u8 from 2.4.3 on
    (r.M2ParticleWotlk, "blending_type", 256, TypeError),
    (r.M2SequenceWotlkToMop, "frequency", 32768, TypeError),
    (r.M2SequenceWotlkToMop, "alias_next", 65536, TypeError),
    (r.M2CompBoneWotlkPlus, "parent_bone", 32768, TypeError),
    (r.M2CompBoneWotlkPlus, "submesh_id", -1, TypeError),
    (r.M2AttachmentWotlkPlus, "bone", 70000, TypeError),
    (r.M2RibbonWotlkPlus, "texture_transform_lookup_index", 128, TypeError),
    (r.M2Material, "flags", -1, TypeError),
    (r.M2Material, "flags", 3.0, TypeError),              # floats never go into integers
    (r.M2CompQuat, "w", 65535, TypeError),
    (r.M2Texture, "filename", b"raw.blp", TypeError),
    (r.M2Texture, "filename", "\udcff", TypeError),       # no UTF-8 encoding
    (r.M2CameraWotlk, "fov", "0.5", TypeError),
    (r.M2CameraCataPlus, "fov", 1.0, TypeError),          # the Cata+ fov is a track
    (r.M2CameraVanillaToTbc, "positions", r.M2TrackSplineC3VectorWotlkPlus(), TypeError),  # wrong track layout
    (r.M2ColorVanillaToTbc, "color", r.M2TrackFixed16VanillaToTbc(), TypeError),           # wrong value type
    (r.M2CompBoneTbc, "rotation", r.M2TrackCompQuatWotlkPlus(), TypeError),
    (r.M2LightWotlkPlus, "position", None, TypeError),
    (r.M2Vertex, "tex_coords", [common.C2Vector()] * 3, ValueError),  # fixed array, wrong length
    (r.M2Vertex, "bone_weights", [1, 2, 3], ValueError),
    (r.M2ParticleCataPlus, "multi_tex_scroll_mid", [r.M2Vec2FP69()], ValueError),
    (r.M2Vertex, "bone_weights", 5, TypeError),
    (skin.M2SkinProfileTbcToWotlk, "vertices", [1, -1], TypeError),
]


@pytest.mark.parametrize("cls, name, value, error", BAD_VALUES)
def test_refused_values_keep_the_field(cls, name, value, error):
    x = cls()
    before = copy.deepcopy(x)
    with pytest.raises(error):
        setattr(x, name, value)
    assert x == before


ACCEPTED = [
    (r.M2CameraWotlk, "type", 0xFFFFFFFF, 4294967295),
    (r.M2ParticleVanilla, "blending_type", 300, 300),     # u16 in 1.12.1
    (r.M2CompQuat, "w", -32768, -32768),
    (r.M2CompBoneWotlkPlus, "key_bone_id", -2**31, -2**31),
    (r.M2EventWotlkPlus, "bone", 70000, 70000),
    (r.M2RibbonWotlkPlus, "texture_transform_lookup_index", -1, -1),
    (r.M2LightWotlkPlus, "bone", -2, -2),
    (r.M2Material, "flags", r.MaterialFlags.TwoSided, 4),
    (r.M2Material, "flags", True, 1),
    (r.M2CameraWotlk, "fov", 0.1, 0.10000000149011612),  # rounded to 32 bits
    (r.M2CameraWotlk, "fov", 2, 2.0),
    (r.M2CameraWotlk, "near_clip", 1e39, float("inf")),
    (r.M2Texture, "filename", "a\x00b\u00e9.blp", "a\x00b\u00e9.blp"),
]


@pytest.mark.parametrize("cls, name, value, stored", ACCEPTED)
def test_accepted_values(cls, name, value, stored):
    x = cls()
    setattr(x, name, value)
    got = getattr(x, name)
    assert got == stored and type(got) is type(stored)


def test_invalid_utf8_reads_as_decode_error():
    # A body whose name slot points at two invalid bytes.
    body = root.M2RootWotlk()
    body.name = "ab"
    data = bytearray(body.write())
    at = data.index(b"ab\x00")
    data[at:at + 2] = b"\xff\xfe"
    body.read(bytes(data))
    with pytest.raises(UnicodeDecodeError):
        body.name
    assert body == copy.copy(body)


def test_unknown_attributes():
    with pytest.raises(AttributeError):
        r.M2LightWotlkPlus().colour = 1
    for cls, missing in [(r.M2ParticleCataPlus, "particle_type"), (r.M2ParticleCataPlus, "head_or_tail"),
                         (r.M2ParticleWotlk, "multi_tex_scale"), (r.M2ParticleVanilla, "particle_color_index"),
                         (r.M2CompBoneVanilla, "bone_name_crc"), (root.M2RootWotlk, "skin_profiles"),
                         (root.M2RootVanilla, "texture_combiner_combos"), (root.M2RootLegionPlus, "magic"),
                         (root.M2RootLegionPlus, "num_skin_profiles"), (skin.SkinWotlk, "magic")]:
        with pytest.raises(AttributeError):
            getattr(cls(), missing)

    class Sub(r.M2LightWotlkPlus):
        pass
    s = Sub()
    s.extra = 1
    assert s.extra == 1


def test_uninitialised_instances_are_refused():
    for cls, name in [(r.M2CameraWotlk, "type"), (r.M2CameraWotlk, "positions"), (r.M2SequenceWodPlus, "flags")]:
        raw = cls.__new__(cls)
        with pytest.raises((TypeError, RuntimeError)):
            getattr(raw, name)
    with pytest.raises(TypeError):
        r.M2SequenceWodPlus.is_alias(r.M2SequenceWotlkToMop())


# ---------------------------------------------------------------------------
# Field lists and texts

FIELDS = [
    (r.M2CameraVanillaToTbc, ["type", "fov", "far_clip", "near_clip", "positions", "position_base",
                              "target_position", "target_position_base", "roll"]),
    (r.M2CameraCataPlus, ["type", "far_clip", "near_clip", "positions", "position_base", "target_position",
                          "target_position_base", "roll", "fov"]),
    (r.M2SequenceWodPlus, ["id", "variation_index", "duration", "movespeed", "flags", "frequency", "padding",
                           "replay", "blend_time_in", "blend_time_out", "bounds", "variation_next", "alias_next"]),
    (r.M2CompBoneVanilla, ["key_bone_id", "flags", "parent_bone", "submesh_id", "translation", "rotation", "scale",
                           "pivot"]),
    (r.M2RibbonVanillaToTbc, ["ribbon_id", "bone_index", "position", "texture_indices", "material_indices", "color",
                              "alpha", "height_above", "height_below", "edges_per_second", "edge_lifetime",
                              "gravity", "texture_rows", "texture_cols", "tex_slot", "visibility", "priority_plane",
                              "ribbon_color_index", "texture_transform_lookup_index"]),
    (r.M2TrackFloatVanillaToTbc, ["interpolation_type", "global_sequence", "interpolation_ranges", "timestamps",
                                  "values"]),
    (r.M2EventTrackWotlkPlus, ["interpolation_type", "global_sequence", "timestamps"]),
    (skin.M2SkinProfileVanilla, ["vertices", "indices", "bones", "submeshes", "batches", "bone_count_max",
                                 "shadow_batches"]),
    (skin.SkinCataPlus, ["profile"]),
]


@pytest.mark.parametrize("cls, fields", FIELDS, ids=lambda v: getattr(v, "__name__", ""))
def test_field_order(cls, fields):
    assert props(cls) == fields


def test_field_counts_of_the_large_classes():
    assert [len(props(c)) for c in (r.M2ParticleVanilla, r.M2ParticleTbc, r.M2ParticleWotlk,
                                    r.M2ParticleCataPlus)] == [47, 48, 52, 53]
    assert [len(props(c)) for c in (root.M2RootVanilla, root.M2RootTbc, root.M2RootWotlk, root.M2RootCataToMop,
                                    root.M2RootWod, root.M2RootLegionPlus)] == [38, 39, 36, 36, 36, 36]
    assert props(root.M2RootTbc)[:5] == ["playable_animation_lookup", "skin_profiles", "texture_flipbooks",
                                         "texture_combiner_combos", "format_version"]
    assert props(root.M2RootWotlk)[0] == "texture_combiner_combos"


TEXTS = [
    (r.M2CameraWotlk.fov, "Diagonal field of view, radians."),
    (r.M2CameraCataPlus.fov, "Diagonal field of view, radians."),
    (r.M2CompBoneVanilla.rotation, "Rotation keyframes as raw quaternions."),
    (r.M2CompBoneTbc.rotation, "Rotation keyframes as compressed quaternions."),
    (r.M2ParticleWotlk.tail_uv_anim, "Tail flipbook cell ramp."),
    (r.M2ParticleTbc.tail_uv_anim, "Tail flipbook cells, first half of life (start/end)."),
    (r.M2ParticleCataPlus.texture_id, "3x5-bit texture ids under the MultiTexture flag."),
    (r.M2ParticleWotlk.texture_id, "Into the model's textures."),
    (r.M2EventTrackWotlkPlus.interpolation_type, "Interpolation: 0 none, 1 linear (keys fire, no value to "
                                                 "interpolate)."),
    (root.M2RootWod.global_flags, "Global flags, see GlobalFlags."),
    (skin.M2Batch.color_index, "Into the model colors, -1 if none."),
]


@pytest.mark.parametrize("prop, text", TEXTS)
def test_property_docstrings(prop, text):
    assert prop.__doc__ == text


def test_implementer_texts():
    assert r.M2AttachmentWotlkPlus.id.__doc__.startswith("Attachment slot (")
    assert r.M2AttachmentWotlkPlus.id.__doc__.endswith(").")
    assert skin.M2SkinSectionVanilla.center_bone_index.__doc__.startswith("The bone nearest the submesh center; ")
    assert r.M2ParticleVanilla.blending_type.__doc__.startswith("Blend mode;")
    assert root.M2RootWotlk.__doc__.startswith("An MD20 model body for one client version: header scalars plus "
                                               "every\noffset-addressed block, decoded.")
    assert skin.Skin.__doc__.endswith(".") and "See " in skin.Skin.__doc__


SIGNATURES = [
    (r.M2CameraWotlk, "__init__(self, type: int = 0, fov: float = 0.0, far_clip: float = 0.0, near_clip: float = "
                      "0.0, positions: M2TrackSplineC3VectorWotlkPlus = ..., position_base: C3Vector = ..., "
                      "target_position: M2TrackSplineC3VectorWotlkPlus = ..., target_position_base: C3Vector = ..., "
                      "roll: M2TrackSplineFloatWotlkPlus = ...) -> None"),
    (r.M2LightVanillaToTbc, "__init__(self, type: int = 1, bone: int = -1, position: C3Vector = ..., "),
    (r.M2Texture, "__init__(self, type: int, flags: int, filename: str) -> None"),
    (r.M2CompQuat, "__init__(self, x: int = 32767, y: int = 32767, z: int = 32767, w: int = -1) -> None"),
    (r.FBlockFixed16, "__init__(self, timestamps: VectorShortUnsignedInt, keys: Vectorfixed16) -> None"),
    (skin.M2SkinProfileCataPlus, "__init__(self, vertices: VectorShortUnsignedInt, indices: VectorShortUnsignedInt, "
                                 "bones: VectorArrayUnsignedCharx4, submeshes: VectorM2SkinSectionTbc, batches: "
                                 "VectorM2Batch, bone_count_max: int, shadow_batches: VectorM2ShadowBatch) -> None"),
    (r.M2RibbonWotlkPlus, "material_indices: VectorShortUnsignedInt, color: M2TrackC3VectorWotlkPlus = ..., "),
]


@pytest.mark.parametrize("cls, text", SIGNATURES, ids=lambda v: getattr(v, "__name__", ""))
def test_constructor_signatures(cls, text):
    assert cls.__init__.__doc__.split("\n")[0] == "__init__(self) -> None"
    assert text in cls.__init__.__doc__


def test_method_texts():
    assert r.M2SequenceWotlkToMop.is_alias.__doc__ == (
        "is_alias(self) -> bool\n\nWhether this sequence is an alias (flag 0x40): it owns NO track data \u2014 "
        "resolve it by following alias_next. Files still carry stale array records for aliases (dead offsets, junk "
        "values), so they are never chased.")
    assert r.M2SequenceVanillaToTbc.owns_anim_file.__doc__.startswith("owns_anim_file(self) -> bool\n\nWhether")
    assert r.M2Range.__eq__.__doc__ == "__eq__(self, other: object, /) -> bool"
    assert r.M2Range.__copy__.__doc__ == "__copy__(self) -> object"


# ---------------------------------------------------------------------------
# Constructors

def test_all_optional_constructors():
    assert r.M2LightWotlkPlus() == r.M2LightWotlkPlus(type=1, bone=-1)
    light = r.M2LightVanillaToTbc(type=0)
    assert (light.type, light.bone) == (0, -1)
    cam = r.M2CameraWotlk(type=1, near_clip=0.1)
    assert cam.far_clip == 0.0 and len(cam.roll.timestamps) == 0 and cam.near_clip == pytest.approx(0.1)
    assert r.M2CameraWotlk(fov=0.5).fov == 0.5
    assert r.M2SplineKeyFloat() == r.M2SplineKeyFloat(0.0, 0.0, 0.0)
    assert r.M2Box(minimum=None) == r.M2Box()
    assert r.M2Bounds(radius=1.5).extent == common.CAaBox()
    b = skin.M2Batch(3, -1, color_index=65535)
    assert (b.flags, b.priority_plane, b.color_index, b.texture_count) == (3, -1, 65535, 0)
    seq = r.M2SequenceWodPlus(duration=1000, blend_time_in=150, blend_time_out=150)
    expected = r.M2SequenceWodPlus()
    expected.duration, expected.blend_time_in, expected.blend_time_out = 1000, 150, 150
    assert seq == expected and seq.variation_next == -1


def test_class_typed_arguments_are_copied_and_none_keeps_the_default():
    alpha = r.M2TrackFixed16VanillaToTbc()
    alpha.timestamps.append(5)
    color = r.M2ColorVanillaToTbc(alpha=alpha)
    alpha.timestamps.append(6)
    assert list(color.alpha.timestamps) == [5] and color.color == r.M2TrackC3VectorVanillaToTbc()
    assert r.M2ColorVanillaToTbc(color=None) == r.M2ColorVanillaToTbc()
    att = r.M2AttachmentVanillaToTbc(id=11, bone=3)
    assert (att.id, att.bone, att.unknown) == (11, 3, 0) and att.animate_attached.global_sequence == 65535
    v = r.M2Vertex(tex_coords=[common.C2Vector(1, 2), common.C2Vector(3, 4)])
    assert [(c.x, c.y) for c in v.tex_coords] == [(1, 2), (3, 4)]
    with pytest.raises(ValueError):
        r.M2Vertex(tex_coords=[common.C2Vector()] * 3)
    assert r.M2CameraCataPlus(fov=r.M2TrackSplineFloatWotlkPlus()) == r.M2CameraCataPlus()


def test_required_and_mixed_constructors():
    empty = ostrel.VectorShortUnsignedInt()
    ribbon = r.M2RibbonWotlkPlus(ribbon_id=4294967295, bone_index=0, position=common.C3Vector(),
                                 texture_indices=empty, material_indices=[])
    assert ribbon == r.M2RibbonWotlkPlus()
    assert r.M2RibbonWotlkPlus(4294967295, 0, common.C3Vector(), [], [], color=None) == ribbon
    assert r.M2RibbonVanillaToTbc(1, 2, common.C3Vector(), [3], [], priority_plane=5).priority_plane == 5
    track = r.M2TrackUInt8VanillaToTbc(interpolation_type=1, global_sequence=65535, interpolation_ranges=[],
                                       timestamps=ostrel.VectorUnsignedInt(), values=ostrel.VectorUnsignedChar())
    assert track.interpolation_type == 1
    assert r.M2Texture(0, 1, "a.blp").filename == "a.blp"
    profile = skin.M2SkinProfileCataPlus([1], [0, 0, 0], [[1, 2, 3, 4]], [], [], 64, [])
    assert list(profile.bones[0]) == [1, 2, 3, 4] and profile.bone_count_max == 64
    # The 51 leading particle arguments are required, enabled_in is not.
    p = r.M2ParticleWotlk()
    names = props(r.M2ParticleWotlk)
    args = {n: getattr(p, n) for n in names[:-1]}
    assert r.M2ParticleWotlk(**args) == p


REFUSED_CALLS = [
    (r.M2Texture, (), {"type": 0}),
    (r.FBlockFixed16, (), {"timestamps": []}),
    (skin.M2SkinProfileCataPlus, (), {"vertices": []}),
    (r.M2RibbonWotlkPlus, (4294967295, 0), {"texture_indices": [], "material_indices": []}),  # no position
    (r.M2RibbonWotlkPlus, (4294967295, 0, None, [], []), {}),          # None for a required record
    (r.M2TrackUInt8VanillaToTbc, (1, 65535, [], [], None), {}),          # None for a container
    (r.M2TrackFloatWotlkPlus, (1, 65536, [], []), {}),
    (r.M2LightWotlkPlus, (), {"type": -1}),
    (r.M2LightWotlkPlus, (), {"bone": 40000}),
    (r.M2LightWotlkPlus, (), {"bone": None}),
    (r.M2LightVanillaToTbc, (), {"ambient_color": r.M2TrackC3VectorWotlkPlus()}),
    (r.M2CompBoneVanilla, (), {"bone_name_crc": 1}),
    (r.M2CompBoneTbc, (), {"rotation": r.M2TrackCompQuatWotlkPlus()}),
    (r.M2CameraCataPlus, (), {"fov": 1.0}),
    (r.M2CompQuat, (), {"w": 65535}),
    (r.M2Range, (1, 2, 3), {}),
    (r.M2Range, (1,), {"minimum": 2}),
]


@pytest.mark.parametrize("cls, args, kwargs", REFUSED_CALLS)
def test_refused_constructor_calls(cls, args, kwargs):
    with pytest.raises(TypeError):
        cls(*args, **kwargs)


def test_entities_have_no_keyword_constructor():
    for cls in (root.M2RootWotlk, skin.SkinWotlk, root.M2Root, skin.Skin):
        with pytest.raises(TypeError):
            cls(format_version=264)


# ---------------------------------------------------------------------------
# Live views, pins, copies, equality

def test_live_views_write_through_and_keep_their_owner():
    light = r.M2LightWotlkPlus()
    light.position.x = 2.0
    assert light.position.x == 2.0
    track = r.M2LightWotlkPlus().ambient_color
    gc.collect()
    track.global_sequence = 3
    track.timestamps.append([1, 2])
    assert track.global_sequence == 3 and list(track.timestamps[0]) == [1, 2]
    v = common.C3Vector(1, 2, 3)
    cam = r.M2CameraWotlk()
    cam.position_base = v
    v.x = 9.0
    assert cam.position_base.x == 1.0
    seq = r.M2SequenceWotlkToMop()
    seq.replay.maximum = 7
    assert seq.replay.maximum == 7
    p = r.M2ParticleVanilla()
    p.color_values[1].r = 200
    p.spline_points.append(common.C3Vector(1, 1, 1))
    assert p.color_values[1].r == 200 and len(p.spline_points) == 1
    points = ostrel.VectorC3Vector([common.C3Vector(5, 5, 5)])
    p.spline_points = points
    points[0].x = 0.0
    assert p.spline_points[0].x == 5.0


def test_element_views_pin_their_vector():
    body = root.M2RootWotlk()
    body.bones.append(r.M2CompBoneWotlkPlus())
    bone = body.bones[0]
    bone.parent_bone = 3
    with pytest.raises(BufferError):
        body.bones.resize(100)
    with pytest.raises(BufferError):
        body.read(root.M2RootWotlk().write())
    assert len(body.bones) == 1 and body.bones[0].parent_bone == 3
    track = bone.translation
    del bone
    gc.collect()
    with pytest.raises(BufferError):
        body.bones.clear()
    del track
    gc.collect()
    body.bones.resize(100)
    assert len(body.bones) == 100


def test_container_properties_of_bodies_are_read_only():
    body = root.M2RootWotlk()
    with pytest.raises(AttributeError):
        body.bones = ostrel.VectorM2CompBoneWotlk()
    body.bones.append(r.M2CompBoneWotlkPlus())
    assert len(body.bones) == 1
    body.bounding_box = common.CAaBox(common.C3Vector(1, 2, 3), common.C3Vector(4, 5, 6))
    assert body.bounding_box.max.z == 6.0
    s = skin.SkinWotlk()
    s.profile = skin.M2SkinProfileTbcToWotlk([1], [], [], [], [], 21, [])
    assert s.profile.bone_count_max == 21


def sample(cls):
    """A default instance with one field changed, so copies are not trivially equal."""
    x = cls()
    for name in props(cls):
        value = getattr(x, name)
        if isinstance(value, int) and not isinstance(value, bool):
            setattr(x, name, 1)
            break
    return x


@pytest.mark.parametrize("cls", ALL_CLASSES, ids=lambda c: c.__name__)
def test_copies_are_equal_and_independent(cls):
    x = sample(cls)
    assert copy.copy(x) == x and copy.deepcopy(x) == x
    assert type(copy.copy(x)) is cls and type(copy.deepcopy(x)) is cls


def test_deep_copies_do_not_share_nested_values():
    light = r.M2LightWotlkPlus()
    twin = copy.deepcopy(light)
    twin.ambient_color.timestamps.append([1])
    assert light == r.M2LightWotlkPlus() and twin != light
    body = root.M2RootTbc()
    body.texture_combiner_combos.append(4)
    shallow = copy.copy(body)
    shallow.texture_combiner_combos.append(5)
    assert list(body.texture_combiner_combos) == [4]


def test_copies_of_python_subclasses():
    class C(r.M2CameraWotlk):
        pass
    c = C(type=1)
    c.extra = [1, 2]
    shallow, deep = copy.copy(c), copy.deepcopy(c)
    assert type(shallow) is C and type(deep) is C
    assert shallow.type == 1 and shallow.extra is c.extra
    assert deep.extra == c.extra and deep.extra is not c.extra and deep == c


def test_equality():
    assert r.M2CameraWotlk() == r.M2CameraWotlk()
    assert r.M2CameraWotlk() != r.M2CameraVanillaToTbc()
    assert r.M2CameraWotlk().__eq__(r.M2CameraVanillaToTbc()) is NotImplemented
    assert r.M2TrackFloatWotlkPlus() != r.M2TrackFloatVanillaToTbc()
    assert root.M2Root() == root.M2Root() and skin.Skin() == skin.Skin()
    assert root.M2RootWotlk() != root.M2RootCataToMop()
    a, b = r.M2TrackFloatWotlkPlus(), r.M2TrackFloatWotlkPlus()
    a.values.append([1.0])
    a.timestamps.append([0])
    assert a != b
    s1, s2 = skin.SkinWotlk(), skin.SkinWotlk()
    s2.profile.bone_count_max = 1
    assert s1 != s2
    assert r.M2CameraWotlk() != 0 and not (r.M2Range() == (0, 0))


def test_wotlk_tracks_store_uneven_arrays():
    t = r.M2TrackC3VectorWotlkPlus(0, 65535, [[1], [2]], [[common.C3Vector()]])
    assert len(t.timestamps) == 2 and len(t.values) == 1


# ---------------------------------------------------------------------------
# Sequences

SEQUENCE_FLAGS = [(0, False, True), (0x40, True, False), (0x20, False, False), (0x10, False, False),
                  (0x100, False, False), (0x80, False, True), (0x200, False, True), (0x60, True, False)]


@pytest.mark.parametrize("cls", [r.M2SequenceVanillaToTbc, r.M2SequenceWotlkToMop, r.M2SequenceWodPlus])
@pytest.mark.parametrize("flags, alias, owns", SEQUENCE_FLAGS)
def test_sequence_flag_tests(cls, flags, alias, owns):
    seq = cls(flags=flags, alias_next=3)
    assert seq.is_alias() is alias and seq.owns_anim_file() is owns


# ---------------------------------------------------------------------------
# Enums

def test_flag_enums():
    import enum
    for e, count in [(root.GlobalFlags, 9), (r.BoneFlags, 11), (r.MaterialFlags, 6), (r.SequenceFlags, 11)]:
        assert issubclass(e, enum.IntEnum) and not issubclass(e, enum.Flag) and len(e) == count
        lines = e.__doc__.split("\n")
        assert lines[1:3] == ["", "Attributes:"] and e.__doc__.endswith("\n")
        assert [line.split(":")[0].strip() for line in lines[3:-1]] == [m.name for m in e]
    assert root.GlobalFlags.UseTextureCombinerCombos == 8 and int(r.SequenceFlags.Alias) == 0x40
    both = r.MaterialFlags.Unlit | r.MaterialFlags.TwoSided
    assert both == 5 and type(both) is int
    assert r.SequenceFlags(0x20) is r.SequenceFlags.DataInM2
    for e, bits in [(r.SequenceFlags, 0x60), (root.GlobalFlags, 0x4), (r.SequenceFlags, 0x400)]:
        with pytest.raises(ValueError):
            e(bits)
    assert [m.name for m in r.BoneFlags] == [
        "IgnoreParentTranslate", "IgnoreParentScale", "IgnoreParentRotation", "SphericalBillboard",
        "CylindricalBillboardLockX", "CylindricalBillboardLockY", "CylindricalBillboardLockZ", "Transformed",
        "KinematicBone", "HelmetAnimScaled", "SequenceId"]
    assert r.MaterialFlags.__doc__ == (
        "M2Material render flags.\n\nAttributes:\n    Unlit: No lighting.\n    Unfogged: No fog.\n"
        "    TwoSided: No backface culling.\n    DepthTest: Depth test enabled.\n    DepthWrite: Depth write enabled.\n"
        "    NoCustomAlpha: MoP+: force fully opaque/transparent for custom elements.\n")


# ---------------------------------------------------------------------------
# Modules and classes

def test_module_tree():
    import importlib
    for name in ("ostrel.formats.m2.root.record", "ostrel.formats.m2.root", "ostrel.formats.m2.skin"):
        assert importlib.import_module(name) is eval(name)
    import ostrel.formats.m2.root.record as rec
    assert rec is ostrel.formats.m2.root.record
    assert type(rec) is type(ostrel)
    assert ostrel.formats.m2.__doc__.endswith("(root, root.record, chunked,\nchunked.record, skin, bone).")
    assert root.__doc__ == "The MD20 model body (M2Root) with its per-version classes."
    assert r.__doc__.startswith("M2 body record structs (sequences, bones, tracks")
    assert [n for n in vars(r) if not n.startswith("_")][:6] == ["M2Range", "M2Bounds", "M2Loop", "M2CompQuat",
                                                                 "M2Box", "BoneFlags"]
    assert len(bound_classes(r)) == 66 and len(bound_classes(skin)) == 10


def test_class_bases_and_modules():
    assert root.M2RootLegionPlus.__mro__[1] is root.M2Root and issubclass(root.M2RootVanilla, root.M2Root)
    assert skin.SkinCataPlus.__bases__ == (skin.Skin,)
    assert not issubclass(root.M2Root, skin.Skin)
    plain = root.M2Root.__bases__
    for cls in bound_classes(r) + [skin.M2Batch, skin.M2SkinProfileVanilla, skin.Skin]:
        assert cls.__bases__ == plain
    assert r.M2CameraWotlk.__module__ == "ostrel.formats.m2.root.record"
    assert r.M2CameraWotlk.__qualname__ == "M2CameraWotlk"
    assert skin.M2Batch.__module__ == "ostrel.formats.m2.skin"
    assert root.M2RootCataToMop.__module__ == "ostrel.formats.m2.root"
    assert inspect.isclass(root.GlobalFlags) and root.GlobalFlags.__module__ == "ostrel.formats.m2.root"
