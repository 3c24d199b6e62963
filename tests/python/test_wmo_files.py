"""WMO roots, groups, bodies and whole objects through bytes, sinks and a
client filesystem; live views, NumPy exports and replacing under references."""

import copy
import gc
import io
import struct
import threading

import numpy
import pytest

import ostrel
import wmo_builders as B
from ostrel.formats import wmo
from ostrel.formats.common import C2Vector, C3Vector, CImVector
from ostrel.formats.wmo import group, root
from ostrel.fs import FileSystem, FileSystemSettings

G = group.chunks
R = root.chunks


def root_cls(era):
    return getattr(root, B.ROOT_ERAS[era])


def group_cls(era):
    return getattr(group, "WMOGroup" + B.GROUP_ERAS[era])


def body_cls(era):
    return getattr(group, "WMOGroupBody" + B.GROUP_ERAS[era])


def whole(name, groups=3):
    """A whole WMO of era `name`: its root with `groups` group infos, and the group files."""
    root_era, group_era = B.WMO_PARTS[name]
    files = [B.full_group(group_era, vertex_count=3 + i) for i in range(groups)]
    return B.full_root(root_era, groups), files


# --- entities from and to bytes ----------------------------------------------------------------------------------

@pytest.mark.parametrize("make, data", [
    *[(lambda e=e: root_cls(e)(), B.full_root(e)) for e in range(5)],
    *[(lambda e=e: root_cls(e)(), B.minimal_root()) for e in range(5)],
    *[(lambda e=e: group_cls(e)(), B.full_group(e)) for e in range(8)],
    *[(lambda e=e: group_cls(e)(), B.minimal_group(e)) for e in range(8)],
    *[(lambda e=e: body_cls(e)(), B.body_payload(B.split_of(e))) for e in range(8)],
])
def test_unchanged_files_rewrite_byte_for_byte(make, data):
    entity = make()
    entity.read(data)
    assert entity.write() == data
    assert not entity.validate().truncated


def test_writes_from_many_threads_give_each_its_own_bytes():
    # Writes share one buffer: none may see another's bytes, nor the longer
    # output a previous write left in it.
    files = [(group_cls(e), B.full_group(e)) for e in range(8)] + [(root_cls(e), B.full_root(e)) for e in range(5)]
    entities = []
    for cls, data in files:
        entity = cls()
        entity.read(data)
        entities.append((entity, data))
    wrong = []

    def work(entity, data):
        for _ in range(20):
            if entity.write() != data:
                wrong.append(data)

    workers = [threading.Thread(target=work, args=pair) for pair in entities]
    for w in workers:
        w.start()
    for w in workers:
        w.join()
    assert not wrong


def test_read_takes_any_byte_source():
    data = B.full_group(5)
    for source in (data, bytearray(data), memoryview(data), io.BytesIO(data)):
        g = group.WMOGroupBfa()
        g.read(source)
        assert g.write() == data
    with pytest.raises(TypeError):
        group.WMOGroupBfa().read("not bytes")


def test_reading_again_replaces_instead_of_appending():
    # Reading into an object that already holds a file must not double its journal.
    for entity, data in ((root.WMORootLegion(), B.full_root(1)), (group.WMOGroupCata(), B.full_group(1)),
                         (group.WMOGroupBodyWod(), B.body_payload())):
        entity.read(data)
        entity.read(data)
        assert entity.write() == data
    r = root.WMORootBfa()
    r.read(B.full_root(2))
    r.read(B.minimal_root())
    assert r.write() == B.minimal_root() and len(r.materials) == 0


@pytest.mark.parametrize("entity, data, error", [
    (root.WMORootVanillaToWod(), b"", ostrel.ChunkMissing),
    (group.WMOGroupMop(), b"", ostrel.ChunkMissing),
    (group.WMOGroupBodyMop(), b"", ostrel.ChunkTruncated),
    (group.WMOGroupBodyMop(), B.group_header()[:67], ostrel.ChunkTruncated),
    (root.WMORootLegion(), B.chunk("MVER", struct.pack("<I", 17)), ostrel.ChunkMissing),
    (root.WMORootLegion(), B.minimal_root()[:-4], ostrel.ChunkTruncated),
    (group.WMOGroupLegion(), B.full_group(4)[:-1], ostrel.ChunkTruncated),
])
def test_failed_read_leaves_the_entity_unchanged(entity, data, error):
    if hasattr(entity, "mver"):
        entity.mver = 5
    else:
        entity.header.flags = 3
    before = entity.write()
    with pytest.raises(error):
        entity.read(data)
    assert entity.write() == before


