"""Array* and Vector* container classes, their live references and exports."""

import gc

import numpy as np
import pytest

import ostrel
from ostrel.formats import common

LENGTH_ERROR = "expected a sequence of the array's fixed length"


def test_array_construction():
    a = ostrel.ArrayUnsignedIntx8()
    assert list(a) == [0] * 8 and len(a) == 8 and bool(a)
    assert list(ostrel.ArrayUnsignedIntx8(range(8))) == list(range(8))
    assert list(ostrel.ArrayUnsignedCharx4(b"abcd")) == [97, 98, 99, 100]
    assert list(ostrel.ArrayFloatx3([1, 2, 3])) == [1.0, 2.0, 3.0]
    for bad in (range(7), range(9)):
        with pytest.raises(ValueError, match=LENGTH_ERROR):
            ostrel.ArrayUnsignedIntx8(bad)
    with pytest.raises(RuntimeError, match="std::bad_cast"):
        ostrel.ArrayUnsignedIntx8([1.5] * 8)
    with pytest.raises(TypeError):
        ostrel.ArrayUnsignedIntx8(5)

    def failing():
        yield 1
        raise KeyError("from the iterator")
    with pytest.raises(KeyError):
        ostrel.ArrayUnsignedIntx8(failing())


def test_array_draws_at_most_one_item_past_its_length():
    drawn = []

    def endless():
        while True:
            drawn.append(len(drawn))
            yield 0
    with pytest.raises(ValueError, match=LENGTH_ERROR):
        ostrel.ArrayUnsignedIntx4(endless())
    assert len(drawn) == 5


@pytest.mark.parametrize("cls,element", [
    (ostrel.ArrayUnsignedIntx8, "int"),
    (ostrel.ArrayFloatx3, "float"),
    (ostrel.ArrayC3Vectorx3, "ostrel.formats.common.C3Vector"),
])
def test_array_signatures_name_the_element(cls, element):
    assert f"__init__(self, iterable: collections.abc.Iterable[{element}]) -> None" in cls.__init__.__doc__
    assert cls.__iter__.__doc__ == f"__iter__(self) -> collections.abc.Iterator[{element}]"
    assert cls.__getitem__.__doc__ == f"__getitem__(self, arg: int, /) -> {element}"


def test_array_indexing():
    a = ostrel.ArrayUnsignedIntx8(range(8))
    assert (a[-1], a[-8], a[0]) == (7, 0, 0)
    for index in (8, -9):
        with pytest.raises(IndexError, match="array index out of range"):
            a[index]
        with pytest.raises(IndexError):
            a[index] = 1
    for value in (-1, 2**32, 1.5):
        with pytest.raises(TypeError):
            a[0] = value
    assert a[0] == 0
    b = ostrel.ArrayUnsignedIntx8(a)
    b[0] = 5
    assert a[0] == 0
    assert ostrel.ArrayUnsignedIntx8(range(8)) != ostrel.ArrayUnsignedIntx8(range(8))


def test_array_of_records_hands_out_live_references():
    m = ostrel.ArrayC2Vectorx2()
    m[0].x = 1.0
    assert m[0].x == 1.0
    for element in m:
        element.y = 2.0
    assert [e.y for e in m] == [2.0, 2.0]
    m[1] = common.C2Vector(7.0, 8.0)
    assert (m[1].x, m[1].y) == (7.0, 8.0)


def test_array_member_views_keep_their_owner():
    matrix = common.C33Matrix()
    columns = matrix.columns
    del matrix
    gc.collect()
    columns[0].x = 4.0
    assert columns[0].x == 4.0
    owner = common.C33Matrix()
    owner.columns = [common.C3Vector(1, 2, 3)] * 3
    assert owner.columns[2].z == 3.0
    with pytest.raises(TypeError):
        owner.columns = [common.C3Vector()] * 2
    assert owner.columns[0].x == 1.0


@pytest.mark.parametrize("cls,has_array,has_interface,has_struct", [
    (ostrel.ArrayC4Planex6, False, False, False),
    (ostrel.ArrayFloatx3, True, False, False),
    (ostrel.ArrayC3Vectorx3, False, True, False),
    (ostrel.VectorFloat, True, False, True),
    (ostrel.VectorC3Vector, False, True, True),
    (ostrel.VectorC44Matrix, False, False, False),
])
def test_export_hooks(cls, has_array, has_interface, has_struct):
    assert hasattr(cls, "__array__") == has_array
    assert hasattr(cls, "__array_interface__") == has_interface
    assert hasattr(cls, "__array_struct__") == has_struct


def test_array_struct_views_of_vectors():
    # NumPy takes the struct export first: the same values and dtype as the
    # dict export, and storage shared both ways.
    v = ostrel.VectorC3Vector([common.C3Vector(1, 2, 3), common.C3Vector(4, 5, 6)])
    n = np.asarray(v)
    assert n.dtype == np.dtype([("x", "<f4"), ("y", "<f4"), ("z", "<f4")]) and n.shape == (2,)
    assert n["z"].tolist() == [3.0, 6.0]
    n[1]["x"] = 9
    assert v[1].x == 9.0
    f = np.asarray(ostrel.VectorFloat([0.5, 1.5]))
    assert f.dtype == np.float32 and f.tolist() == [0.5, 1.5]
    assert np.asarray(ostrel.VectorC3Vector()).shape == (0,)


