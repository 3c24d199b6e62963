"""formats.wmo: the module tree, its classes, properties, enums, constructors
and family operations, as their texts and tables say."""

import copy
import enum

import pytest

import ostrel
from ostrel import Expansion
from ostrel.formats import wmo
from ostrel.formats.common import C2iVector, C3Vector, C4Quaternion, CAaBox, CImVector
from ostrel.formats.wmo import group, root

G = group.chunks
R = root.chunks
REFERENCE = "https://wowdev.wiki/WMO"
EXPANSIONS = list(Expansion)


def own_names(scope):
    return [k for k in vars(scope) if not k.startswith("__")]


def properties(cls):
    return [k for k, v in vars(cls).items() if isinstance(v, property)]


# --- module tree -------------------------------------------------------------------------------------------------

def test_module_tree_in_registration_order():
    assert own_names(wmo)[:12] == ["WMO", "WMOVanillaToWotlk", "WMOCata", "WMOMop", "WMOWod", "WMOLegion", "WMOBfa",
                                   "WMOShadowlands", "WMODragonflight", "WMOTheWarWithin", "group", "root"]
    assert own_names(group)[:2] == ["WMOGroupBody", "WMOGroup"]
    assert own_names(group)[2:18:2] == [f"WMOGroupBody{e}" for e in (
        "VanillaToWotlk", "Cata", "Mop", "Wod", "Legion", "Bfa", "Shadowlands", "DragonflightPlus")]
    assert own_names(G)[:21] == [
        "PolyFlags", "SMOPoly", "Poly2", "WMOBatch", "RenderBatchOverride", "ShadowBatch", "CAaBspNode", "GroupFlags",
        "GroupFlags2", "WMOGroupHeader", "PointLight", "LightSet", "PointLightAnim", "SMOMVert", "SMOLVert",
        "SMOLTile", "MLIQData", "WMOGroupHeaderVanillaToBfa", "WMOGroupHeaderShadowlandsPlus", "WMOBatchVanillaToWod",
        "WMOBatchLegionPlus"]
    assert own_names(R)[:22] == [
        "SMODoodadSet", "DoodadFlags", "SMODoodadDef", "SMOFog", "FogExtra", "AmbientVolume", "AmbientBoxVolume",
        "HeaderFlags", "SMOHeader", "LightType", "SMOLight", "LightExtension", "NewLight", "MaterialFlags",
        "SMOMaterial", "UVAnimation", "SMOGroupInfo", "GroupInfo2", "SMOPortal", "SMOPortalRef", "PortalExtra",
        "SMOVisibleBlock"]
    for name, module in (("ostrel.formats.wmo.group", group), ("ostrel.formats.wmo.group.chunks", G),
                         ("ostrel.formats.wmo.root", root), ("ostrel.formats.wmo.root.chunks", R)):
        assert module.__name__ == name and type(module) is type(wmo)
    # Nested classes belong to their enclosing class only.
    assert R.SMOFog.Fog.__qualname__ == "SMOFog.Fog" and not hasattr(R, "Fog")
    assert R.LightExtension.Gradient.__qualname__ == "LightExtension.Gradient" and not hasattr(R, "Gradient")


def test_module_docstrings():
    assert wmo.__doc__ == (
        "The WMO (world map object) format: the WMO assembly and its per-version\n"
        "classes, split into submodules that mirror the C++ layout (root, root.chunks,\n"
        "group, group.chunks). The pre-declaration order is the submodule weld order \u2014\n"
        "within each of root/group the chunks binary structs are declared first, so they\n"
        "weld before the entities that name them as NSDMI defaults.")
    assert group.__doc__ == "The WMO group-file entities: WMOGroup, WMOGroupBody and their per-version classes."
    assert root.__doc__ == "The WMO root-file entity: WMORoot and its per-version classes."
    assert G.__doc__ == ("WMO group-file chunk binary structs (the MOGP header, render batches, BSP nodes, group "
                         "lights) and their flag enums.")
    assert R.__doc__ == ("WMO root-file chunk binary structs (MOHD, MOMT, lights, doodads, fog, ambient volumes) "
                         "and their flag enums.")


WMO_ERAS = ["WMOVanillaToWotlk", "WMOCata", "WMOMop", "WMOWod", "WMOLegion", "WMOBfa", "WMOShadowlands",
            "WMODragonflight", "WMOTheWarWithin"]
ROOT_ERAS = ["WMORootVanillaToWod", "WMORootLegion", "WMORootBfa", "WMORootShadowlandsToDragonflight",
             "WMORootTheWarWithin"]
GROUP_SUFFIXES = ["VanillaToWotlk", "Cata", "Mop", "Wod", "Legion", "Bfa", "Shadowlands", "DragonflightPlus"]


