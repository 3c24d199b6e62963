"""The whole-model, chunked-shell, chunk-record, skeleton and .bone classes of
formats.m2: members by era, access modes, defaults, byte round trips from
hand-built files, replacing reads, validation."""

import copy
import struct

import pytest

import m2_bytes as mb
import ostrel
from ostrel.formats import m2
from ostrel.formats.m2 import bone, chunked, root, skin
from ostrel.formats.m2.chunked import record as cr
from ostrel.formats.m2.root import record as r

MODELS = [m2.M2Vanilla, m2.M2Tbc, m2.M2Wotlk, m2.M2CataToMop, m2.M2Wod, m2.M2Legion, m2.M2Bfa, m2.M2Shadowlands,
          m2.M2Dragonflight, m2.M2TheWarWithin]
LEGION_PLUS = MODELS[5:]
SHELLS = [chunked.M2ChunkedFileLegion, chunked.M2ChunkedFileBfa, chunked.M2ChunkedFileShadowlands,
          chunked.M2ChunkedFileDragonflight, chunked.M2ChunkedFileTheWarWithin]
PAYLOADS = [cr.Exp2Data, cr.PabcData, cr.PsbcData, cr.Pgd1Data]
SKELETON_PARTS = [m2.SkelHeaderLegionPlus, m2.SkelSequencesLegionPlus, m2.SkelBonesLegionPlus,
                  m2.SkelAttachmentsLegionPlus]


def props(cls):
    return [n for n, v in vars(cls).items() if isinstance(v, property)]


def fixed(values):
    return [ostrel.formats.common.fixed16(v) for v in values]


def read_only(cls, name):
    return vars(cls)[name].fset is None


# ---------------------------------------------------------------------------
# Model era classes

MODEL_MEMBERS = [
    (m2.M2Vanilla, [], root.M2RootVanilla, 256),
    (m2.M2Tbc, [], root.M2RootTbc, 263),
    (m2.M2Wotlk, ["skins"], root.M2RootWotlk, 264),
    (m2.M2CataToMop, ["skins"], root.M2RootCataToMop, 272),
    (m2.M2Wod, ["skins"], root.M2RootWod, 272),
] + [(cls, ["skins", "chunks", "lod_skins", "phys", "skel", "bone_files"], root.M2RootLegionPlus, 274)
     for cls in LEGION_PLUS]


@pytest.mark.parametrize("cls, satellites, body, version", MODEL_MEMBERS, ids=lambda v: getattr(v, "__name__", ""))
def test_model_members_by_era(cls, satellites, body, version):
    assert props(cls) == satellites + ["root"]
    model = cls()
    assert type(model.root) is body and model.root.format_version == version
    assert model.root.write()[:4] == b"MD20"
    for name in ("skins", "lod_skins", "bone_files"):
        if name in satellites:
            assert read_only(cls, name) and len(getattr(model, name)) == 0
    for name in ("chunks", "phys", "skel", "root"):
        if name in satellites + ["root"]:
            assert not read_only(cls, name)
    if "skins" not in satellites:
        with pytest.raises(AttributeError):
            model.skins


def test_model_member_types():
    assert type(m2.M2Wotlk().skins) is ostrel.VectorSkinWotlk
    assert type(m2.M2CataToMop().skins) is ostrel.VectorSkinCata
    assert type(m2.M2Bfa().chunks) is chunked.M2ChunkedFileBfa
    assert type(m2.M2TheWarWithin().lod_skins) is ostrel.VectorSkinCata
    assert type(m2.M2Legion().bone_files) is ostrel.VectorBoneFile
    assert type(m2.M2Legion().phys) is ostrel.formats.ChunkBlob
    model = m2.M2Legion()
    assert type(model.skel) is m2.SkeletonLegionPlus and model.skel.header_block.flags == 256


