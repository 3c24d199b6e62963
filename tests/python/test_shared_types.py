"""formats (string blocks, validation, blobs), formats.common, the copy protocol and the binder's
table-driven properties and entity methods."""

import copy
import inspect
import math
import sys
import warnings

import pytest

import ostrel
from ostrel import formats
from ostrel.formats import common as c


def test_string_block():
    b = formats.StringBlock()
    assert b.empty and b.size == 0 and b.entries() == [] and b.at(0) == ""
    assert b.add("a") == 0 and b.add("bc") == 2
    assert b.size == 5 and not b.empty
    assert (b.at(2), b.at(3), b.at(1), b.at(9)) == ("bc", "c", "", "")
    entries = b.entries()
    assert [(e.offset, e.value) for e in entries] == [(0, "a"), (2, "bc")]
    entries[0].value = "changed"
    assert b.entries()[0].value == "a"
    assert formats.StringBlock.Entry(4, "x").offset == 4
    with pytest.raises(TypeError):
        formats.StringBlock.Entry(offset=4)
    with pytest.raises(TypeError):
        b.at(-1)
    assert "Args:\n    offset: byte offset into the on-disk blob\n" in formats.StringBlock.at.__doc__
    assert formats.StringBlock.entries.__doc__.startswith("entries(self) -> list[ostrel.formats.StringBlock.Entry]\n")


def test_validation_types():
    Sev = formats.ValidationSeverity
    assert Sev.error == 1 and Sev.warning == 0
    assert formats.ValidationIssue(1, "p", "m") == formats.ValidationIssue(Sev.error, "p", "m")
    blank = formats.ValidationIssue()
    assert (blank.severity, blank.path, blank.message) == (Sev.error, "", "")
    r = formats.ValidationReport()
    assert (r.ok, r.truncated, r.size, r.error_count, r.warning_count) == (True, False, 0, 0, 0)
    r.issues.append(formats.ValidationIssue(Sev.warning, "a", "w"))
    assert r.ok and r.warning_count == 1
    r.issues.append(formats.ValidationIssue(Sev.error, "b", "e"))
    assert not r.ok and r.error_count == 1 and r.size == 2
    assert r == copy.deepcopy(r) and r != formats.ValidationReport()
    assert formats.ValidationSeverity.__doc__.endswith(
        "Attributes:\n"
        "    warning: Suspicious, but real client files ship it; the file loads.\n"
        "    error: The client would misread or crash on a file written like this.\n")


def test_chunk_blob():
    assert formats.ChunkBlob() == formats.ChunkBlob()
    assert formats.ChunkBlob().empty and formats.ChunkBlob().size == 0


def test_common_defaults_and_keywords():
    assert c.C4Quaternion().w == 1.0 and c.C4Quaternion(x=0.0).w == 1.0 and c.C4Vector().w == 0.0
    assert c.SMMapObjDef().scale == 0 and c.SMMapObjDef(name_id=1).scale == 0
    assert c.SMDoodadDef().scale == 1024 and c.SMDoodadDef(name_id=7).scale == 1024
    x = c.CImVector(1, 2, 3, 4)
    assert (x.b, x.g, x.r, x.a) == (1, 2, 3, 4)
    assert c.CArgb(1, 2, 3, 4).r == 1
    plane = c.C4Plane(distance=2.0)
    assert plane.distance == 2.0 and plane.normal == c.C3Vector()
    box = c.CAaBox(max=c.C3Vector(1, 1, 1))
    assert box.min == c.C3Vector() and box.max.x == 1.0
    assert math.isclose(c.fixed16(value=-32768).as_float, -32768 / 32767.0, rel_tol=1e-6)
    m = c.C34Matrix(columns=[c.C3Vector(i, 0, 0) for i in range(4)])
    assert [col.x for col in m.columns] == [0.0, 1.0, 2.0, 3.0]


@pytest.mark.parametrize("cls,field,bad", [
    (c.CArgb, "r", 256), (c.CArgb, "a", -1), (c.fixed16, "value", 40000),
    (c.SMMapObjDef, "flags", 70000), (c.C2iVector, "x", 2**31), (c.C3Vector, "x", "1"),
])
def test_out_of_range_fields_are_refused(cls, field, bad):
    obj = cls()
    with pytest.raises(TypeError):
        setattr(obj, field, bad)
    assert getattr(obj, field) == 0


def test_flags_combine_to_plain_ints():
    bits = c.MapObjDefFlags.has_scale | c.MapObjDefFlags.entry_is_fdid
    assert bits == 12 and type(bits) is int
    p = c.SMMapObjDef()
    p.flags = bits
    assert p.flags == 12
    assert "accept_proj_textures: Accepts projected textures (Legion+)." in c.DoodadDefFlags.__doc__


def test_equality():
    nan = float("nan")
    assert c.C3Vector(nan) != c.C3Vector(nan)
    assert c.C3Vector(0.0) == c.C3Vector(-0.0)
    assert (c.C3Vector() == c.C2Vector()) is False