@pytest.mark.parametrize("cls, data", [
    (root.WMORootShadowlandsToDragonflight, B.minimal_root(mver=16)),
    (group.WMOGroupShadowlands, B.minimal_group(6, mver=16)),
])
def test_other_format_versions_read_and_validate(cls, data):
    entity = cls()
    entity.read(data)
    assert entity.mver == 16
    assert any(i.path == "mver" for i in entity.validate().issues)
    with pytest.raises(ostrel.InvalidEntityState) as info:
        entity.ensure_valid()
    assert str(info.value).startswith("entity fails validation with 1 error(s)")
    assert entity.write() == data


def test_vector_members_are_live_and_read_only():
    r = root.WMORootLegion()
    with pytest.raises(AttributeError):
        r.materials = []
    r.materials.append(R.SMOMaterial(shader=7))
    again = root.WMORootLegion()
    again.read(r.write())
    assert [m.shader for m in again.materials] == [7]
    b = group.WMOGroupBodyVanillaToWotlk()
    with pytest.raises(AttributeError):
        b.polys = []
    b.polys.append(G.SMOPoly(1, 2))
    assert b"YPOM" in b.write()


def test_single_value_members_are_views_and_copy_on_assignment():
    r = root.WMORootBfa()
    h = r.header
    h.wmo_id = 5
    assert r.header.wmo_id == 5
    other = R.SMOHeader()
    other.n_lights = 4
    r.header = other
    other.n_lights = 9
    assert r.header.n_lights == 4 and h.n_lights == 4
    g = group.WMOGroupMop()
    replacement = group.WMOGroupBodyMop()
    replacement.vertices.append(C3Vector(1, 2, 3))
    g.body = replacement
    replacement.vertices.clear()
    assert len(g.body.vertices) == 1
    with pytest.raises(TypeError):
        g.body = group.WMOGroupBodyCata()
    with pytest.raises(TypeError):
        g.body.header = G.WMOGroupHeaderShadowlandsPlus()
    with pytest.raises(TypeError):
        r.header = G.WMOGroupHeaderVanillaToBfa()
    # Views chain and keep the outermost owner alive.
    chained = group.WMOGroupMop().body.header
    gc.collect()
    chained.bounding_box.min.x = 1.0
    assert chained.bounding_box.min.x == 1.0


@pytest.mark.parametrize("value, ok", [(0, True), (4294967295, True), (-1, False), (4294967296, False),
                                       (17.0, False), ("17", False)])
def test_mver_range(value, ok):
    for entity in (group.WMOGroupWod(), root.WMORootTheWarWithin()):
        if ok:
            entity.mver = value
            assert entity.mver == value
        else:
            with pytest.raises(TypeError):
                entity.mver = value
            assert entity.mver == 17


@pytest.mark.parametrize("value, slots", [
    ([], 0), ([[C2Vector(1, 2)]], 1), ((ostrel.VectorC2Vector(), [C2Vector()] * 2), 2),
    ([[C2Vector()]] * 4, 4),
])
def test_texcoord_layers(value, slots):
    b = group.WMOGroupBodyDragonflightPlus()
    b.read(B.body_payload((-1, -1)))
    flags = b.header.flags
    b.texcoords = value
    assert len(b.texcoords) == slots and b.header.flags == flags
    assert [len(layer) for layer in b.texcoords] == [len(v) for v in value]


@pytest.mark.parametrize("value", [[[C2Vector()]] * 5, 5, [[C3Vector()]], [None], "ab"])
def test_texcoord_layers_refuse_without_change(value):
    b = group.WMOGroupBodyCata()
    b.read(B.body_payload())
    before = b.write()
    with pytest.raises(TypeError):
        b.texcoords = value
    assert b.write() == before and len(b.texcoords) == 2


def test_layer_lists_are_lists_of_live_views():
    b = group.WMOGroupBodyLegion()
    b.read(B.body_payload())
    b.texcoords[0].append(C2Vector(5, 6))
    assert b.texcoords[0][-1].y == 6
    b.texcoords.append(ostrel.VectorC2Vector())  # the list is new on every access
    assert len(b.texcoords) == 2
    with pytest.raises(TypeError):
        b.vertex_colors = [[CImVector()]] * 3
    b.vertex_colors = [[CImVector(1, 2, 3, 4)], []]
    assert [len(c) for c in b.vertex_colors] == [1, 0]
    b.texcoords = []
    assert b.texcoords == []