def test_model_members_edit_in_place_and_assignments_copy():
    model = m2.M2Wotlk()
    with pytest.raises(AttributeError):
        model.skins = ostrel.VectorSkinWotlk()
    model.skins.append(skin.SkinWotlk())
    assert len(model.skins) == 1 and model != m2.M2Wotlk()
    body = root.M2RootWotlk()
    body.name = "first"
    model.root = body
    body.name = "second"
    assert model.root.name == "first"
    with pytest.raises(TypeError):
        model.root = root.M2RootWod()
    legion = m2.M2Legion()
    for name, value in [("lod_skins", ostrel.VectorSkinCata()), ("bone_files", ostrel.VectorBoneFile())]:
        with pytest.raises(AttributeError):
            setattr(legion, name, value)
    legion.bone_files.append(bone.BoneFile())
    shell = chunked.M2ChunkedFileLegion()
    shell.skin_fdids.append(5)
    legion.chunks = shell
    shell.skin_fdids.append(6)
    assert list(legion.chunks.skin_fdids) == [5]
    with pytest.raises(TypeError):
        legion.chunks = chunked.M2ChunkedFileBfa()


def test_model_validation():
    model = m2.M2Wotlk()
    assert model.validate().ok and model.ensure_valid() is None
    model.root.bones.new().parent_bone = 0
    s = model.skins.new()
    s.profile.indices.extend([0, 1])
    report = model.validate()
    assert [i.path for i in report.issues][:2] == ["root.bones[0]", "skins[0].profile.indices"]
    with pytest.raises(ostrel.InvalidEntityState):
        model.ensure_valid()
    assert m2.M2Wotlk.validate.__doc__.splitlines()[2] == (
        "Check the logical integrity contracts this model must satisfy to LOAD")
    assert m2.M2Wotlk.validate.__doc__.endswith(
        "Returns:\n    every violated contract, each with its member path\n    (\"root...\" / \"skins[i]...\")")


# ---------------------------------------------------------------------------
# Chunked shells

SHELL_PROPS = ["phys_fdid", "skin_fdids", "anim_fdids", "bone_fdids", "texture_ac", "extended_particles",
               "extended_particles2", "parent_sequence_blacklist", "parent_texture_weights",
               "parent_sequence_bounds", "parent_event_data", "skeleton_fdid", "texture_fdids", "lod_data",
               "recursive_particle_model_fdids", "geometry_particle_model_fdids", "waterfall_v1", "waterfall_v2",
               "particle_geoset_data", "waterfall_v3", "inline_phys", "edge_fade", "alpha_attenuation",
               "light_details", "dboc", "afra", "housing_collision", "dpiv"]
SHELL_READ_ONLY = {"phys_fdid", "skin_fdids", "anim_fdids", "bone_fdids", "texture_ac", "extended_particles",
                   "skeleton_fdid", "texture_fdids", "recursive_particle_model_fdids",
                   "geometry_particle_model_fdids"}


@pytest.mark.parametrize("cls", SHELLS, ids=lambda c: c.__name__)
def test_shell_properties(cls):
    assert props(cls) == SHELL_PROPS
    assert {n for n in SHELL_PROPS if read_only(cls, n)} == SHELL_READ_ONLY
    assert cls.__bases__ == (chunked.M2ChunkedFile,)
    shell = cls()
    assert shell.write() == b"MD21" + bytes(4)
    assert shell.validate().ok and shell.ensure_valid() is None
    assert type(shell.extended_particles2) is cr.Exp2Data and type(shell.lod_data) is ostrel.formats.ChunkBlob
    assert type(shell.texture_ac) is ostrel.VectorArrayUnsignedCharx2
    with pytest.raises(AttributeError):
        shell.skin_fdids = [1]


def model_stream(extra=()):
    return mb.stream(("MD21", b"MD20 image"), ("SFID", mb.u32s([200, 201])), ("AFID", mb.afid([(1, 0, 300)])),
                     ("XXXX", b"unknown"), ("LDV1", b"lod!"), *extra)


@pytest.mark.parametrize("cls", SHELLS, ids=lambda c: c.__name__)
def test_shell_rewrites_byte_for_byte(cls):
    data = model_stream([("PABC", mb.pabc()), ("EXP2", mb.exp2())]) + b"\x01\x02"
    shell = cls()
    shell.read(data)
    assert shell.write() == data
    assert list(shell.skin_fdids) == [200, 201] and shell.anim_fdids[0].file_id == 300
    assert list(shell.parent_sequence_blacklist.replacement_parent_sequence_lookups) == [3, 4, 5]
    # A second read replaces the first: no chunk comes out twice.
    shell.read(data)
    assert shell.write() == data
    twin = cls()
    twin.read(data)
    assert twin == shell and copy.deepcopy(shell) == shell