def test_array_interface_dict():
    a = ostrel.ArrayC2Vectorx2()
    d = a.__array_interface__
    assert list(d) == ["shape", "typestr", "descr", "data", "version"]
    assert d["shape"] == (2,) and d["typestr"] == "|V8" and d["version"] == 3
    assert d["descr"] == [("x", "<f4"), ("y", "<f4")]
    assert d["data"][1] is False and d["data"][0] != 0
    assert a.__array_interface__ is not d and a.__array_interface__ == d
    assert ostrel.VectorC3Vector().__array_interface__["shape"] == (0,)
    with pytest.raises(AttributeError):
        a.__array_interface__ = {}


def test_numpy_shares_array_storage():
    a = ostrel.ArrayUnsignedIntx8(range(8))
    n = np.asarray(a)
    assert n.dtype == np.uint32 and list(n) == list(range(8))
    n[0] = 9
    assert a[0] == 9
    assert a.__array__(dtype=np.float64).dtype == np.uint32
    copied = a.__array__(copy=True)
    copied[1] = 50
    assert a[1] == 1
    del a
    gc.collect()
    assert list(n[1:]) == list(range(1, 8))


def test_numpy_structured_view_of_vector():
    v = ostrel.VectorC3Vector([common.C3Vector(1, 2, 3), common.C3Vector(4, 5, 6), common.C3Vector()])
    s = np.asarray(v)
    assert s.shape == (3,) and s.dtype.names == ("x", "y", "z") and s.dtype["x"] == np.float32
    s["x"][0] = 5.0
    assert v[0].x == 5.0


def test_vector_list_protocol():
    v = ostrel.VectorUnsignedInt([1, 2, 3])
    assert len(v) == 3 and bool(v) and not ostrel.VectorUnsignedInt()
    assert v[-1] == 3 and list(v[::2]) == [1, 3] and type(v[1:]) is ostrel.VectorUnsignedInt
    with pytest.raises(IndexError):
        v[3]
    v.insert(len(v), 4)
    v.insert(-len(v), 0)
    assert list(v) == [0, 1, 2, 3, 4]
    assert v.pop() == 4 and v.pop(0) == 0
    with pytest.raises(IndexError):
        ostrel.VectorUnsignedInt().pop()
    v.extend([7, 8])
    del v[0]
    del v[::2]
    assert list(v) == [3, 8]
    v[0:2] = [5, 6]
    with pytest.raises(IndexError, match="mismatched sizes"):
        v[0:2] = [1]
    assert v == [5, 6] and v != [5, 7] and 6 in v and "x" not in v
    assert v.count(5) == 1
    v.remove(5)
    with pytest.raises(ValueError):
        v.remove(5)
    for bad in (-1, 1.5):
        with pytest.raises(TypeError):
            v.reserve(bad)
    with pytest.raises(TypeError):
        v.append(-1)
    assert repr(ostrel.VectorFloat([1.0, 2.0])) == "ostrel.VectorFloat([1.0, 2.0])"


def test_vector_extras():
    f = ostrel.VectorFloat()
    f.resize(3)
    assert list(f) == [0.0, 0.0, 0.0]
    f.resize(3)
    f.resize(0)
    assert len(f) == 0
    assert not hasattr(f, "new")
    s = ostrel.VectorString()
    assert s.new() == "" and list(s) == [""]
    vv = ostrel.VectorVectorFloat()
    inner = vv.new()
    inner.append(2.5)
    assert list(vv[0]) == [2.5]
    assert list(ostrel.VectorArrayUnsignedCharx4().new()) == [0, 0, 0, 0]
    with pytest.raises(ValueError):
        ostrel.VectorUnsignedChar().reserve(2**63)


def test_new_after_reserve_keeps_references():
    v = ostrel.VectorC3Vector()
    v.reserve(3)
    first = v.new()
    v.new()
    v.new()
    first.x = 3.0
    assert v[-3].x == 3.0
    v.reserve(2)  # not above the capacity: a no-op, so still allowed
    assert v[0].x == 3.0


def test_equality_classes():
    a = ostrel.VectorC3Vector([common.C3Vector(1, 2, 3)])
    b = ostrel.VectorC3Vector([common.C3Vector(1, 2, 3)])
    assert a == b and a.count(common.C3Vector(1, 2, 3)) == 1
    a.remove(common.C3Vector(1, 2, 3))
    assert len(a) == 0
    assert ostrel.VectorSMMapObjDef() != ostrel.VectorSMMapObjDef()
    assert not hasattr(ostrel.VectorSMMapObjDef, "count")


def test_views_keep_owners_alive():
    report = ostrel.formats.ValidationReport()
    issues = report.issues
    issues.append(ostrel.formats.ValidationIssue(ostrel.formats.ValidationSeverity.error, "p", "m"))
    assert not report.ok and report.error_count == 1
    element = issues[0]
    del report, issues
    gc.collect()
    element.message = "still alive"
    assert element.message == "still alive"


