"""The family face of formats.m2: the module tree, for_version and the Any
unions, dispatch of validate/read/write/convert by era class, and models and
skeletons through a client filesystem (a 3.3.5 MPQ client made with StormLib,
with a project directory)."""

import copy
import importlib
import os
import typing

import pytest

import m2_bytes as mb
import ostrel
from conftest import mpq_client
from ostrel import Expansion as E
from ostrel.formats import m2
from ostrel.formats.m2 import bone, chunked, root, skin

M2_ERAS = [m2.M2Vanilla, m2.M2Tbc, m2.M2Wotlk, m2.M2CataToMop, m2.M2CataToMop, m2.M2Wod, m2.M2Legion, m2.M2Bfa,
           m2.M2Shadowlands, m2.M2Dragonflight, m2.M2TheWarWithin]
ROOT_ERAS = [root.M2RootVanilla, root.M2RootTbc, root.M2RootWotlk, root.M2RootCataToMop, root.M2RootCataToMop,
             root.M2RootWod] + [root.M2RootLegionPlus] * 5
SKIN_ERAS = [None, None, skin.SkinWotlk] + [skin.SkinCataPlus] * 8
SHELL_ERAS = [None] * 6 + [chunked.M2ChunkedFileLegion, chunked.M2ChunkedFileBfa, chunked.M2ChunkedFileShadowlands,
                           chunked.M2ChunkedFileDragonflight, chunked.M2ChunkedFileTheWarWithin]
SKELETON_ERAS = [None] * 6 + [m2.SkeletonLegionPlus] * 5
FAMILIES = [(m2.M2, M2_ERAS), (root.M2Root, ROOT_ERAS), (skin.Skin, SKIN_ERAS), (chunked.M2ChunkedFile, SHELL_ERAS),
            (m2.Skeleton, SKELETON_ERAS)]
FOR_VERSION = [(family, E(i), era) for family, eras in FAMILIES for i, era in enumerate(eras)]


# ---------------------------------------------------------------------------
# Module tree

def test_module_tree():
    for name in ("bone", "root", "root.record", "chunked", "chunked.record", "skin"):
        module = importlib.import_module("ostrel.formats.m2." + name)
        chain = m2
        for part in name.split("."):
            chain = getattr(chain, part)
        assert module is chain and type(module) is type(ostrel)
    assert [n for n, v in vars(m2).items() if isinstance(v, type)] == [
        "SkelParentData", "Skeleton", "M2", "SkelHeaderLegionPlus", "SkelSequencesLegionPlus", "SkelBonesLegionPlus",
        "SkelAttachmentsLegionPlus", "SkeletonLegionPlus", "M2Vanilla", "M2Tbc", "M2Wotlk", "M2CataToMop", "M2Wod",
        "M2Legion", "M2Bfa", "M2Shadowlands", "M2Dragonflight", "M2TheWarWithin", "AnySkeleton"]
    assert [n for n in vars(bone) if not n.startswith("_")] == ["BoneFilePrelude", "BoneFile"]
    assert [n for n in vars(chunked.record) if not n.startswith("_")] == [
        "AnimFileEntry", "M2ExtendedParticleSimple", "M2ExtendedParticle", "M2LightDetail", "Exp2Data", "PabcData",
        "PsbcData", "Pgd1Data"]
    assert bone.__doc__ == "The .bone facial-pose file entity (WoD+)."
    assert chunked.record.__doc__ == "Companion-chunk payload records of the chunked .m2 shell."
    assert chunked.__doc__.startswith("The Legion+ chunked .m2 shell (M2ChunkedFile) with its per-version classes")


def test_class_bases():
    assert m2.M2Wotlk.__mro__[:2] == (m2.M2Wotlk, m2.M2)
    assert m2.SkeletonLegionPlus.__bases__ == (m2.Skeleton,)
    assert all(cls.__bases__ == (m2.M2,) for cls in set(M2_ERAS))
    assert not issubclass(root.M2Root, m2.M2) and not issubclass(root.M2RootLegionPlus, m2.M2)
    plain = m2.M2.__bases__
    for cls in (m2.SkelParentData, m2.Skeleton, m2.SkelBonesLegionPlus, bone.BoneFile, bone.BoneFilePrelude,
                chunked.M2ChunkedFile, chunked.record.Exp2Data):
        assert cls.__bases__ == plain
    assert m2.M2.__doc__.startswith("A whole model, abstract over the client version \u2014 the MD20 body with\n")
    assert m2.M2Legion.__doc__.split("\n")[-1].startswith("See ")
    assert m2.M2Legion.__doc__.startswith("A whole model for one client version: the MD20 body with skins and\n")
    assert bone.BoneFile.__doc__.split("\n")[-2].endswith("referenced by BFID. See")


