"""The offset-image entities of formats.m2: the six body classes and the two
.skin classes, read from and written to bytes, validated, replaced on read."""

import copy
import io
import struct

import pytest

import ostrel
from ostrel.formats import common
from ostrel.formats.m2 import root, skin
from ostrel.formats.m2.root import record as r

BODIES = [root.M2RootVanilla, root.M2RootTbc, root.M2RootWotlk, root.M2RootCataToMop, root.M2RootWod,
          root.M2RootLegionPlus]
SKINS = [skin.SkinWotlk, skin.SkinCataPlus]
PRE_WOTLK = {root.M2RootVanilla, root.M2RootTbc}


def v3(x, y, z):
    return common.C3Vector(x, y, z)


def fill_track(track, values, pre_wotlk):
    """One sequence of keys at 0, 100, ...; a per-sequence pair from 3.3.5 on."""
    stamps = [100 * i for i in range(len(values))]
    if pre_wotlk:
        track.interpolation_ranges.append(r.M2Range(0, len(values) - 1))
        track.timestamps.extend(stamps)
        track.values.extend(values)
    else:
        track.timestamps.append(stamps)
        track.values.append(values)



def populated(cls):
    """A body of every kind of member, built through the API."""
    body = cls()
    old = cls in PRE_WOTLK
    body.name = "Creature\\Bear.m2"
    body.global_flags = 0x8 if cls is not root.M2RootVanilla else 0
    body.global_loops.append(r.M2Loop(1000))
    seq = body.sequences.new()
    seq.id, seq.movespeed, seq.flags = 4, 1.5, 0x20
    seq.bounds.radius = 2.0
    body.sequence_lookups.extend([0, -1])
    bone = body.bones.new()
    bone.parent_bone, bone.pivot = -1, v3(1, 2, 3)
    fill_track(bone.translation, [v3(0, 0, 0), v3(1, 0, 0)], old)
    rotation_type = type(bone.rotation.values).__name__
    if "C4Quaternion" in rotation_type:
        fill_track(bone.rotation, [common.C4Quaternion(0, 0, 0, 1)], old)
    else:
        fill_track(bone.rotation, [r.M2CompQuat()], old)
    body.key_bone_lookup.append(0)
    vertex = body.vertices.new()
    vertex.pos, vertex.bone_weights, vertex.normal = v3(1, 1, 1), [255, 0, 0, 0], v3(0, 0, 1)
    color = body.colors.new()
    fill_track(color.alpha, [common.fixed16(0x7FFF)], old)
    body.textures.append(r.M2Texture(0, 3, "Creature\\Bear\\Bear.blp"))
    fill_track(body.texture_weights.new().weight, [common.fixed16(100)], old)
    fill_track(body.texture_transforms.new().scaling, [v3(1, 1, 1)], old)
    body.replacable_texture_lookup.append(-1)
    body.materials.append(r.M2Material(r.MaterialFlags.TwoSided, 2))
    body.bone_lookup_table.append(0)
    body.texture_lookup_table.append(0)
    body.texture_mapping_lookup_table.append(0)
    body.transparency_lookup_table.append(0)
    body.texture_transforms_lookup_table.append(-1)
    body.bounding_box = common.CAaBox(v3(-1, -1, -1), v3(1, 1, 1))
    body.bounding_sphere_radius = 1.75
    body.collision_triangles.extend([0, 0, 0])
    body.collision_vertices.append(v3(0, 0, 0))
    body.collision_normals.append(v3(0, 0, 1))
    attachment = body.attachments.new()
    attachment.id = 11
    fill_track(attachment.animate_attached, [1], old)
    body.attachment_lookup_table.append(0)
    event = body.events.new()
    event.identifier = int.from_bytes(b"$DTH", "little")
    if old:
        event.enabled.interpolation_ranges.append(r.M2Range(0, 0))
        event.enabled.timestamps.append(250)
    else:
        event.enabled.timestamps.append([250])
    light = body.lights.new()
    fill_track(light.ambient_intensity, [1.0], old)
    camera = body.cameras.new()
    camera.far_clip = 100.0
    key = r.M2SplineKeyC3Vector(v3(1, 2, 3), v3(0, 0, 0), v3(0, 0, 0))
    fill_track(camera.positions, [key], old)
    body.camera_lookup_table.append(0)
    ribbon = body.ribbon_emitters.new()
    ribbon.texture_indices.append(0)
    fill_track(ribbon.height_above, [0.5], old)
    particle = body.particle_emitters.new()
    particle.geometry_model_filename = "spark.m2"
    fill_track(particle.emission_rate, [10.0], old)
    particle.spline_points.append(v3(0, 0, 1))
    if old:
        body.playable_animation_lookup.append(r.M2SequenceFallback(0, 3))
        profile = body.skin_profiles.new()
        profile.vertices.extend([0, 0, 0])
        profile.indices.extend([0, 1, 2])
        profile.submeshes.new().index_count = 3
        body.texture_flipbooks.new()
    if hasattr(body, "texture_combiner_combos"):
        body.texture_combiner_combos.extend([1, 2])
    return body