@pytest.mark.parametrize("module, family, eras, family_end, era_end", [
    (wmo, "WMO", WMO_ERAS, " See " + REFERENCE + ".", " See\n" + REFERENCE + "."),
    (root, "WMORoot", ROOT_ERAS, " See " + REFERENCE + ".", " See\n" + REFERENCE + "."),
    (group, "WMOGroup", ["WMOGroup" + s for s in GROUP_SUFFIXES], " See " + REFERENCE + ".",
     " See\n" + REFERENCE + "."),
    (group, "WMOGroupBody", ["WMOGroupBody" + s for s in GROUP_SUFFIXES], "for_version(expansion).",
     "lights).\nSee " + REFERENCE + "."),
])
def test_families_and_eras(module, family, eras, family_end, era_end):
    family_cls = getattr(module, family)
    assert family_cls.__doc__.endswith(family_end)
    era_docs = {getattr(module, e).__doc__ for e in eras}
    assert len(era_docs) == 1 and era_docs.pop().endswith(era_end)
    for e in eras:
        cls = getattr(module, e)
        assert cls.__bases__ == (family_cls,)
    plain = family_cls()
    assert type(plain) is family_cls and type(copy.deepcopy(plain)) is family_cls


def test_family_and_era_docstring_texts():
    assert wmo.WMO.__doc__ == (
        "A whole world map object, abstract over the client version \u2014 the root\n"
        "file and all its group files as one entity. Construct the concrete\n"
        "version with WMO.for_version(expansion), then read()/write(); the\n"
        "per-version WMO* classes are subclasses. See " + REFERENCE + ".")
    assert wmo.WMOCata.__doc__ == (
        "A whole world map object for one client version: the root file and all\n"
        "its group files as one entity. Group files are located by GFID (Legion+\n"
        "clients) or the \"{root}_NNN.wmo\" naming convention. An entity read from\n"
        "a client and left unmodified rewrites byte-for-byte. See\n" + REFERENCE + ".")
    assert group.WMOGroupBody.__doc__ == (
        "The MOGP container payload, abstract over the client version. Construct a\n"
        "concrete version with WMOGroupBody.for_version(expansion).")
    assert G.WMOBatchLegionPlus.__bases__ == (G.WMOBatch,)
    assert G.WMOGroupHeaderShadowlandsPlus.__bases__ == (G.WMOGroupHeader,)
    assert G.SMOLVert.__doc__.splitlines()[0] == "One MLIQ liquid vertex (8 bytes). The byte layout is fixed but its"
    assert R.SMOFog.Fog.__doc__ == "One fog band: end distance, start scalar and color."


# --- entity classes: attributes, kinds, docstrings ---------------------------------------------------------------

# Every attribute of the era classes of one entity, in class order: its name, "rw" where it has a setter ("ro" a
# read-only view), and one mark per era, "x" where that era's class has it.
RW, RO = "rw", "ro"
BODY_ATTRIBUTES = [  # eras of GROUP_SUFFIXES
    ("batch_overrides", RO, "-xxxxxxx"), ("tangents", RW, "-xxxxxxx"), ("shadow_batches", RO, "-xxxxxxx"),
    ("ambient_color_override", RO, "--xxxxxx"),
    ("terrain_cut_planes", RO, "---xxxxx"),
    ("prepass_batches", RW, "----xxxx"), ("spot_lights", RW, "----xxxx"), ("point_lights", RO, "----xxxx"),
    ("spot_light_sets", RO, "-----xxx"), ("point_light_sets", RO, "-----xxx"), ("point_light_anim_sets", RO, "-----xxx"),
    ("point_light_anims", RO, "-----xxx"), ("particulate_refs", RO, "-----xxx"),
    ("large_indices", RO, "------xx"), ("ambient_volume_refs", RO, "------xx"), ("box_volume_refs", RO, "------xx"),
    ("fog_volume_refs", RO, "------xx"), ("new_light_refs", RO, "------xx"),
    ("query_face_start", RO, "-------x"), ("polys2", RO, "-------x"), ("query_faces", RO, "-------x"),
    ("header", RW, "xxxxxxxx"), ("polys", RO, "xxxxxxxx"), ("indices", RO, "xxxxxxxx"), ("vertices", RO, "xxxxxxxx"),
    ("normals", RO, "xxxxxxxx"), ("texcoords", RW, "xxxxxxxx"), ("batches", RO, "xxxxxxxx"),
    ("light_refs", RO, "xxxxxxxx"), ("doodad_refs", RO, "xxxxxxxx"), ("bsp_nodes", RO, "xxxxxxxx"),
    ("bsp_face_indices", RO, "xxxxxxxx"), ("vertex_colors", RW, "xxxxxxxx"), ("vertex_colors2", RO, "xxxxxxxx"),
    ("liquid", RW, "xxxxxxxx"), ("trans_batch_indices", RO, "xxxxxxxx"),
]
GROUP_ATTRIBUTES = [("mver", RW, "xxxxxxxx"), ("body", RW, "xxxxxxxx")]
ROOT_ATTRIBUTES = [  # eras of ROOT_ERAS
    ("group_fdids", RO, "-xxxx"), ("uv_animations", RO, "-xxxx"),
    ("textures", RW, "xx---"), ("doodad_names", RW, "xx---"),
    ("skybox_fdid", RO, "--xxx"), ("doodad_fdids", RO, "--xxx"), ("doodad_color_mults", RO, "--xxx"),
    ("particulate_volumes", RW, "--xxx"), ("global_ambient_volumes", RO, "--xxx"), ("ambient_volumes", RO, "--xxx"),
    ("ambient_box_volumes", RO, "--xxx"),
    ("fog_extras", RO, "---xx"), ("group_infos2", RO, "---xx"), ("new_lights", RO, "---xx"),
    ("detail_doodads", RW, "---xx"), ("light_extensions", RO, "---xx"),
    ("materials_m3", RW, "----x"), ("portal_extras", RO, "----x"),
    ("mver", RW, "xxxxx"), ("header", RW, "xxxxx"), ("materials", RO, "xxxxx"), ("group_names", RW, "xxxxx"),
    ("group_infos", RO, "xxxxx"), ("skybox_name", RW, "xxxxx"), ("portal_vertices", RO, "xxxxx"),
    ("portals", RO, "xxxxx"), ("portal_refs", RO, "xxxxx"), ("visible_block_vertices", RO, "xxxxx"),
    ("visible_blocks", RO, "xxxxx"), ("lights", RO, "xxxxx"), ("doodad_sets", RO, "xxxxx"),
    ("doodad_defs", RO, "xxxxx"), ("fogs", RO, "xxxxx"), ("convex_volume_planes", RO, "xxxxx"), ("momx", RW, "xxxxx"),
]
METHODS = ["read", "write", "validate", "ensure_valid"]
LIFECYCLE = ["__init__", "__copy__", "__deepcopy__"]