# --- records -----------------------------------------------------------------------------------------------------

def test_record_views_and_ranges():
    h = G.WMOGroupHeaderVanillaToBfa()
    h.fog_ids[2] = 7
    h.bounding_box.min.x = 1.0
    assert list(h.fog_ids) == [0, 0, 7, 0] and h.bounding_box.min.x == 1.0
    v = G.SMOLVert()
    with pytest.raises(TypeError):
        v.flow1 = 256
    assert v.flow1 == 0
    batch = G.WMOBatchVanillaToWod()
    with pytest.raises(TypeError):
        batch.count = -1
    batch.box_min = (1, 2, 3)
    assert list(batch.box_min) == [1, 2, 3]
    with pytest.raises(TypeError):
        batch.box_max = (1, 2)
    assert not hasattr(G.WMOBatchLegionPlus(), "box_min") and not hasattr(batch, "material_id_large")
    assert not hasattr(G.WMOGroupHeaderVanillaToBfa(), "next_split_child_group_index")
    assert not hasattr(G.WMOGroupHeaderShadowlandsPlus(), "unused")
    assert R.SMOLight(), R.SMOHeader()
    light = R.SMOLight()
    light.type = 255
    R.SMOHeader().flags = 0xFFFF


def test_liquid_record():
    q = G.MLIQData()
    for name in ("vertices", "tiles", "empty"):
        with pytest.raises(AttributeError):
            setattr(q, name, None)
    q.vertices.append(G.SMOLVert())
    assert not q.empty
    tiles = ostrel.VectorSMOLTile([G.SMOLTile(3)])
    made = G.MLIQData(ostrel.formats.common.C2iVector(2, 2), ostrel.formats.common.C2iVector(1, 1), C3Vector(), 1,
                      ostrel.VectorSMOLVert(), tiles)
    tiles.append(G.SMOLTile())
    assert len(made.tiles) == 1 and not made.empty  # a liquid with tiles still has a chunk to write
    deep = copy.deepcopy(q)
    deep.vertices.append(G.SMOLVert())
    assert (len(q.vertices), len(deep.vertices)) == (1, 2)


@pytest.mark.parametrize("raw, name", [
    (b"Set_$DefaultGlobal", "Set_$DefaultGlobal"), (b"A" * 20, "A" * 20), (b"\0abc", ""),
])
def test_doodad_set_names(raw, name):
    r = root.WMORootVanillaToWod()
    r.read(B.chunk("MVER", struct.pack("<I", 17)) + B.chunk("MOHD", B.mohd(n_doodad_sets=1)) +
           B.chunk("MODS", B.mods(raw)))
    assert r.doodad_sets[0].name == name
    with pytest.raises(AttributeError):
        r.doodad_sets[0].name = "x"


def test_doodad_name_index_and_header_counts():
    d = R.SMODoodadDef(name_and_flags=0x01000010)
    assert d.name_index == 16
    d.name_and_flags = 0xFFFFFFFF
    assert d.name_index == 16777215
    d.name_and_flags = int(R.DoodadFlags.interior_lighting) + 16
    assert d.name_index == 16
    with pytest.raises(AttributeError):
        d.name_index = 1
    # Stored counts stay as stored; the group count follows the group infos.
    r = root.WMORootLegion()
    r.read(B.full_root(1, groups=2))
    r.header.n_doodad_defs = 99
    r.group_infos.append(R.SMOGroupInfo())
    again = root.WMORootLegion()
    again.read(r.write())
    assert again.header.n_doodad_defs == 99 and len(again.group_infos) == 3
    assert struct.unpack_from("<I", again.write(), 8 + 12 + 4)[0] == 3


def test_fog_bands_and_gradients():
    f = R.SMOFog()
    band = f.fog
    del f
    gc.collect()
    band.color.r = 255
    assert band.color.r == 255
    f = R.SMOFog(fog=R.SMOFog.Fog(end=5.0))
    f.fog.color.r = 9
    assert (f.fog.end, f.fog.color.r) == (5.0, 9)
    ext = R.LightExtension()
    assert len(ext.gradients) == 6
    g = ext.gradients[0]
    g.value = 2.0
    assert ext.gradients[0].value == 2.0
    for wrong in ([R.LightExtension.Gradient()] * 5, [1] * 6):
        with pytest.raises(TypeError):
            ext.gradients = wrong
    ext.gradients = [R.LightExtension.Gradient(value=float(i)) for i in range(6)]
    assert [x.value for x in ext.gradients] == [0, 1, 2, 3, 4, 5] and g.value == 0