def test_record_views_and_deep_copies():
    p = c.SMMapObjDef()
    p.position.x = 5.0
    assert p.position.x == 5.0
    d = copy.deepcopy(p)
    d.position.x = 1.0
    assert p.position.x == 5.0 and d == c.SMMapObjDef(position=c.C3Vector(1.0))
    p.extents = c.CAaBox(c.C3Vector(1, 2, 3))
    assert p.extents.min.z == 3.0


class Tagged(c.C3Vector):
    __slots__ = ("tag",)


def test_copy_protocol_of_subclasses():
    class Sub(c.C3Vector):
        pass
    s = Sub(1, 2, 3)
    s.extra = [1]
    shallow, deep = copy.copy(s), copy.deepcopy(s)
    assert type(shallow) is Sub and type(deep) is Sub
    assert shallow.extra is s.extra and deep.extra == s.extra and deep.extra is not s.extra
    assert (deep.x, deep.y, deep.z) == (1.0, 2.0, 3.0)
    s.self_ref = s
    again = copy.deepcopy(s)
    assert again.self_ref is again  # the memo entry is set before the dict is copied

    t = Tagged(4)
    t.tag = "slot"
    t2 = copy.deepcopy(t)
    assert t2.tag == "slot" and t2.x == 4.0


@pytest.mark.parametrize("replacement", [
    lambda built: 12345678,  # not an instance at all
    lambda built: built,     # an instance of the class whose value is already built
], ids=["foreign object", "constructed instance"])
def test_copy_refuses_a_new_that_gives_no_fresh_instance(replacement):
    class Sub(c.C3Vector):
        pass
    s, built = Sub(1, 2, 3), Sub(4, 5, 6)
    Sub.__new__ = staticmethod(lambda cls: replacement(built))
    for copier in (copy.copy, copy.deepcopy):
        with pytest.raises(TypeError, match="__new__ did not return a new, uninitialised instance"):
            copier(s)
    assert (s.x, s.y, s.z, built.x) == (1.0, 2.0, 3.0, 4.0)


@pytest.mark.parametrize("base, derived", [
    (formats.wdl.WDL, formats.wdl.WDLVanilla),        # default constructors
    (formats.wdt.WDT, formats.wdt.WDTVanillaToMop),
    (ostrel.db.TableBase, ostrel.db.tables.MapVanilla),
])
def test_base_methods_refuse_an_instance_of_a_derived_class(base, derived):
    # The base's storage is not the derived value: building or copying it
    # there would leave the derived destructor to run on garbage.
    blank = derived.__new__(derived)
    with pytest.raises(TypeError):
        base.__init__(blank)
    derived.__init__(blank)
    for method in (lambda: base.__copy__(blank), lambda: base.__deepcopy__(blank, {})):
        with pytest.raises(TypeError, match=f"^{base.__name__}.__(deep)?copy__ cannot copy a {derived.__name__} instance"):
            method()
    assert type(copy.copy(blank)) is derived



@pytest.mark.parametrize("make, name", [
    (formats.wdl.WDLVanilla, "heightmaps"),                      # view
    (formats.adt.chunks.SMLayer, "animation_rotation"),          # computed
    (formats.wdt.root.WDTRootBfa, "tiles"),
    (formats.wmo.group.WMOGroupBodyCata, "polys"),
    (formats.wmo.root.chunks.SMODoodadSet, "name"),
    (formats.StringBlock, "size"),                               # defined outside the registrar
    (formats.ValidationReport, "ok"),
    (formats.ChunkBlob, "empty"),
    (formats.common.fixed16, "as_float"),
    (formats.blp.BLP, "mip_count"),
    (ostrel.ClientVersion, "storage_kind"),
    (ostrel.db.tables.MapVanilla, "fully_decoded"),
    (ostrel.VectorC3Vector, "__array_interface__"),
])
def test_refused_assignments_name_the_property(make, name):
    # Python 3.13 quotes the name of the getter; 3.12 names no property here.
    with pytest.raises(AttributeError) as err:
        setattr(make(), name, None)
    owner = make.__name__
    named = f"property '{name}' of '{owner}' object has no setter"
    assert str(err.value) == (named if sys.version_info >= (3, 13) else f"property of '{owner}' object has no setter")


@pytest.mark.parametrize("make, name, value", [
    (ostrel.ClientVersion, "major", "3"),
    (ostrel.FileDataID, "value", -1),
    (lambda: ostrel.FileKey("a.wdt"), "path", 3),
    (ostrel.db.LocString8, "flags", "x"),
    (lambda: ostrel.db.EncryptedSection(1, 2, []), "key_hash", None),
])
def test_refused_values_name_the_setter(make, name, value):
    with pytest.raises(TypeError, match=rf"^{name}\(\): incompatible"):
        setattr(make(), name, value)