def era_members():
    """(era class, [(attribute, access)]) for every entity era class, from the tables above."""
    families = [(group, "WMOGroupBody", GROUP_SUFFIXES, BODY_ATTRIBUTES), (group, "WMOGroup", GROUP_SUFFIXES,
                GROUP_ATTRIBUTES), (root, "", ROOT_ERAS, ROOT_ATTRIBUTES)]
    out = []
    for module, prefix, eras, table in families:
        # A row no era has, or a name listed twice, would pass unchecked.
        assert all(len(marks) == len(eras) and "x" in marks and set(marks) <= {"x", "-"} for _, _, marks in table)
        assert len({n for n, _, _ in table}) == len(table)
        for i, era in enumerate(eras):
            out.append((getattr(module, prefix + era), [(n, access) for n, access, marks in table if marks[i] == "x"]))
    return out


@pytest.mark.parametrize("cls, expected", era_members(), ids=lambda x: getattr(x, "__name__", ""))
def test_entity_members_in_order(cls, expected):
    assert own_names(cls) == METHODS + [n for n, _ in expected]
    assert [k for k in vars(cls) if k in LIFECYCLE] == LIFECYCLE
    assert [(n, RW if vars(cls)[n].fset is not None else RO) for n, _ in expected] == expected


def test_wmo_era_members():
    for name in WMO_ERAS:
        cls = getattr(wmo, name)
        assert own_names(cls) == ["root", "groups", "validate", "ensure_valid"]
        assert vars(cls)["root"].__doc__ == "The root file contents."
        assert vars(cls)["groups"].__doc__ == "The group files, in group order."


@pytest.mark.parametrize("cls, name, doc", [
    (group.WMOGroupBodyVanillaToWotlk, "vertices", "Vertices (MOVT)."),
    (group.WMOGroupBodyDragonflightPlus, "vertices", "Vertices (MOVT)."),
    (group.WMOGroupBodyBfa, "point_light_sets",
     "Point-light sets (MLSP, 8.1+): (first, count) ranges into\nMOLP per doodad set."),
    (group.WMOGroupBodyCata, "tangents", "Tangent arrays (MOTA, Cata+); offset-based layout, kept\nopaque."),
    (group.WMOGroupBodyWod, "vertex_colors",
     "Vertex-color layers (MOCV), up to two; the active count is\ndriven by the group flags (has_vertex_colors, "
     "has_two_mocv).\nBinds as a list of the filled layers, by value."),
    (group.WMOGroupCata, "mver", "The WMO format version; 17 for every supported client."),
    (group.WMOGroupCata, "body", "The MOGP container: group header and geometry."),
    (root.WMORootLegion, "materials", "Materials (MOMT)."),
    (root.WMORootTheWarWithin, "materials", "Materials (MOMT)."),
    (root.WMORootBfa, "mver", "The WMO format version; 17 for every supported client."),
    (root.WMORootTheWarWithin, "materials_m3",
     "M3 materials (MOM3, 11.0+); when present, MOMT is ignored. An\nm3SI blob, kept opaque."),
])
def test_property_docstrings(cls, name, doc):
    assert vars(cls)[name].__doc__ == doc
    assert group.WMOGroupBodyMop.ambient_color_override.__doc__.startswith(
        "Ambient color override (MDAL, MoP+); a single color in\npractice, replacing the header ambient.")
    assert len(group.WMOGroupBodyMop.ambient_color_override.__doc__.splitlines()) == 5