# Memory safety: a live reference or a tracked export pins the storage.
PINNING_OPERATIONS = [
    ("append past capacity", lambda v: [v.append(common.C3Vector()) for _ in range(8)]),
    ("insert", lambda v: v.insert(0, common.C3Vector())),
    ("pop", lambda v: v.pop()),
    ("del item", lambda v: v.__delitem__(0)),
    ("del slice", lambda v: v.__delitem__(slice(0, 1))),
    ("clear", lambda v: v.clear()),
    ("shrinking resize", lambda v: v.resize(0)),
    ("growing reserve", lambda v: v.reserve(1000)),
    ("remove", lambda v: v.remove(common.C3Vector(0, 0, 0))),
]


@pytest.mark.parametrize("label,operation", PINNING_OPERATIONS, ids=[p[0] for p in PINNING_OPERATIONS])
def test_live_reference_pins_vector(label, operation):
    v = ostrel.VectorC3Vector([common.C3Vector()] * 2)
    ref = v[0]
    with pytest.raises(BufferError):
        operation(v)
    ref.x = 1.0  # still valid
    assert v[0].x == 1.0
    del ref
    gc.collect()
    operation(v)  # allowed again


def test_nested_references_pin_what_they_reach():
    vv = ostrel.VectorVectorOstrelFormatsCommonC3Vector([[common.C3Vector(1, 0, 0)]])
    inner = vv[0]
    with pytest.raises(BufferError):
        vv.clear()
    vv[0] = [common.C3Vector(2, 0, 0)]  # the inner vector itself stays where it is
    assert inner[0].x == 2.0
    element = inner[0]
    with pytest.raises(BufferError):
        vv[0] = [common.C3Vector(3, 0, 0)]  # would free the storage `element` points into
    del element, inner
    gc.collect()
    vv[0] = [common.C3Vector(3, 0, 0)]
    assert vv[0][0].x == 3.0


# Both export paths, each held by NumPy: (outer vector class, element values).
EXPORTED_VECTORS = [
    ("__array__", ostrel.VectorVectorFloat, [1.0, 2.0]),
    ("__array_interface__", ostrel.VectorVectorOstrelFormatsCommonC3Vector,
     [common.C3Vector(1, 0, 0), common.C3Vector(2, 0, 0)]),
]
# Operations on the exported inner vector (or, for assignment, on the outer
# one holding it) that would free or move the exported storage.
EXPORT_BREAKING = [
    ("growing resize", lambda outer, inner: inner.resize(400000)),
    ("clear", lambda outer, inner: inner.clear()),
    ("assignment", lambda outer, inner: outer.__setitem__(0, [])),
]


@pytest.mark.parametrize("label,outer_cls,values", EXPORTED_VECTORS, ids=[e[0] for e in EXPORTED_VECTORS])
@pytest.mark.parametrize("op_label,operation", EXPORT_BREAKING, ids=[o[0] for o in EXPORT_BREAKING])
def test_numpy_export_pins_vector(label, outer_cls, values, op_label, operation):
    outer = outer_cls([values])
    inner = outer[0]
    n = np.asarray(inner)
    view = n[1:]
    del inner
    gc.collect()
    with pytest.raises(BufferError):
        operation(outer, outer[0])
    if n.dtype.names:
        n["x"][:] = 7.0
        assert outer[0][1].x == 7.0
    else:
        n[:] = 7.0
        assert list(outer[0]) == [7.0, 7.0]
    del n
    gc.collect()
    with pytest.raises(BufferError):  # a view of the array still holds the export
        operation(outer, outer[0])
    del view
    gc.collect()
    operation(outer, outer[0])  # allowed again


def test_numpy_exports_of_empty_vectors():
    assert np.asarray(ostrel.VectorC3Vector()).shape == (0,)
    assert np.asarray(ostrel.VectorFloat()).shape == (0,)
    copy = ostrel.VectorFloat([1.0]).__array__(copy=True)
    assert list(copy) == [1.0]


def test_iterated_elements_are_live_and_pin():
    v = ostrel.VectorC3Vector([common.C3Vector(), common.C3Vector()])
    for element in v:
        element.z = 9.0
    assert [e.z for e in v] == [9.0, 9.0]
    with pytest.raises(BufferError):
        v.clear()  # `element` still refers into the storage
    del element
    gc.collect()
    v.clear()


def test_iterators_walk_by_index():
    v = ostrel.VectorUnsignedInt([1, 2, 3, 4])
    seen = []
    for x in v:
        seen.append(x)
        if x == 2:
            v.resize(2)
    assert seen == [1, 2]


def test_iterable_accepted_where_vector_expected():
    v = ostrel.VectorC3Vector()
    v.extend([common.C3Vector(1, 0, 0), common.C3Vector(2, 0, 0)])
    assert [e.x for e in v] == [1.0, 2.0]
    with pytest.raises(TypeError):
        v.extend([1, 2])