def test_lod_data_is_modelled_from_bfa():
    data = model_stream()
    legion, bfa = chunked.M2ChunkedFileLegion(), chunked.M2ChunkedFileBfa()
    legion.read(data)
    bfa.read(data)
    assert legion.lod_data.empty and bfa.lod_data.size == 4
    legion.lod_data = bfa.lod_data
    assert legion.write() == data
    fresh = chunked.M2ChunkedFileLegion()
    fresh.lod_data = bfa.lod_data
    assert fresh.write() == b"MD21" + bytes(4)


def test_shell_edits_land_at_the_recorded_place():
    shell = chunked.M2ChunkedFileLegion()
    shell.read(model_stream())
    shell.skin_fdids.append(202)
    out = shell.write()
    at = out.index(b"SFID")
    assert out[at:at + 20] == b"SFID" + struct.pack("<I", 12) + mb.u32s([200, 201, 202])
    assert out.index(b"AFID") > at


def test_shell_equality_includes_the_journal():
    data = mb.stream(("MD21", b""), ("SFID", mb.u32s([7])))
    read = chunked.M2ChunkedFileLegion()
    read.read(data)
    built = chunked.M2ChunkedFileLegion()
    built.skin_fdids.append(7)
    assert built.write() == data and built != read
    assert chunked.M2ChunkedFileLegion() != chunked.M2ChunkedFileBfa()


SHELL_READ_ERRORS = [
    (b"MD21" + struct.pack("<I", 16), ostrel.ChunkTruncated, "size 16 overruns the buffer"),
    (mb.stream(("SFID", mb.u32s([1]))), ostrel.ChunkMissing, "required chunk MD21 is absent"),
    (mb.stream(("MD21", b""), ("SFID", b"abc")), ostrel.ChunkSizeMismatch,
     "size 3 is not a multiple of the 4-byte element"),
    (mb.stream(("MD21", b""), ("PABC", b"\x01\0\0\0")), ostrel.OffsetOutOfBounds,
     "offset member 'replacement_parent_sequence_lookups': M2Array slot overruns the image"),
]


@pytest.mark.parametrize("data, error, text", SHELL_READ_ERRORS)
def test_failed_shell_read_leaves_the_shell(data, error, text):
    shell = chunked.M2ChunkedFileBfa()
    shell.read(model_stream())
    before = copy.deepcopy(shell)
    with pytest.raises(error, match=text):
        shell.read(data)
    assert shell == before and shell.write() == model_stream()


def test_shell_validation():
    shell = chunked.M2ChunkedFileShadowlands()
    e = shell.extended_particles2.content.new()
    e.alpha_cutoff.values.extend(fixed([1, 2, 3]))
    e.alpha_cutoff.times.extend(fixed([0, 1]))
    report = shell.validate()
    assert [(i.path, i.message) for i in report.issues] == [
        ("extended_particles2.content[0].alpha_cutoff.values", "count 3 != times count 2")]
    with pytest.raises(ostrel.InvalidEntityState):
        shell.ensure_valid()
    e.alpha_cutoff.values.clear()
    assert shell.validate().ok


def test_shell_docstrings():
    assert chunked.M2ChunkedFileLegion.particle_geoset_data.__doc__.startswith(
        "Particle geoset data (PGD1), one geoset per emitter (")
    assert chunked.M2ChunkedFileLegion.particle_geoset_data.__doc__.endswith(
        " dates it to the 1.13.2.30172 classic build \u2014 the 8.2.0 retail era).")
    assert chunked.M2ChunkedFileLegion.light_details.__doc__.endswith(" documents 12 (see M2LightDetail for the known "
                                                                      "half).")
    assert chunked.M2ChunkedFileLegion.skin_fdids.__doc__ == (
        ".skin FileDataIDs (SFID): num_skin_profiles view entries, then the LOD-band skins.")
    assert chunked.M2ChunkedFile.__doc__.startswith("A chunked .m2 shell (Legion+), abstract over the client version.")
    assert chunked.M2ChunkedFileBfa.__doc__.startswith(
        "The chunked .m2 shell for one Legion+ client version: the MD21 image\nblob plus the satellite chunks.")
    assert "\n\nArgs:\n    data: the file bytes\n" in chunked.M2ChunkedFileBfa.read.__doc__


# ---------------------------------------------------------------------------
# Chunk records and payloads