def composed(summary, args=(), returns=None):
    text = summary
    if args:
        text += "\n\nArgs:\n" + "".join(f"    {name}: {t}\n" for name, t in args)
    if returns:
        text += ("\n" if args else "\n\n") + "Returns:\n    " + returns.replace("\n", "\n    ")
    return text


READ_DOC = composed("Deserialize file bytes into this entity, replacing its contents. Unmodeled chunks are preserved "
                    "so an unmodified entity rewrites byte-for-byte.", [("data", "the file bytes")])
WRITE_DOC = composed("Serialize this entity.", returns="the file bytes")
FILE_VALIDATE_DOC = composed(
    "Check the logical integrity contracts this file must satisfy to LOAD in\nthe client \u2014 companion-chunk "
    "counts, index ranges, flag/presence\ncoherence \u2014 which write() deliberately never enforces. Call it "
    "before\nwriting when you want to know the result will load. A file read from a\nclient and left unmodified "
    "reports no errors; warnings mark states real\nclient files ship.",
    returns="every violated contract, in member order")
ENSURE_VALID_DOC = composed("Validate and raise on the first error instead of returning a report \u2014 the "
                            "assert-style face of validate().", returns="nothing; raises when validate() finds "
                            "any error")
WMO_VALIDATE_DOC = composed(
    "Check the logical integrity contracts this object must satisfy to LOAD\nin the client \u2014 across the root "
    "file AND every group file \u2014 which\nwrite() deliberately never enforces. Call it before writing when "
    "you\nwant to know the files will load. An object read from a client and left\nunmodified reports no errors; "
    "warnings mark states real client files\nship.",
    returns="every violated contract, each with its member path\n(\"root...\" / \"groups[i]...\")")


def test_entity_method_docstrings_and_signatures():
    for cls, _ in era_members():
        sigs = {name: getattr(cls, name).__nb_signature__ for name in METHODS}
        assert [(s, d) for s, d, _ in sigs["read"]] == [("def read(self, data: bytes) -> None", READ_DOC)]
        assert READ_DOC.endswith("\n")
        assert sigs["write"][0][1] == WRITE_DOC and sigs["write"][0][0].endswith("-> bytes")
        assert sigs["validate"][0][1] == FILE_VALIDATE_DOC
        assert sigs["validate"][0][0].endswith("-> ostrel.formats.ValidationReport")
        assert sigs["ensure_valid"][0][1] == ENSURE_VALID_DOC
    for name in WMO_ERAS:
        cls = getattr(wmo, name)
        assert cls.validate.__nb_signature__[0][1] == WMO_VALIDATE_DOC
        assert cls.ensure_valid.__nb_signature__[0][1] == ENSURE_VALID_DOC


# --- enums -------------------------------------------------------------------------------------------------------

ENUMS = [
    (G.PolyFlags, "Per-triangle flag bits (MOPY and MPY2).", 8, ("collide_hit", 0x80)),
    (G.GroupFlags, "Group flag bits (MOGP and MOGI flags).", 23, ("has_three_motv", 0x40000000)),
    (G.GroupFlags2, "Extended group flag bits (MOGP.flags2 and MGI2).", 4, ("attachment_mesh", 0x100)),
    (R.DoodadFlags, "Doodad placement flag bits, packed into the high byte of SMODoodadDef.name_and_flags.", 3,
     ("interior_lighting", 0x2000000)),
    (R.HeaderFlags, "Root header flag bits (SMOHeader.flags).", 6, ("default_max_lod", 0x20)),
    (R.LightType, "The kind of a WMO light (SMOLight.type).", 4, ("Ambient", 3)),
    (R.MaterialFlags, "Material flag bits (SMOMaterial.flags).", 8, ("clamp_t", 0x80)),
]


@pytest.mark.parametrize("cls, summary, count, last", ENUMS, ids=lambda x: getattr(x, "__name__", None))
def test_enums(cls, summary, count, last):
    assert issubclass(cls, enum.IntEnum) and not issubclass(cls, enum.Flag)
    members = list(cls)
    assert len(cls) == count and (members[-1].name, int(members[-1])) == last
    lines = cls.__doc__.split("\n")
    assert lines[:3] == [summary, "", "Attributes:"] and lines[-1] == ""
    assert [line.split(":")[0].strip() for line in lines[3:-1]] == [m.name for m in members]
    assert all(m.__doc__ == cls.__doc__ or m.__doc__ is None for m in members)