# ---------------------------------------------------------------------------
# for_version and the unions

@pytest.mark.parametrize("family, expansion, era", FOR_VERSION,
                         ids=lambda v: getattr(v, "__name__", getattr(v, "name", "")))
def test_for_version(family, expansion, era):
    if era is None:
        with pytest.raises(ValueError, match="^no ostrel instantiation for that expansion$"):
            family.for_version(expansion)
        assert f"Literal[ostrel.Expansion.{expansion.name}]" not in family.for_version.__doc__
        return
    a, b = family.for_version(expansion), family.for_version(expansion)
    assert type(a) is era and type(b) is era and a is not b and a == era()
    assert type(family().for_version(expansion)) is era
    assert (f"for_version(expansion: typing.Literal[ostrel.Expansion.{expansion.name}]) -> {era.__name__}\n"
            in family.for_version.__doc__)


@pytest.mark.parametrize("family, eras", FAMILIES, ids=lambda v: getattr(v, "__name__", ""))
def test_unions_and_generic_signatures(family, eras):
    name = "Any" + family.__name__
    union = getattr(importlib.import_module(family.__module__), name)
    served = list(dict.fromkeys(e for e in eras if e is not None))
    assert (typing.get_args(union) or (union,)) == tuple(served)
    assert family.for_version.__doc__.endswith(f"\nfor_version(expansion: ostrel.Expansion) -> {name}")
    with pytest.raises(TypeError):
        family.for_version("Legion")


def test_union_sizes():
    assert m2.AnySkeleton is m2.SkeletonLegionPlus
    assert len(typing.get_args(m2.AnyM2)) == 10 and len(typing.get_args(root.AnyM2Root)) == 6
    assert len(typing.get_args(skin.AnySkin)) == 2 and len(typing.get_args(chunked.AnyM2ChunkedFile)) == 5


# ---------------------------------------------------------------------------
# Family validation and dispatch

DISPATCH = [
    (m2.M2.validate, skin.SkinWotlk(), "expected a M2 instance"),
    (m2.M2.ensure_valid, object(), "expected a M2 instance"),
    (root.M2Root.validate, m2.M2Wotlk(), "expected a M2Root instance"),
    (skin.Skin.ensure_valid, root.M2RootWotlk(), "expected a Skin instance"),
    (chunked.M2ChunkedFile.validate, m2.SkeletonLegionPlus(), "expected a M2ChunkedFile instance"),
    (m2.Skeleton.validate, chunked.M2ChunkedFileLegion(), "expected a Skeleton instance"),
    (m2.Skeleton.ensure_valid, m2.M2Legion(), "expected a Skeleton instance"),
]


@pytest.mark.parametrize("method, target, text", DISPATCH)
def test_dispatch_refuses_foreign_objects(method, target, text):
    with pytest.raises(TypeError, match="^" + text.replace("(", r"\(").replace(")", r"\)") + "$"):
        method(target)


def broken(cls):
    """An instance with one load-contract error, and the path it is reported at."""
    x = cls()
    if cls in (m2.M2Wotlk, m2.M2Legion):
        x.root.bones.new().parent_bone = 0
        return x, "root.bones[0]"
    if cls in (root.M2RootWotlk, root.M2RootLegionPlus):
        x.bones.new().parent_bone = 0
        return x, "bones[0]"
    if cls is skin.SkinCataPlus:
        x.profile.indices.extend([0, 1])
        return x, "profile.indices"
    if cls is chunked.M2ChunkedFileDragonflight:
        x.extended_particles2.content.new().alpha_cutoff.values.append(ostrel.formats.common.fixed16(1))
        return x, "extended_particles2.content[0].alpha_cutoff.values"
    x.bone_block.bones.new().rotation.values.append([])
    return x, "bone_block.bones[0].rotation.values"


@pytest.mark.parametrize("family, cls", [(m2.M2, m2.M2Wotlk), (m2.M2, m2.M2Legion), (root.M2Root, root.M2RootWotlk),
                                         (root.M2Root, root.M2RootLegionPlus), (skin.Skin, skin.SkinCataPlus),
                                         (chunked.M2ChunkedFile, chunked.M2ChunkedFileDragonflight),
                                         (m2.Skeleton, m2.SkeletonLegionPlus)],
                         ids=lambda c: c.__name__)
def test_family_validation_runs_the_era_walk(family, cls):
    assert family.validate(cls()).ok and family.ensure_valid(cls()) is None
    x, path = broken(cls)
    report = family.validate(x)
    assert [(i.path, i.message) for i in report.issues] == [(i.path, i.message) for i in x.validate().issues]
    assert report.issues[0].path == path
    with pytest.raises(ostrel.InvalidEntityState):
        family.ensure_valid(x)

    class Sub(cls):
        pass
    assert family.validate(Sub()).ok