@pytest.mark.parametrize("cls", BODIES, ids=lambda c: c.__name__)
def test_body_round_trips(cls):
    body = populated(cls)
    data = body.write()
    again = cls()
    again.read(data)
    assert again == body
    assert again.write() == data
    # Fixed point from a new instance too.
    fresh = cls()
    fresh.read(cls().write())
    assert fresh == cls()


@pytest.mark.parametrize("cls", SKINS, ids=lambda c: c.__name__)
def test_skin_round_trips(cls):
    s = cls()
    p = s.profile
    p.vertices.extend([0, 1, 2])
    p.indices.extend([0, 1, 2])
    p.bones.extend([[0, 0, 0, 0]] * 3)
    p.submeshes.new().index_count = 3
    p.batches.append(skin.M2Batch(color_index=65535))
    p.bone_count_max = 21
    if cls is skin.SkinCataPlus:
        p.shadow_batches.append(skin.M2ShadowBatch(flags2=1))
    data = s.write()
    back = cls()
    back.read(data)
    assert back == s and back.write() == data


def slot(count, offset):
    return struct.pack("<2I", count, offset)


def test_skin_byte_goldens():
    assert skin.SkinWotlk().write() == b"SKIN" + bytes(44)
    assert skin.SkinCataPlus().write() == b"SKIN" + bytes(52)
    # Three vertices, one triangle, one submesh and one batch: each payload
    # at the next 16-byte boundary after the 48-byte header.
    section = struct.pack("<10H3f3ff", 0, 0, 0, 3, 0, 3, 1, 0, 1, 0, 1, 2, 3, 0, 0, 0, 0.5)
    batch = struct.pack("<BbH10H", 0x10, 0, 0, 0, 0, 0xFFFF, 0, 0, 1, 0, 0, 0, 0)
    image = (b"SKIN" + slot(3, 48) + slot(3, 64) + slot(3, 80) + slot(1, 96) + slot(1, 144)
             + struct.pack("<I", 53))
    image += struct.pack("<3H", 0, 1, 2) + bytes(10) + struct.pack("<3H", 2, 1, 0) + bytes(10)
    image += bytes([1, 0, 0, 0] * 3) + bytes(4) + section + batch
    s = skin.SkinWotlk()
    s.read(image)
    p = s.profile
    assert (list(p.vertices), list(p.indices), p.bone_count_max) == ([0, 1, 2], [2, 1, 0], 53)
    assert [list(b) for b in p.bones] == [[1, 0, 0, 0]] * 3
    sub = p.submeshes[0]
    assert (sub.vertex_count, sub.index_count, sub.bone_count, sub.center_position.x, sub.sort_radius) == \
        (3, 3, 1, 1.0, 0.5)
    assert (p.batches[0].flags, p.batches[0].color_index, p.batches[0].texture_count) == (0x10, 65535, 1)
    assert s.write() == image


SKIN_READS = [
    (bytes(48), "ok"),
    (b"SK", "offset member 'magic': 4-byte value at image offset 0x0 overruns the image"),
    (b"SKIN" + bytes(3), "offset member 'vertices': M2Array slot overruns the image"),
    (b"SKIN" + slot(2, 48) + bytes(36), "offset member 'vertices': array [2 x 2 at 0x30] overruns the 48-byte "
                                        "buffer"),
    (b"", "offset member 'magic'"),
]


@pytest.mark.parametrize("data, outcome", SKIN_READS)
def test_skin_reads(data, outcome):
    s = skin.SkinWotlk()
    s.profile.bone_count_max = 9
    before = copy.deepcopy(s)
    if outcome == "ok":
        s.read(data)
        assert s.write() == bytes(48)  # the magic is stored as read, not checked
        return
    with pytest.raises(ostrel.OffsetOutOfBounds, match=outcome.replace("[", r"\[").replace("]", r"\]")) as e:
        s.read(data)
    assert e.value.code == "OffsetOutOfBounds"
    assert s == before


@pytest.mark.parametrize("cls", BODIES, ids=lambda c: c.__name__)
def test_failed_body_read_leaves_the_body_as_it_was(cls):
    body = populated(cls)
    data = body.write()
    target = cls()
    target.name = "kept"
    target.global_loops.append(r.M2Loop(7))
    before = copy.deepcopy(target)
    with pytest.raises(ostrel.OffsetOutOfBounds):
        target.read(data[: len(data) - 8])
    assert target == before
    with pytest.raises(ostrel.OffsetOutOfBounds):
        target.read(b"")
    assert target == before