def test_enum_values_and_combinations():
    combined = G.GroupFlags.has_liquid | G.GroupFlags.interior
    assert combined == 0x3000 and type(combined) is int
    with pytest.raises(ValueError):
        G.GroupFlags(0x3000)
    with pytest.raises(ValueError):
        R.HeaderFlags(3)
    assert int(R.DoodadFlags.name_mask) == 16777215 and R.DoodadFlags.name_mask & 0x01000010 == 16
    assert G.GroupFlags.lod == 0x400 and R.HeaderFlags.lod == 0x10 and G.GroupFlags.lod is not R.HeaderFlags.lod
    assert R.LightType(3) is R.LightType.Ambient
    with pytest.raises(ValueError):
        R.LightType(4)
    assert [m.name for m in G.PolyFlags] == ["transition", "no_cam_collide", "detail", "collision", "hint",
                                             "render", "cull_objects", "collide_hit"]
    assert G.PolyFlags.__doc__.count("\n") == 11
    assert R.LightType.__doc__.splitlines()[-1] == "    Ambient: An ambient light."
    # Fields that hold these values stay plain ints.
    assert type(R.SMOLight().type) is int and type(G.WMOGroupHeaderVanillaToBfa().flags) is int


# --- records: fields, access, defaults, keyword constructors -----------------------------------------------------

RECORD_FIELDS = {
    G.SMOPoly: ["flags", "material_id"],
    G.Poly2: ["flags", "material_id"],
    G.RenderBatchOverride: ["start_index", "index_count", "padding"],
    G.ShadowBatch: ["material_id_large", "start", "count", "flags", "material_id"],
    G.CAaBspNode: ["flags", "neg_child", "pos_child", "n_faces", "face_start", "plane_dist"],
    G.PointLight: ["unknown_1", "color", "position", "intensity", "atten_start", "atten_end", "unknown_2",
                   "unknown_3", "unknown_4"],
    G.LightSet: ["offset", "count"],
    G.PointLightAnim: ["light_index", "color", "position", "atten_start", "atten_end", "intensity", "rotation",
                       "flicker_intensity", "flicker_speed", "flicker_mode", "light_texture_fdid"],
    G.SMOMVert: ["s", "t", "height"],
    G.SMOLVert: ["flow1", "flow2", "flow1_pct", "filler", "height"],
    G.SMOLTile: ["flags"],
    G.MLIQData: ["verts_dim", "tiles_dim", "base_coords", "material_id", "vertices", "tiles", "empty"],
    G.WMOBatchVanillaToWod: ["box_min", "box_max", "start_index", "count", "min_index", "max_index", "flags",
                             "material_id"],
    G.WMOBatchLegionPlus: ["material_id_large", "start_index", "count", "min_index", "max_index", "flags",
                           "material_id"],
    R.SMODoodadSet: ["name", "start_index", "count"],
    R.SMODoodadDef: ["name_and_flags", "position", "orientation", "scale", "color", "name_index"],
    R.SMOFog: ["flags", "position", "smaller_radius", "larger_radius", "fog", "under_water_fog"],
    R.SMOFog.Fog: ["end", "start_scalar", "color"],
    R.FogExtra: ["doodad_set_id"],
    R.AmbientBoxVolume: ["planes", "end", "color_1", "color_2", "color_3", "flags", "doodad_set_id"],
    R.SMOHeader: ["n_textures", "n_lights", "n_doodad_names", "n_doodad_defs", "ambient_color", "wmo_id",
                  "bounding_box", "flags", "num_lod"],
    R.LightExtension: ["gradients", "light_index"],
    R.LightExtension.Gradient: ["direction", "value"],
    R.UVAnimation: ["translation_speed"],
    R.SMOPortalRef: ["portal_index", "group_index", "side", "filler"],
}
READ_ONLY_FIELDS = {"vertices", "tiles", "empty", "name", "name_index"}
header_fields = ["group_name", "descriptive_group_name", "flags", "bounding_box", "portal_start", "portal_count",
                 "trans_batch_count", "int_batch_count", "ext_batch_count", "batch_type_d", "fog_ids",
                 "group_liquid", "unique_id", "flags2"]
RECORD_FIELDS[G.WMOGroupHeaderVanillaToBfa] = header_fields + ["unused"]
RECORD_FIELDS[G.WMOGroupHeaderShadowlandsPlus] = header_fields + ["parent_or_first_child_split_group_index",
                                                                  "next_split_child_group_index"]


@pytest.mark.parametrize("cls", RECORD_FIELDS, ids=lambda c: c.__qualname__)
def test_record_fields_in_order_with_access(cls):
    assert properties(cls) == RECORD_FIELDS[cls]
    for name in RECORD_FIELDS[cls]:
        assert (vars(cls)[name].fset is None) == (name in READ_ONLY_FIELDS), name
    assert "__eq__" not in vars(cls)
    a = cls()
    assert a != copy.copy(a)  # identity comparison