RECORD_DEFAULTS = [
    (cr.AnimFileEntry(), {"anim_id": 0, "sub_anim_id": 0, "file_id": 0}),
    (cr.M2ExtendedParticleSimple(), {"z_source": 0.0, "color_mult": 1.0, "alpha_mult": 1.0}),
    (cr.M2ExtendedParticle(z_source=2.0), {"z_source": 2.0, "color_mult": 1.0, "alpha_mult": 1.0}),
    (cr.M2LightDetail(scale_half=0x3C00), {"scale_half": 0x3C00, "unknown1": 0}),
    (cr.AnimFileEntry(1, 2, 3), {"anim_id": 1, "sub_anim_id": 2, "file_id": 3}),
]


@pytest.mark.parametrize("record, values", RECORD_DEFAULTS)
def test_chunk_record_values(record, values):
    for name, value in values.items():
        got = getattr(record, name)
        assert got == value and type(got) is type(value)


def test_extended_particle_ramp_argument():
    assert len(cr.M2ExtendedParticle().alpha_cutoff.times) == 0
    ramp = r.M2PartTrackFixed16()
    ramp.times.append(ostrel.formats.common.fixed16(5))
    e = cr.M2ExtendedParticle(alpha_cutoff=ramp)
    ramp.times.clear()
    assert len(e.alpha_cutoff.times) == 1
    assert cr.M2ExtendedParticle(alpha_cutoff=None) == cr.M2ExtendedParticle()
    assert "alpha_cutoff: M2PartTrackFixed16 = ..." in cr.M2ExtendedParticle.__init__.__doc__


def test_light_detail_halves_are_raw_integers():
    d = cr.M2LightDetail()
    d.diffuse_color_mult_half = 0xFFFF
    assert d.diffuse_color_mult_half == 0xFFFF
    with pytest.raises(TypeError):
        d.scale_half = 1.5


PAYLOAD_IMAGES = [(cr.PabcData, mb.pabc()), (cr.Pgd1Data, mb.pgd1()), (cr.PsbcData, mb.psbc()),
                  (cr.Exp2Data, mb.exp2())]


@pytest.mark.parametrize("cls, data", PAYLOAD_IMAGES, ids=lambda v: getattr(v, "__name__", ""))
def test_payload_round_trips(cls, data):
    assert cls().write() == bytes(8)
    x = cls()
    x.read(bytes(8))
    assert x == cls()
    x.read(data)
    assert x.write() == data and x != cls()
    assert "\n\nArgs:\n    data: the file (or containing-chunk payload) bytes" in cls.read.__doc__


def test_payload_contents():
    e = cr.Exp2Data()
    e.read(mb.exp2())
    first = e.content[0]
    assert (first.z_source, first.alpha_mult) == (0.5, 0.75)
    assert [t.value for t in first.alpha_cutoff.times] == [0, 0x7FFF]
    assert [v.value for v in first.alpha_cutoff.values] == [100, 200]
    assert len(e.content[1].alpha_cutoff.values) == 0
    b = cr.PsbcData()
    b.read(mb.psbc())
    assert [x.radius for x in b.parent_sequence_bounds] == [2.0, 0.0]
    with pytest.raises(AttributeError):
        e.content = ostrel.VectorM2ExtendedParticle()


def test_payload_validation():
    e = cr.Exp2Data()
    ramp = e.content.new().alpha_cutoff
    ramp.values.extend(fixed([1, 2]))
    assert [(i.path, i.message) for i in e.validate().issues] == [
        ("content[0].alpha_cutoff.values", "count 2 != times count 0")]
    with pytest.raises(ostrel.InvalidEntityState):
        e.ensure_valid()
    ramp.values.clear()
    ramp.times.extend(fixed([1]))
    assert e.validate().ok
    for cls in PAYLOADS[1:]:
        x = cls()
        getattr(x, props(cls)[0]).extend([1, 2] if cls is not cr.PsbcData else [r.M2Bounds()])
        assert x.validate().ok and x.ensure_valid() is None


# ---------------------------------------------------------------------------
# Skeletons