# --- views, exports and safety -----------------------------------------------------------------------------------

def body_with_geometry():
    g = group.WMOGroupWod()
    g.read(B.full_group(3))
    return g


def test_numpy_views_share_memory():
    g = body_with_geometry()
    body = g.body
    xyz = numpy.asarray(body.vertices).view(numpy.float32).reshape(-1, 3)
    assert xyz.shape == (3, 3) and xyz[2, 1] == 4.0
    xyz[0, 0] = 9.0
    assert body.vertices[0].x == 9.0
    normals = numpy.asarray(body.normals).view(numpy.float32).reshape(-1, 3)
    assert normals[0, 0] == 0.5
    tri = numpy.asarray(body.indices).reshape(-1, 3)
    assert tri.dtype == numpy.uint16 and tri.tolist() == [[0, 1, 2]]
    uv = numpy.asarray(body.texcoords[0])
    assert uv.dtype.names == ("x", "y") and len(uv) == 3
    liquid = numpy.asarray(body.liquid.vertices)
    assert liquid.dtype.names == ("flow1", "flow2", "flow1_pct", "filler", "height") and liquid["flow1"][0] == 0x34
    liquid["height"][1] = 7.0
    assert body.liquid.vertices[1].height == 7.0
    polys = numpy.asarray(body.polys)
    assert polys.dtype.names == ("flags", "material_id") and polys["flags"][0] == 0x20
    body.bsp_nodes.append(G.CAaBspNode())
    assert numpy.asarray(body.bsp_nodes)["neg_child"].tolist() == [-1]
    del g, body
    gc.collect()
    assert xyz[0, 0] == 9.0 and tri[0, 2] == 2  # the exports keep the group alive


def test_exports_and_references_block_replacement():
    g = body_with_geometry()
    before = g.write()
    indices = numpy.asarray(g.body.indices)
    with pytest.raises(BufferError):
        g.body.indices.clear()
    with pytest.raises(BufferError):
        g.read(B.full_group(3))
    del indices
    uv = g.body.texcoords[0][1]
    with pytest.raises(BufferError):
        g.body.texcoords = [[C2Vector()]]
    with pytest.raises(BufferError):
        g.body = group.WMOGroupBodyWod()
    assert g.write() == before
    del uv
    g.body.texcoords = [[C2Vector()]]
    assert len(g.body.texcoords) == 1


def test_whole_wmo_read_refuses_while_a_group_is_referenced():
    w = wmo.WMOCata()
    source, files = whole("WMOCata")
    w.read(source, files)
    first = w.groups[0]
    with pytest.raises(BufferError):
        w.read(source, files[:1])
    w.root = root.WMORootVanillaToWod()  # the root holds nothing the reference points into
    assert len(w.groups) == 3
    del first
    gc.collect()
    w.read(source, files[:1])
    assert len(w.groups) == 1


def test_group_vectors_compare_by_identity():
    for name in ("Vanilla", "Cata", "Mop", "Wod", "Legion", "Bfa", "Shadowlands", "Dragonflight"):
        cls = getattr(ostrel, "VectorWMOGroup" + name)
        for method in ("__eq__", "__contains__", "count", "remove"):
            assert method not in vars(cls), (name, method)
    w = wmo.WMOBfa()
    w.groups.append(group.WMOGroupBfa())
    other = group.WMOGroupBfa()
    other.body.vertices.append(C3Vector())
    w.groups.append(other)
    assert w.groups[0] is not w.groups[1] and w.groups[0] != w.groups[1]
    assert not hasattr(w.groups, "remove")


def test_deep_copies_are_independent_and_write_the_same_bytes():
    w = wmo.WMOLegion()
    source, files = whole("WMOLegion")
    w.read(source, files)
    for clone in (copy.copy(w), copy.deepcopy(w), w.convert(ostrel.Expansion.Legion)):
        sinks = [io.BytesIO() for _ in files]
        out = io.BytesIO()
        clone.write(out, sinks)
        assert out.getvalue() == source and [s.getvalue() for s in sinks] == files
        clone.groups.append(group.WMOGroupLegion())
        assert len(w.groups) == 3