@pytest.mark.parametrize("cls, name, doc", [
    (G.PointLightAnim, "flicker_mode", "0 = off, 1 = sine curve, 2 = noise curve, 3 = noise step."),
    (G.MLIQData, "empty", "Whether this group carries no liquid grid."),
    (G.WMOGroupHeaderVanillaToBfa, "unused", "Unused up to 9.1.5 (becomes the split-group indices in 9.2+)."),
    (G.WMOBatchLegionPlus, "material_id", "Index into MOMT (when it fits 8 bits)."),
    (R.SMODoodadSet, "name", "The informational set name."),
    (R.SMOHeader, "n_lights", "Number of lights (MOLT). NOT derived: a handful of 8.x files store a different "
                              "count (extra non-MOLT lights); preserved as stored."),
    (R.NewLight, "intensity_multiplier_half",
     "Intensity multiplier, as raw IEEE half-float bits; 0 is corrected to 1 by the client."),
    (R.SMOMaterial, "color_2", "Extra color slot (a texture FileDataID for shader 23)."),
])
def test_record_property_docstrings(cls, name, doc):
    assert vars(cls)[name].__doc__ == doc


def test_liquid_vertex_methods():
    assert G.SMOLVert.as_magma.__doc__.endswith(
        "Reinterpret this vertex under the magma/slime reading (int16 s, t texcoords). A pure byte reinterpretation; "
        "use it only when the group's liquid type is magma or slime.")
    assert G.SMOLVert.set_magma.__doc__.endswith("Overwrite this vertex's bytes from a magma/slime reading.")
    assert "Args:" not in G.SMOLVert.set_magma.__doc__
    v = G.SMOLVert(flow1=0x34, flow2=0x12, flow1_pct=0xFF, filler=0xFF, height=2.5)
    m = v.as_magma()
    assert (m.s, m.t, m.height) == (4660, -1, 2.5)
    m.s = 0
    assert v.flow1 == 0x34  # a copy, not a view
    v.set_magma(G.SMOMVert(-2, 1, 3.5))
    assert (v.flow1, v.flow2, v.flow1_pct, v.filler, v.height) == (254, 255, 1, 0, 3.5)
    assert (v.as_magma().s, v.as_magma().t) == (-2, 1)
    with pytest.raises(TypeError):
        v.set_magma(None)


def vec(v):
    return tuple(getattr(v, a) for a in ("x", "y", "z", "w") if hasattr(v, a))


@pytest.mark.parametrize("make, check", [
    (lambda: G.CAaBspNode(), lambda n: (n.neg_child, n.pos_child) == (-1, -1)),
    (lambda: G.CAaBspNode(flags=4), lambda n: (n.flags, n.neg_child, n.pos_child) == (4, -1, -1)),
    (lambda: G.CAaBspNode(4, 1, 2), lambda n: (n.flags, n.neg_child, n.pos_child, n.n_faces) == (4, 1, 2, 0)),
    (lambda: R.SMODoodadDef(), lambda d: vec(d.orientation) == (0, 0, 0, 1) and d.scale == 1.0),
    (lambda: R.SMODoodadDef(name_and_flags=7, orientation=None),
     lambda d: vec(d.orientation) == (0, 0, 0, 1) and d.scale == 1.0 and d.name_and_flags == 7),
    (lambda: R.SMODoodadDef(scale=0.0), lambda d: vec(d.orientation) == (0, 0, 0, 1) and d.scale == 0.0),
    (lambda: R.SMOGroupInfo(), lambda g: g.name_offset == -1),
    (lambda: R.SMOGroupInfo(flags=8), lambda g: (g.flags, g.name_offset) == (8, -1)),
    (lambda: R.SMOLight(), lambda light: vec(light.rotation) == (0, 0, 0, 1)),
    (lambda: G.WMOGroupHeaderShadowlandsPlus(),
     lambda h: (h.parent_or_first_child_split_group_index, h.next_split_child_group_index, h.flags) == (-1, -1, 0)),
    (lambda: G.PointLight(color=None), lambda p: vec(p.color) == () and (p.color.r, p.color.a) == (0, 0)),
    (lambda: R.SMOPortal(plane=None), lambda p: vec(p.plane.normal) == (0, 0, 0) and p.plane.distance == 0),
    (lambda: R.SMOFog.Fog(end=100.0), lambda f: (f.end, f.start_scalar, f.color.b) == (100.0, 0.0, 0)),
    (lambda: R.SMOMaterial(), lambda m: list(m.run_time_data) == [0] * 4 and m.flags == 0),
    (lambda: R.SMOMaterial(shader=3, run_time_data=[1, 2, 3, 4], diff_color=CImVector(1, 2, 3, 4)),
     lambda m: (m.shader, list(m.run_time_data), m.diff_color.a) == (3, [1, 2, 3, 4], 4)),
    (lambda: R.NewLight(), lambda n: (n.type, n.falloff, vec(n.unknown_1)) == (0, 0.0, (0, 0, 0))),
    (lambda: G.MLIQData(), lambda q: q.empty and len(q.vertices) == 0),
    (lambda: G.MLIQData(C2iVector(2, 2), C2iVector(1, 1), C3Vector(), 5, ostrel.VectorSMOLVert(),
                        ostrel.VectorSMOLTile()), lambda q: not q.empty and q.verts_dim.x == 2 and q.material_id == 5),
    (lambda: R.SMODoodadSet(), lambda s: s.name == "" and s.count == 0),
    (lambda: R.LightExtension.Gradient(C3Vector(0, 0, 1), 2.0), lambda g: (g.direction.z, g.value) == (1, 2.0)),
    (lambda: R.UVAnimation([ostrel.formats.common.C2Vector(1, 2)] * 2),
     lambda u: u.translation_speed[1].y == 2),
    (lambda: G.SMOPoly(0x20, 3), lambda p: (p.flags, p.material_id) == (0x20, 3)),
    (lambda: R.SMOPortalRef(1, 2, -1, 0), lambda p: (p.portal_index, p.group_index, p.side) == (1, 2, -1)),
])
def test_defaults_and_keyword_constructors(make, check):
    assert check(make())