def test_family_validation_texts():
    assert m2.M2.validate.__doc__.startswith(
        "validate(self) -> ostrel.formats.ValidationReport\n\nCheck the logical integrity contracts this file must "
        "satisfy to LOAD in\nthe client, which write() deliberately never enforces.")
    assert skin.Skin.ensure_valid.__doc__.startswith(
        "ensure_valid(self) -> None\n\nValidate and raise on the first error instead of returning a report \u2014\n")


# ---------------------------------------------------------------------------
# Conversion

def test_convert_signatures():
    doc = m2.M2.convert.__doc__
    assert "convert(self, target: typing.Literal[ostrel.Expansion.Mop]) -> M2CataToMop\n" in doc
    assert "convert(self, target: ostrel.Expansion) -> AnyM2\n" in doc
    assert "Returns:\n    the converted model; raises when a ladder step is not implemented" in doc
    with pytest.raises(TypeError):
        m2.M2Wotlk().convert("Wotlk")


# ---------------------------------------------------------------------------
# Models and skeletons through a client filesystem

MODEL = "Creature\\Wolf\\Wolf.m2"


@pytest.fixture
def wolf_client(tmp_path):
    """A 3.3.5 client holding a model with two views and sequences in the
    image (0), in .anim files (1, 3) and an alias (2); opened with a project
    directory."""
    body, anims = mb.wotlk_body("ixax", views=2)
    files = {MODEL: body, "Creature\\Wolf\\Wolf00.skin": mb.skin_view(), "Creature\\Wolf\\Wolf01.skin": mb.skin_view()}
    for (sid, variation), data in anims.items():
        files["Creature\\Wolf\\Wolf%04d-%02d.anim" % (sid, variation)] = data
    client = mpq_client(tmp_path / "client", files)
    settings = ostrel.fs.FileSystemSettings(str(client), ostrel.versions.wotlk,
                                            project_directory=str(tmp_path / "project"))
    fs = ostrel.fs.FileSystem.open(settings)
    yield fs, tmp_path / "project"
    fs.close()


def stored(project):
    return sorted(os.path.relpath(os.path.join(d, f), project) for d, _, names in os.walk(project) for f in names)


def test_wotlk_model_through_an_mpq_client(wolf_client):
    fs, project = wolf_client
    model = m2.M2.for_version(E.Wotlk)
    model.read(fs, ostrel.FileKey(MODEL))
    assert len(model.skins) == 2 and len(model.root.sequences) == 4 and model.root.name == "fixture"
    timestamps = model.root.bones[0].translation.timestamps
    assert [list(t) for t in timestamps] == [[0], [0], [], [0]]
    assert list(model.skins[1].profile.indices) == [0, 1, 2, 2, 1, 0]

    model.write(fs, ostrel.FileKey("Creature\\Fox\\Fox.m2"))
    assert stored(project) == ["creature/fox/fox.m2", "creature/fox/fox00.skin", "creature/fox/fox0001-00.anim",
                               "creature/fox/fox0003-00.anim", "creature/fox/fox01.skin"]
    again = m2.M2Wotlk()
    m2.M2.read(again, fs, ostrel.FileKey("Creature\\Fox\\Fox.m2"))
    assert again == model and again.root == model.root and again.skins == model.skins
    # The overlay now shadows the client's own file; the view count follows
    # the skins.
    model.skins.pop()
    model.write(fs, ostrel.FileKey(MODEL))
    back = m2.M2Wotlk()
    back.read(fs, ostrel.FileKey(MODEL))
    assert list(back.skins) == list(model.skins) and back.root.bones == model.root.bones
    back.write(fs, ostrel.FileKey(MODEL))
    fixed = m2.M2Wotlk()
    fixed.read(fs, ostrel.FileKey(MODEL))
    assert fixed == back


def test_models_read_as_their_era_class(wolf_client):
    fs, _ = wolf_client

    class Sub(m2.M2Wotlk):
        pass
    sub = Sub()
    sub.read(fs, ostrel.FileKey(MODEL))
    plain = m2.M2Wotlk()
    plain.read(fs, ostrel.FileKey(MODEL))
    assert sub == plain
    with pytest.raises(ostrel.FormatVersionMismatch):
        m2.M2CataToMop().read(fs, ostrel.FileKey(MODEL))