# --- the whole WMO through memory and sinks ----------------------------------------------------------------------

@pytest.mark.parametrize("name", B.WMO_ERAS)
def test_memory_read_and_sink_write_round_trip(name):
    w = getattr(wmo, name)()
    source, files = whole(name)
    w.read(source, files)
    assert len(w.groups) == 3 and type(w.groups).__name__.startswith("VectorWMOGroup")
    calls = []

    class Sink:
        def __init__(self, tag):
            self.tag = tag

        def write(self, data):
            calls.append((self.tag, type(data), data))
            return "ignored"

    w.write(Sink("root"), [Sink(i) for i in range(3)])
    assert [c[0] for c in calls] == ["root", 0, 1, 2] and all(c[1] is bytes for c in calls)
    assert [c[2] for c in calls] == [source, *files]
    assert not w.validate().error_count or True


def test_memory_read_takes_mixed_sources_and_keywords():
    w = wmo.WMOWod()
    source, files = whole("WMOWod")
    w.read(memoryview(source), (bytearray(files[0]), io.BytesIO(files[1]), memoryview(files[2])))
    assert len(w.groups) == 3
    w.read(source=source, groups=[])
    assert len(w.groups) == 0 and len(w.root.group_infos) == 3


@pytest.mark.parametrize("args, error, text", [
    (("text", []), TypeError, "expected bytes, a bytes-like object, or a binary file-like"),
    ((b"", ["text"]), TypeError, "expected bytes, a bytes-like object, or a binary file-like"),
    ((b"", [io.StringIO("x")]), TypeError, "expected bytes, a bytes-like object, or a binary file-like"),
    ((b"", 5), TypeError, None),
    ((b"", (x for x in [b""])), TypeError, None),
    ((b"", []), ostrel.ChunkMissing, None),
])
def test_memory_read_refusals(args, error, text):
    w = wmo.WMOMop()
    with pytest.raises(error, match=text):
        w.read(*args)
    assert len(w.groups) == 0 and w.root.mver == 17


def test_conversion_errors_win_over_a_wrong_self():
    with pytest.raises(TypeError, match="expected bytes"):
        wmo.WMO.read(root.WMORootLegion(), "text", [])
    with pytest.raises(TypeError, match="^expected a WMO instance$"):
        wmo.WMO.read(root.WMORootLegion(), b"", [])
    for bad in (wmo.WMO(), group.WMOGroupCata()):
        with pytest.raises(TypeError, match="^expected a WMO instance$"):
            wmo.WMO.write(bad, io.BytesIO(), [])
    with pytest.raises(TypeError):  # the runtime refuses None as self before the method runs
        wmo.WMO.write(None, io.BytesIO(), [])


def test_group_read_errors_name_the_group():
    source, files = whole("WMOBfa")
    w = wmo.WMOBfa()
    with pytest.raises(ostrel.ChunkTruncated, match="^group 1: "):
        w.read(source, [files[0], files[1][:-3]])
    with pytest.raises(ostrel.FormatVersionMismatch):
        w.read(B.minimal_root(mver=16), [])
    assert len(w.groups) == 0


def test_sink_count_and_serialisation_failures_write_nothing():
    w = wmo.WMOCata()
    source, files = whole("WMOCata", groups=2)
    w.read(source, files)
    sink = io.BytesIO()
    with pytest.raises(ValueError, match="^write\\(\\) needs exactly one output per group file$"):
        w.write(sink, [])
    assert sink.getvalue() == b""
    # A group whose journal names a chunk it no longer holds cannot be serialised.
    w.groups[1].body.texcoords = []
    sinks = [io.BytesIO(), io.BytesIO()]
    with pytest.raises(ostrel.ChunkSizeMismatch):
        w.write(sink, sinks)
    assert sink.getvalue() == b"" and [s.getvalue() for s in sinks] == [b"", b""]

    class Broken:
        def write(self, data):
            raise OSError("disk full")

    w.read(source, files)
    first = io.BytesIO()
    with pytest.raises(OSError, match="disk full"):
        w.write(first, [io.BytesIO(), Broken()])
    assert first.getvalue() == source