def skb1_inline():
    """One bone whose translation holds one sequence of two keys, in the payload itself."""
    img = mb.Image(16)
    b = img.zeros(88)
    img.put(b, "i", -1).put(b + 8, "h", -1).put(b + 16, "2H", 1, 0xFFFF)
    img.slot(b + 20, 1, img.table([(2, img.add(struct.pack("<2I", 0, 100)))]))
    img.slot(b + 28, 1, img.table([(2, img.add(struct.pack("<6f", 1, 2, 3, 4, 5, 6)))]))
    img.slot(0, 1, b)
    img.array(8, "h", [0])
    return img.bytes()


def ska1_inline():
    img = mb.Image(16)
    a = img.zeros(40)
    img.put(a, "I", 11).put(a + 4, "H", 0)
    img.array(8, "H", [0])
    return img.slot(0, 1, a).bytes()


# The bone image keeps each track's tables before their arrays, which the
# writer lays out in another order: it re-reads equal instead.
SKELETON_PART_IMAGES = [
    (m2.SkelHeaderLegionPlus, mb.skl1(), True),
    (m2.SkelSequencesLegionPlus, mb.sks1(), True),
    (m2.SkelBonesLegionPlus, skb1_inline(), False),
    (m2.SkelAttachmentsLegionPlus, ska1_inline(), True),
]


@pytest.mark.parametrize("cls, data, canonical", SKELETON_PART_IMAGES, ids=lambda v: getattr(v, "__name__", ""))
def test_skeleton_part_round_trips(cls, data, canonical):
    x = cls()
    x.read(data)
    assert (x.write() == data) is canonical
    again = cls()
    again.read(x.write())
    assert again == x and again.write() == x.write()


def test_skeleton_part_goldens():
    assert m2.SkelHeaderLegionPlus().write() == struct.pack("<4I", 0x100, 1, 16, 0) + b"\0"
    header = m2.SkelHeaderLegionPlus()
    header.read(m2.SkelHeaderLegionPlus().write())
    assert header == m2.SkelHeaderLegionPlus()
    assert m2.SkelSequencesLegionPlus().write() == bytes(32)
    assert m2.SkelBonesLegionPlus().write() == bytes(16) == m2.SkelAttachmentsLegionPlus().write()
    seqs = m2.SkelSequencesLegionPlus()
    seqs.padding = [1, 2, 3, 4, 5, 6, 7, 8]
    assert seqs.write()[24:32] == bytes(range(1, 9))
    header.read(mb.skl1())
    assert (header.flags, header.name, list(header.padding)) == (0x100, "skeleton", [1, 0, 0, 9])
    bones = m2.SkelBonesLegionPlus()
    bones.read(skb1_inline())
    assert [list(t) for t in bones.bones[0].translation.timestamps] == [[0, 100]]


def test_skeleton_part_access():
    assert props(m2.SkelSequencesLegionPlus) == ["global_loops", "sequences", "sequence_lookups", "padding"]
    assert [read_only(m2.SkelSequencesLegionPlus, n) for n in props(m2.SkelSequencesLegionPlus)] == [
        True, True, True, False]
    assert type(m2.SkelSequencesLegionPlus().sequences) is ostrel.VectorM2SequenceWod
    assert type(m2.SkelBonesLegionPlus().bones) is ostrel.VectorM2CompBoneWotlk
    assert type(m2.SkelAttachmentsLegionPlus().attachments) is ostrel.VectorM2AttachmentWotlk
    with pytest.raises(TypeError):
        m2.SkelHeaderLegionPlus(flags=1)
    with pytest.raises(TypeError):
        m2.SkelHeaderLegionPlus().flags = -1


def test_skel_parent_data():
    p = m2.SkelParentData(parent_skel_file_id=5)
    assert (list(p.padding0), p.parent_skel_file_id, list(p.padding1)) == ([0] * 8, 5, [0] * 4)
    assert m2.SkelParentData() == m2.SkelParentData(None, 0, None)
    with pytest.raises(ValueError, match="expected a sequence of the array's fixed length"):
        m2.SkelParentData(padding1=[1, 2, 3])
    assert m2.SkelParentData.__init__.__doc__.splitlines()[1] == (
        "__init__(self, padding0: ArrayUnsignedCharx8 = ..., parent_skel_file_id: int = 0, "
        "padding1: ArrayUnsignedCharx4 = ...) -> None")


SKELETON_PROPS = [("header_block", False), ("sequence_block", False), ("parent_link", True), ("anim_fdids", True),
                  ("bone_fdids", True), ("bone_block", False), ("attachment_block", False),
                  ("parent_anim_fdids", True), ("parent_bone_fdids", True)]