@pytest.mark.parametrize("make", [
    lambda: G.SMOLVert(flow1=300),
    lambda: G.CAaBspNode(neg_child=40000),
    lambda: G.MLIQData(verts_dim=C2iVector()),
    lambda: G.MLIQData(C2iVector(), C2iVector(), C3Vector(), 0, None, ostrel.VectorSMOLTile()),
    lambda: R.SMODoodadDef(position=C4Quaternion()),
    lambda: R.SMOFog(fog=R.SMOFog()),
    lambda: G.ShadowBatch(1),          # no keyword constructor
    lambda: R.SMOHeader(n_textures=1),
])
def test_constructor_refusals(make):
    with pytest.raises(TypeError):
        make()


@pytest.mark.parametrize("cls, signature", [
    (G.CAaBspNode, "def __init__(self, flags: int = 0, neg_child: int = -1, pos_child: int = -1, n_faces: int = 0, "
                   "face_start: int = 0, plane_dist: float = 0.0) -> None"),
    (G.SMOLTile, "def __init__(self, flags: int = 0) -> None"),
    (R.SMOFog, "def __init__(self, flags: int = 0, position: C3Vector = ..., smaller_radius: float = 0.0, "
               "larger_radius: float = 0.0, fog: SMOFog.Fog = ..., under_water_fog: SMOFog.Fog = ...) -> None"),
])
def test_keyword_constructor_signatures(cls, signature):
    sigs = [s for s, _, _ in cls.__init__.__nb_signature__]
    assert sigs[0] == "def __init__(self) -> None" and sigs[1] == signature


def test_entity_defaults():
    assert group.WMOGroupShadowlands().body.header.next_split_child_group_index == -1
    assert group.WMOGroupBodyDragonflightPlus().header.parent_or_first_child_split_group_index == -1
    assert group.WMOGroupBfa().body.header.unused == 0
    for cls in [getattr(group, "WMOGroup" + s) for s in GROUP_SUFFIXES] + [getattr(root, n) for n in ROOT_ERAS]:
        assert cls().mver == 17
    w = wmo.WMOTheWarWithin()
    assert len(w.groups) == 0 and w.root.mver == 17 and not w.root.validate().error_count
    b = group.WMOGroupBodyLegion()
    assert b.texcoords == [] and b.vertex_colors == [] and b.liquid.empty


# --- family operations -------------------------------------------------------------------------------------------

FOR_VERSION = {
    wmo.WMO: ["WMOVanillaToWotlk"] * 3 + ["WMOCata", "WMOMop", "WMOWod", "WMOLegion", "WMOBfa", "WMOShadowlands",
                                          "WMODragonflight", "WMOTheWarWithin"],
    root.WMORoot: ["WMORootVanillaToWod"] * 6 + ["WMORootLegion", "WMORootBfa"] +
                  ["WMORootShadowlandsToDragonflight"] * 2 + ["WMORootTheWarWithin"],
    group.WMOGroup: ["WMOGroup" + s for s in GROUP_SUFFIXES[:1] * 3 + GROUP_SUFFIXES[1:] + GROUP_SUFFIXES[-1:]],
    group.WMOGroupBody: ["WMOGroupBody" + s for s in GROUP_SUFFIXES[:1] * 3 + GROUP_SUFFIXES[1:] +
                         GROUP_SUFFIXES[-1:]],
    G.WMOGroupHeader: ["WMOGroupHeaderVanillaToBfa"] * 8 + ["WMOGroupHeaderShadowlandsPlus"] * 3,
    G.WMOBatch: ["WMOBatchVanillaToWod"] * 6 + ["WMOBatchLegionPlus"] * 5,
}
ANY = {wmo.WMO: (wmo, "AnyWMO"), root.WMORoot: (root, "AnyWMORoot"), group.WMOGroup: (group, "AnyWMOGroup"),
       group.WMOGroupBody: (group, "AnyWMOGroupBody"), G.WMOGroupHeader: (G, "AnyWMOGroupHeader"),
       G.WMOBatch: (G, "AnyWMOBatch")}