def test_filesystem_read_refuses_while_a_bone_view_lives(wolf_client):
    fs, _ = wolf_client
    model = m2.M2Wotlk()
    model.read(fs, ostrel.FileKey(MODEL))
    before = copy.deepcopy(model)
    bone_view = model.root.bones[0]
    with pytest.raises(BufferError):
        model.read(fs, ostrel.FileKey(MODEL))
    assert model == before and bone_view.parent_bone == -1
    del bone_view
    model.read(fs, ostrel.FileKey(MODEL))

    skel = m2.SkeletonLegionPlus()
    bones = skel.bone_block.bones
    held = bones.new()
    with pytest.raises(BufferError):
        skel.read(fs, ostrel.FileKey("Creature\\Wolf\\Wolf.skel"))
    del held


FILE_ERRORS = [
    (lambda fs: m2.M2Wotlk().read(fs, ostrel.FileKey("Creature\\Missing.m2")), ostrel.FileNotFound, None),
    (lambda fs: m2.M2Wotlk().write(fs, ostrel.FileKey(ostrel.FileDataID(5))), ostrel.PathNotResolvable,
     "saving an M2 needs a path for the key"),
    (lambda fs: m2.M2Legion().write(fs, ostrel.FileKey("Creature\\Wolf\\Chunked.m2")), ostrel.NotSupported,
     "saving a chunked M2 needs a CASC client: its satellites are linked by FileDataID"),
    (lambda fs: m2.SkeletonLegionPlus().write(fs, ostrel.FileKey(ostrel.FileDataID(5))), ostrel.PathNotResolvable,
     "saving a skeleton needs a path for the key"),
    (lambda fs: m2.SkeletonLegionPlus().read(fs, ostrel.FileKey("Creature\\Wolf\\Wolf.skel")), ostrel.FileNotFound,
     None),
    (lambda fs: m2.M2.read(object(), fs, ostrel.FileKey(MODEL)), TypeError, "expected an M2 instance"),
    (lambda fs: m2.M2.write(root.M2RootWotlk(), fs, ostrel.FileKey(MODEL)), TypeError, "expected an M2 instance"),
    (lambda fs: m2.M2.read(m2.M2Wotlk(), "not a filesystem", ostrel.FileKey(MODEL)), TypeError,
     "incompatible function arguments"),
]


@pytest.mark.parametrize("call, error, text", FILE_ERRORS)
def test_file_errors(wolf_client, call, error, text):
    fs, project = wolf_client
    with pytest.raises(error) as e:
        call(fs)
    if text:
        assert text in str(e.value)
    if isinstance(e.value, ostrel.Error):
        assert e.value.code == error.__name__ and isinstance(e.value.native_error, int)
    assert stored(project) == []


def test_skeleton_through_a_client(tmp_path):
    # The .skel decodes its bones and attachments with the external sequence's
    # keys from the chunked .anim file of the same stem.
    bones, bone_keys = mb.skb1()
    attachments, attachment_keys = mb.ska1()
    files = {"Creature\\Wolf\\Wolf.skel": mb.skel_file(),
             "Creature\\Wolf\\Wolf0001-00.anim": mb.stream(("AFM2", b""), ("AFSA", attachment_keys),
                                                            ("AFSB", bone_keys))}
    mpq_client(tmp_path / "client", files)
    settings = ostrel.fs.FileSystemSettings(str(tmp_path / "client"), ostrel.versions.wotlk,
                                            project_directory=str(tmp_path / "project"))
    with ostrel.fs.FileSystem.open(settings) as fs:
        skel = m2.SkeletonLegionPlus()
        skel.read(fs, ostrel.FileKey("Creature\\Wolf\\Wolf.skel"))
        assert [[list(t) for t in b.translation.timestamps] for b in skel.bone_block.bones] == [[[0, 100], [50], []],
                                                                                                []]
        assert len(skel.attachment_block.attachments) == 1 and skel.header_block.name == "skeleton"
        skel.write(fs, ostrel.FileKey("Creature\\Fox\\Fox.skel"))
        assert stored(tmp_path / "project") == ["creature/fox/fox.skel", "creature/fox/fox0001-00.anim"]
        again = m2.SkeletonLegionPlus()
        again.read(fs, ostrel.FileKey("Creature\\Fox\\Fox.skel"))
        assert again.bone_block == skel.bone_block and again.attachment_block == skel.attachment_block
        assert again.sequence_block == skel.sequence_block


def test_skeleton_overloads(wolf_client):
    fs, _ = wolf_client
    skel = m2.SkeletonLegionPlus()
    skel.read(mb.skel_file())
    assert skel.header_block.name == "skeleton"
    doc = m2.SkeletonLegionPlus.write.__doc__
    assert "write(self, dest: ostrel.fs.FileSystem, key: ostrel.FileKey) -> None" in doc
    assert "Serialize the .skel (and its .bone files) through the filesystem's\nproject overlay;" in doc
    assert m2.M2.read.__doc__.startswith(
        "read(self, source: ostrel.fs.FileSystem, key: ostrel.FileKey) -> None\n\nLoad the model and every satellite")