def test_skeleton_members():
    cls = m2.SkeletonLegionPlus
    assert [(n, read_only(cls, n)) for n in props(cls)] == SKELETON_PROPS
    assert cls.__bases__ == (m2.Skeleton,)
    skel = cls()
    assert skel.header_block.flags == 256 and skel.header_block.name == ""
    assert len(skel.effective_anim_fdids()) == 0 and len(skel.effective_bone_fdids()) == 0
    with pytest.raises(AttributeError):
        skel.bone_block.bones = ostrel.VectorM2CompBoneWotlk()
    skel.bone_block.bones.append(r.M2CompBoneWotlkPlus())
    assert len(skel.bone_block.bones) == 1
    skel.bone_block = m2.SkelBonesLegionPlus()
    assert len(skel.bone_block.bones) == 0


def test_effective_lists_are_copies():
    skel = m2.SkeletonLegionPlus()
    skel.read(mb.skel_file(afid_entries=[(1, 0, 300)], bfid=[9]))
    assert [e.file_id for e in skel.effective_anim_fdids()] == [300]
    assert list(skel.effective_bone_fdids()) == [9]
    copied = skel.effective_anim_fdids()
    copied.append(cr.AnimFileEntry(2, 0, 301))
    copied[0].file_id = 1
    assert [e.file_id for e in skel.anim_fdids] == [300]
    assert type(copied) is ostrel.VectorAnimFileEntry
    assert type(skel.effective_bone_fdids()) is ostrel.VectorUnsignedInt


def test_skeleton_rewrites_byte_for_byte():
    data = mb.skel_file(parent=700, afid_entries=[(1, 0, 300)], bfid=[400]) + mb.chunk("ZZZZ", b"kept")
    skel = m2.SkeletonLegionPlus()
    skel.read(data)
    assert skel.write() == data
    assert skel.header_block.name == "skeleton" and skel.parent_link[0].parent_skel_file_id == 700
    assert list(skel.parent_link[0].padding0) == list(range(1, 9))
    assert len(skel.sequence_block.sequences) == 3 and list(skel.sequence_block.sequence_lookups) == [0, 1, 2]
    skel.read(data)
    assert skel.write() == data
    assert len(skel.parent_anim_fdids) == 0


def test_skeleton_validation():
    skel = m2.SkeletonLegionPlus()
    assert skel.validate().ok
    bone_ = skel.bone_block.bones.new()
    bone_.translation.values.append([ostrel.formats.common.C3Vector()])
    att = skel.attachment_block.attachments.new()
    att.animate_attached.timestamps.append([1, 2])
    att.animate_attached.values.append([1])
    issues = [(i.severity, i.path) for i in skel.validate().issues]
    error, warning = ostrel.formats.ValidationSeverity.error, ostrel.formats.ValidationSeverity.warning
    # A new skeleton's blocks: write() stores the SKB1 and SKA1 images as read, and there are none.
    assert issues == [(error, "bone_block.bones[0].translation.values"),
                      (error, "attachment_block.attachments[0].animate_attached.values[0]"),
                      (warning, "bone_block"), (warning, "attachment_block")]
    with pytest.raises(ostrel.InvalidEntityState):
        skel.ensure_valid()
    assert [i.path for i in skel.bone_block.validate().issues] == ["bones[0].translation.values"]


# ---------------------------------------------------------------------------
# .bone files

def test_bone_file():
    assert bone.BoneFile().write() == b"\x01\0\0\0"
    f = bone.BoneFile()
    assert f.prelude.version == 1 and len(f.bone_ids) == 0 and len(f.bone_offset_matrices) == 0
    data = mb.bone_file(1, [3, 4], 2) + mb.chunk("ZZZZ", b"x")
    f.read(data)
    assert f.write() == data and list(f.bone_ids) == [3, 4] and len(f.bone_offset_matrices) == 2
    f.read(data)
    assert f.write() == data
    f.bone_ids.append(9)
    assert f.validate().ok and f.ensure_valid() is None
    with pytest.raises(AttributeError):
        f.bone_ids = [1]
    p = bone.BoneFilePrelude(7)
    f.prelude = p
    p.version = 8
    assert f.prelude.version == 7 and f.write()[:4] == b"\x07\0\0\0"