@pytest.mark.parametrize("family", FOR_VERSION, ids=lambda c: c.__name__)
def test_for_version_and_any(family):
    names = FOR_VERSION[family]
    module, alias = ANY[family]
    union = getattr(module, alias)
    distinct = list(dict.fromkeys(names))
    assert [c.__name__ for c in union.__args__] == distinct
    for e, name in zip(EXPANSIONS, names):
        a, b = family.for_version(e), family.for_version(int(e))
        assert type(a).__name__ == name and type(b) is type(a) and a is not b
        assert isinstance(a, union)
    with pytest.raises(TypeError):
        family.for_version(11)
    sigs = [s for s, _, _ in family.for_version.__nb_signature__]
    assert len(sigs) == 12
    assert sigs[-1] == "def for_version(expansion: ostrel.Expansion) -> Any" + family.__name__
    assert sigs[9] == ("def for_version(expansion: typing.Literal[ostrel.Expansion.Dragonflight]) -> " + names[9])
    # Reachable through an instance too.
    assert type(family.for_version(Expansion.Cata).for_version(Expansion.Legion)).__name__ == names[6]


def test_convert_signatures():
    sigs = wmo.WMO.convert.__nb_signature__
    assert len(sigs) == 12 and sigs[3][0] == "def convert(self, target: typing.Literal[ostrel.Expansion.Cata]) -> WMOCata"
    assert sigs[-1][0] == "def convert(self, target: ostrel.Expansion) -> AnyWMO"
    assert sigs[-1][1].startswith("Rebuild this assembly as the target expansion's concrete class,\n")


FAMILY_VALIDATE_DOC = (
    "Check the logical integrity contracts this file must satisfy to LOAD in\nthe client, which write() deliberately "
    "never enforces. Call it before\nwriting when you want to know the result will load. A file read from a\nclient "
    "and left unmodified reports no errors; warnings mark states real\nclient files ship.\n\nReturns:\n    every "
    "violated contract, each with its member path")


@pytest.mark.parametrize("family, wrong", [
    (wmo.WMO, root.WMORootLegion()), (root.WMORoot, group.WMOGroupCata()),
    (group.WMOGroup, group.WMOGroupBodyCata()), (group.WMOGroupBody, group.WMOGroupCata()),
])
def test_family_validate_dispatch(family, wrong):
    assert family.validate.__nb_signature__[0][:2] == (
        "def validate(self) -> ostrel.formats.ValidationReport", FAMILY_VALIDATE_DOC)
    assert family.ensure_valid.__nb_signature__[0][0] == "def ensure_valid(self) -> None"
    text = f"^expected a {family.__name__} instance$"
    for bad in (wrong, family(), object()):
        with pytest.raises(TypeError, match=text):
            family.validate(bad)
        with pytest.raises(TypeError, match=text):
            family.ensure_valid(bad)
    with pytest.raises(TypeError):  # the runtime refuses None as self before the method runs
        family.validate(None)
    # Every era of the family dispatches to its own entity.
    for e in EXPANSIONS:
        entity = family.for_version(e)
        report = family.validate(entity)
        assert [(i.path, i.message) for i in report.issues] == [(i.path, i.message) for i in entity.validate().issues]
        assert family.validate(entity) is not report


def test_dispatch_refuses_unconstructed_instances():
    blank = wmo.WMOCata.__new__(wmo.WMOCata)
    for call in (lambda: wmo.WMO.validate(blank), lambda: blank.convert(Expansion.Cata),
                 lambda: wmo.WMO.write(blank, ostrel.VectorChunkBlob(), [])):
        with pytest.raises((TypeError, RuntimeError)):
            call()
    body = group.WMOGroupBodyBfa.__new__(group.WMOGroupBodyBfa)
    with pytest.raises((TypeError, RuntimeError)):
        group.WMOGroupBody.validate(body)
    with pytest.raises((TypeError, RuntimeError)):
        body.vertices


def test_subclass_instances_dispatch_to_their_era():
    class Mine(wmo.WMOBfa):
        pass

    m = Mine()
    m.root.mver = 16
    assert wmo.WMO.validate(m).error_count == m.validate().error_count == 1
    with pytest.raises(ostrel.InvalidEntityState):
        wmo.WMO.ensure_valid(m)