@pytest.mark.parametrize("cls, call", [
    (formats.wdl.WDLVanilla, lambda x: x.read(b"")),
    (formats.wdl.WDLVanilla, lambda x: x.write()),
    (formats.wdl.WDLVanilla, lambda x: x.ocean_mask_tiles()),
    (formats.wdt.root.WDTRootBfa, lambda x: x.validate()),
    (formats.wmo.group.WMOGroupBodyCata, lambda x: x.ensure_valid()),
    (formats.wmo.root.chunks.SMOHeader, copy.copy),
    (formats.adt.LiquidInstance, lambda x: x.vertex_count()),
    (formats.adt.chunks.SLVert, lambda x: x.as_magma()),
    (formats.adt.chunks.SMChunk, lambda x: x.set_holes_high_res(1)),
    (formats.wmo.group.chunks.SMOLVert, lambda x: x.as_magma()),
    (formats.wmo.root.chunks.LightExtension, lambda x: x.gradients),
    # the property definers, the containers and the accessors written by hand
    (c.C3Vector, lambda x: x.x),
    (c.C3Vector, lambda x: setattr(x, "x", 1.0)),
    (c.CAaBox, lambda x: x.min),                                 # view
    (c.CAaBox, lambda x: setattr(x, "min", c.C3Vector())),
    (c.fixed16, lambda x: x.as_float),
    (formats.ValidationIssue, lambda x: x.severity),             # enum
    (formats.ValidationReport, lambda x: x.issues),              # read-only view
    (formats.ValidationReport, lambda x: x.ok),
    (formats.StringBlock, lambda x: x.size),
    (formats.blp.Image, lambda x: x.pixels),
    (formats.blp.BLP, lambda x: x.mip_count),
    (ostrel.audit.RoundtripReport, lambda x: x.unknown_chunks),
    (ostrel.ClientVersion, lambda x: x.build),
    (ostrel.ClientVersion, lambda x: setattr(x, "build", 1)),
    (ostrel.FileKey, lambda x: setattr(x, "fdid", None)),
    (ostrel.fs.FileSystemSettings, lambda x: x.casc_product),
    (ostrel.fs.FileSystem, lambda x: x.is_open),
    (ostrel.VectorC3Vector, lambda x: x.__array_interface__),
    (ostrel.VectorFloat, lambda x: x.__array_struct__),
    (ostrel.VectorFloat, lambda x: x.__array__()),
    (ostrel.VectorFloat, repr),
    (ostrel.ArrayC3Vectorx3, lambda x: x.__array_interface__),
    (ostrel.VectorC3Vector, lambda x: x.append(c.C3Vector())),
    (ostrel.VectorFloat, lambda x: x[0:1]),
    (ostrel.VectorFloat, lambda x: next(iter(x))),
    (ostrel.ArrayC3Vectorx3, len),
    (ostrel.ClientVersion, lambda x: x < ostrel.ClientVersion()),
    (formats.ValidationIssue, lambda x: x == formats.ValidationIssue()),
    (formats.StringBlock, lambda x: x.add("a")),
    (formats.blp.BLP, lambda x: x.decode()),
    (formats.blp.Image, lambda x: x == formats.blp.Image()),
    (ostrel.fs.FileSystem, lambda x: x.close()),
    (formats.m2.SkeletonLegionPlus, lambda x: x.effective_bone_fdids()),
    (ostrel.db.RecordVector, len),
    (ostrel.db.RecordVector, lambda x: x[0]),
    (ostrel.db.RecordVector, lambda x: x.append(None)),
    (ostrel.db.RecordVectorIter, next),
])
def test_unconstructed_instances_raise_without_a_warning(cls, call):
    blank = cls.__new__(cls)
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        with pytest.raises(RuntimeError):
            call(blank)
    assert caught == []


def _bound_classes():
    seen, classes = set(), {}

    def walk(module):
        if id(module) in seen:
            return
        seen.add(id(module))
        for value in vars(module).values():
            if isinstance(value, type) and value.__module__.startswith("ostrel"):
                classes.setdefault(f"{value.__module__}.{value.__qualname__}", value)
            elif type(value) is type(ostrel) and value.__name__.startswith("ostrel") \
                    and not value.__name__.startswith("ostrel.db"):
                walk(value)

    walk(ostrel)
    return [cls for _, cls in sorted(classes.items())]


def test_no_property_or_method_of_an_unconstructed_instance_warns():
    # Every property is read and every method called without arguments.
    warned = []
    for cls in _bound_classes():
        try:
            blank = cls.__new__(cls)
        except TypeError:
            continue
        for name in dir(cls):
            attr = inspect.getattr_static(cls, name, None)
            if isinstance(attr, property):
                use = lambda: getattr(blank, name)
            elif type(attr).__name__ == "nb_method" and name not in ("__init__", "__new__"):
                use = lambda: getattr(blank, name)()
            else:
                continue
            with warnings.catch_warnings(record=True) as caught:
                warnings.simplefilter("always")
                try:
                    use()
                except Exception:
                    pass
            if caught:
                warned.append(f"{cls.__module__}.{cls.__qualname__}.{name}")
    assert warned == []