def test_bone_file_prelude():
    assert bone.BoneFilePrelude().version == 1 and bone.BoneFilePrelude(7).version == 7
    assert bone.BoneFilePrelude(version=2) == bone.BoneFilePrelude(2)
    with pytest.raises(TypeError):
        bone.BoneFilePrelude(-1)
    assert bone.BoneFilePrelude.__init__.__doc__.splitlines()[1] == "__init__(self, version: int = 1) -> None"


# ---------------------------------------------------------------------------
# Failed reads leave every entity as it was

FAILED_READS = [
    (bone.BoneFile, mb.bone_file(1, [5], 1), b"\x01\0\0", ostrel.ChunkTruncated),
    (bone.BoneFile, mb.bone_file(1, [5], 1), b"\x01\0\0\0BIDA\x08\0\0\0\x01\0", ostrel.ChunkTruncated),
    (m2.SkeletonLegionPlus, mb.skel_file(), mb.stream(("SKS1", mb.sks1())), ostrel.ChunkMissing),
    (m2.SkeletonLegionPlus, mb.skel_file(), mb.stream(("SKL1", bytes(3))), ostrel.OffsetOutOfBounds),
    (m2.SkelHeaderLegionPlus, mb.skl1(), mb.Image(16).slot(4, 40, 16).bytes(), ostrel.OffsetOutOfBounds),
    (m2.SkelSequencesLegionPlus, mb.sks1(), mb.sks1()[:40], ostrel.OffsetOutOfBounds),
    (m2.SkelBonesLegionPlus, skb1_inline(), skb1_inline()[:-4], ostrel.OffsetOutOfBounds),
    (m2.SkelBonesLegionPlus, skb1_inline(), mb.skb1()[0], ostrel.OffsetOutOfBounds),
    (m2.SkelAttachmentsLegionPlus, ska1_inline(), bytes(8), ostrel.OffsetOutOfBounds),
    (cr.Exp2Data, mb.exp2(), mb.Image(8).slot(0, 1, 8).bytes(), ostrel.OffsetOutOfBounds),
    (cr.PabcData, mb.pabc(), b"\x01\0\0\0", ostrel.OffsetOutOfBounds),
    (cr.PsbcData, mb.psbc(), mb.psbc()[:-8], ostrel.OffsetOutOfBounds),
    (cr.Pgd1Data, mb.pgd1(), b"", ostrel.OffsetOutOfBounds),
]


@pytest.mark.parametrize("cls, good, bad, error", FAILED_READS, ids=lambda v: getattr(v, "__name__", ""))
def test_failed_read_leaves_the_entity_as_it_was(cls, good, bad, error):
    x = cls()
    x.read(good)
    before = copy.deepcopy(x)
    with pytest.raises(error):
        x.read(bad)
    assert x == before and x.write() == before.write()


def test_reads_refuse_while_views_pin_the_entity():
    f = bone.BoneFile()
    f.read(mb.bone_file(1, [5], 1))
    matrix = f.bone_offset_matrices[0]
    with pytest.raises(BufferError):
        f.read(mb.bone_file(1, [6], 1))
    del matrix
    f.read(mb.bone_file(1, [6], 1))
    assert list(f.bone_ids) == [6]


# ---------------------------------------------------------------------------
# Copies of every class

ALL_CLASSES = [c for m in (m2, bone, chunked, cr) for c in vars(m).values()
               if isinstance(c, type) and c.__module__ == m.__name__]


@pytest.mark.parametrize("cls", ALL_CLASSES, ids=lambda c: c.__name__)
def test_copies_are_equal_and_independent(cls):
    x = cls()
    assert copy.copy(x) == x and copy.deepcopy(x) == x and type(copy.deepcopy(x)) is cls
    assert copy.copy(x) is not x


def test_deep_copy_of_a_model_shares_nothing():
    model = m2.M2Legion()
    model.skel.anim_fdids.append(cr.AnimFileEntry(1, 0, 5))
    model.bone_files.new().bone_ids.append(3)
    twin = copy.deepcopy(model)
    twin.skel.anim_fdids[0].file_id = 6
    twin.bone_files[0].bone_ids.append(4)
    assert model.skel.anim_fdids[0].file_id == 5 and list(model.bone_files[0].bone_ids) == [3]