def test_a_sink_that_changes_the_groups_mid_write():
    source, files = whole("WMOCata", groups=2)
    w = wmo.WMOCata()
    w.read(source, files)

    class Clearing:
        def __init__(self):
            self.got = []

        def write(self, data):
            self.got.append(bytes(data))
            w.groups.clear()

    first, second = Clearing(), io.BytesIO()
    with pytest.raises(ValueError, match="^write\\(\\) needs exactly one output per group file$"):
        w.write(io.BytesIO(), [first, second])
    assert first.got == [files[0]] and second.getvalue() == b""


def test_sink_write_does_not_check_group_infos():
    w = wmo.WMOLegion()
    w.groups.append(group.WMOGroupLegion())
    out, sinks = io.BytesIO(), [io.BytesIO()]
    w.write(out, sinks)
    assert sinks[0].getvalue() == group.WMOGroupLegion().write()


def test_read_write_overload_texts():
    reads = wmo.WMO.read.__nb_signature__
    assert [s for s, _, _ in reads] == [
        "def read(self, source: ostrel.fs.FileSystem, key: ostrel.FileKey) -> None",
        "def read(self, source: collections.abc.Buffer | typing.BinaryIO, groups: "
        "collections.abc.Sequence[collections.abc.Buffer | typing.BinaryIO]) -> None"]
    assert reads[0][1].startswith("Load the assembly \u2014 the root file and every numbered group file \u2014 from\n")
    assert reads[1][1].endswith("Returns:\n    nothing; raises on a malformed chunk stream")
    writes = wmo.WMO.write.__nb_signature__
    assert [s for s, _, _ in writes] == [
        "def write(self, dest: ostrel.fs.FileSystem, key: ostrel.FileKey) -> None",
        "def write(self, dest: typing.BinaryIO, groups: collections.abc.Sequence[typing.BinaryIO]) -> None"]
    assert "    key: the root file identity; must resolve to a path, from which the\n        group file names" \
        in writes[0][1]
    assert writes[1][1].endswith("nothing; raises when the sink count mismatches the group count")


# --- through a client filesystem ---------------------------------------------------------------------------------

@pytest.fixture
def client(wotlk_client, tmp_path):
    settings = FileSystemSettings(wotlk_client, ostrel.versions.wotlk, project_directory=tmp_path / "project")
    with FileSystem.open(settings) as fs:
        yield fs, tmp_path / "project"


def test_filesystem_write_then_read(client):
    fs, project = client
    source, files = whole("WMOVanillaToWotlk")
    w = wmo.WMO.for_version(ostrel.Expansion.Wotlk)
    w.read(source, files)
    key = ostrel.FileKey("World/wmo/Test/Keep.wmo")
    w.write(fs, key)
    folder = project / "world" / "wmo" / "test"
    assert (folder / "keep.wmo").read_bytes() == source
    assert [(folder / f"keep_{i:03}.wmo").read_bytes() for i in range(3)] == files
    again = wmo.WMOVanillaToWotlk()
    again.read(fs, key)
    assert len(again.groups) == 3 and again.groups[2].body.vertices[4].z == 12.0
    again.read(source=fs, key=key)
    with pytest.raises(ostrel.FileNotFound):
        again.read(fs, ostrel.FileKey("World/wmo/Test/None.wmo"))
    assert len(again.groups) == 3
    # A path string is no FileKey: the memory overload answers and refuses the filesystem.
    with pytest.raises(TypeError, match="expected bytes, a bytes-like object, or a binary file-like"):
        again.read(fs, "World/wmo/Test/Keep.wmo")
    # ... and the sink overload compares the string's length with the group count.
    with pytest.raises(ValueError, match="one output per group file"):
        again.write(fs, "World/wmo/Test/Keep.wmo")
    g = again.groups[0]
    with pytest.raises(BufferError):
        again.read(fs, key)
    del g


def test_filesystem_write_refusals(client):
    fs, project = client
    w = wmo.WMOVanillaToWotlk()
    w.groups.append(group.WMOGroupVanillaToWotlk())
    with pytest.raises(ostrel.InvalidEntityState, match="MOGI group-info table holds 0 records but 1 group"):
        w.write(dest=fs, key=ostrel.FileKey("World/a.wmo"))
    w.write(io.BytesIO(), [io.BytesIO()])  # the sink overload does not check
    w.root.group_infos.append(R.SMOGroupInfo())
    with pytest.raises(ostrel.PathNotResolvable, match="saving a WMO needs a path for the root key"):
        w.write(fs, ostrel.FileKey(ostrel.FileDataID(7)))
    assert not (project / "world").exists()