def test_successful_read_replaces_everything():
    body = root.M2RootTbc()
    body.global_flags = 0x8
    body.texture_combiner_combos.extend([1, 2])
    body.read(root.M2RootTbc().write())
    assert len(body.texture_combiner_combos) == 0 and body.global_flags == 0
    s = skin.SkinWotlk()
    s.profile.shadow_batches.append(skin.M2ShadowBatch())
    s.read(skin.SkinWotlk().write())
    assert s == skin.SkinWotlk()


def test_members_the_layout_does_not_store():
    # The combos without their flag, shadow batches before 4.3.4 and the
    # ribbon tail before 3.3.5 live only in memory.
    body = root.M2RootTbc()
    body.texture_combiner_combos.extend([1, 2])
    back = root.M2RootTbc()
    back.read(body.write())
    assert len(back.texture_combiner_combos) == 0
    s = skin.SkinWotlk()
    s.profile.shadow_batches.append(skin.M2ShadowBatch())
    back = skin.SkinWotlk()
    back.read(s.write())
    assert len(back.profile.shadow_batches) == 0
    for cls, kept in [(root.M2RootVanilla, 0), (root.M2RootTbc, 0), (root.M2RootWotlk, 5),
                      (root.M2RootLegionPlus, 5)]:
        body = cls()
        body.ribbon_emitters.new().priority_plane = 5
        back = cls()
        back.read(body.write())
        assert back.ribbon_emitters[0].priority_plane == kept


@pytest.mark.parametrize("cls", BODIES[1:], ids=lambda c: c.__name__)
def test_combos_slot_trails_the_header_under_its_flag(cls):
    header = 324 if cls in PRE_WOTLK else 304
    body = cls()
    body.texture_combiner_combos.extend([7, 8])
    body.global_flags = 0x8
    data = body.write()
    count, offset = struct.unpack_from("<2I", data, header)
    assert (count, data[offset:offset + 4]) == (2, struct.pack("<2H", 7, 8))
    assert struct.unpack_from("<I", data, 12)[0] >= header + 8  # the name follows the longer header


def test_byte_input_kinds():
    data = populated(root.M2RootWotlk).write()
    for source in (data, bytearray(data), memoryview(data), io.BytesIO(data)):
        body = root.M2RootWotlk()
        body.read(source)
        assert body.name == "Creature\\Bear.m2"
    with pytest.raises(TypeError):
        root.M2RootWotlk().read(12)
    with pytest.raises(TypeError):
        root.M2RootWotlk().read(data=None)


def test_validation():
    body = root.M2RootWotlk()
    assert body.validate().ok
    body.bones.new().parent_bone = 0
    report = body.validate()
    assert not report.ok and report.issues[0].path == "bones[0]"
    assert report.issues[0].message == "parent_bone 0 does not precede the child"
    with pytest.raises(ostrel.InvalidEntityState, match="entity fails validation with 1 error"):
        body.ensure_valid()
    s = skin.SkinCataPlus()
    s.profile.indices.extend([0, 1])
    report = s.validate()
    assert [(i.path, i.message) for i in report.issues][0] == ("profile.indices", "count 2 is not a multiple of 3")
    with pytest.raises(ostrel.InvalidEntityState):
        s.ensure_valid()
    assert skin.SkinCataPlus().ensure_valid() is None


def test_method_docstrings():
    assert root.M2RootWod.write.__doc__ == (
        "write(self) -> bytes\n\nSerialize this entity in ostrel's canonical layout (an offset format has no "
        "byte-perfect round-trip guarantee; a written entity re-reads equal instead).\n\nReturns:\n    the file bytes")
    assert root.M2RootWod.ensure_valid.__doc__ == (
        "ensure_valid(self) -> None\n\nValidate and raise on the first error instead of returning a report \u2014 the "
        "assert-style face of validate().\n\nReturns:\n    nothing; raises when validate() finds any error")
    assert skin.SkinCataPlus.validate.__doc__.startswith(
        "validate(self) -> ostrel.formats.ValidationReport\n\nCheck the logical integrity contracts this file must "
        "satisfy to LOAD in\nthe client \u2014 companion-array counts, lookup ranges \u2014 which write()\n")
    assert "\n\nArgs:\n    data: the file (or containing-chunk payload) bytes" in root.M2RootVanilla.read.__doc__


def test_body_views():
    assert type(root.M2RootWotlk().sequences) is ostrel.VectorM2SequenceWotlk
    assert type(root.M2RootWod().sequences) is ostrel.VectorM2SequenceWod
    assert type(root.M2RootWotlk().cameras) is ostrel.VectorM2CameraWotlk
    assert type(root.M2RootCataToMop().cameras) is ostrel.VectorM2CameraCata
    assert type(root.M2RootTbc().skin_profiles[:]) is ostrel.VectorM2SkinProfileTbc
    assert type(root.M2RootVanilla().particle_emitters.new()) is r.M2ParticleVanilla
    assert type(root.M2RootTbc().bones.new().rotation) is r.M2TrackCompQuatVanillaToTbc
    assert type(root.M2RootVanilla().skin_profiles.new()) is skin.M2SkinProfileVanilla
