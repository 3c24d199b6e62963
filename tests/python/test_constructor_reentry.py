"""Constructors entered again, on the same object, by Python code that their
own arguments run (an iterable's __iter__ or its items, a number's __index__
or __float__, a path's __fspath__), and a copy that a custom memo meets.

Each case runs in a child process: the fault it guards against frees what the
object holds twice, which aborts the interpreter. glibc's heap checks and
freed memory filled with a pattern make a read of freed storage show.
"""

import os
import subprocess
import sys
import textwrap

import pytest

HEAP_CHECKS = {"PYTHONMALLOC": "malloc", "MALLOC_CHECK_": "3", "MALLOC_PERTURB_": "165"}


def run(code):
    """What a child process running `code` prints; it must exit normally,
    and write nothing to stderr (a refused constructor warns of nothing)."""
    env = dict(os.environ, **HEAP_CHECKS)
    out = subprocess.run([sys.executable, "-W", "always", "-c", textwrap.dedent(code)], capture_output=True,
                         text=True, timeout=120, env=env)
    assert out.returncode == 0, out.stderr[-2000:]
    assert out.stderr == "", out.stderr[-2000:]
    return out.stdout


PRELUDE = """
    import copy, gc
    import ostrel, ostrel.audit, ostrel.db, ostrel.fs
    from ostrel.formats import StringBlock, ValidationIssue, ValidationSeverity, adt, blp, common
    from ostrel.formats.m2.root import record as m2
    from ostrel.formats.wmo.group.chunks import MLIQData, SMOLTile, SMOLVert
"""

# Four runs of an outer constructor whose argument, while it converts, enters
# a constructor of the same object: that inner call builds it or fails, then
# the outer one completes or fails. Each prints how the outer call ended and
# what the object then holds ("unbuilt": nothing).
SCENARIOS = """
    def scenario(inner_builds, outer_fails):
        obj = cls.__new__(cls)
        def enter():
            try:
                cls.__init__(obj, *inner_args(inner_builds))
            except Exception:
                pass
        try:
            outer(obj, enter, outer_fails)
            outcome = "built"
        except Exception as e:
            outcome = type(e).__name__
        try:
            held = shown(obj)
        except RuntimeError:  # the instance holds no value
            held = "unbuilt"
        del obj
        gc.collect()
        return outcome, held

    print([scenario(b, f) for b in (True, False) for f in (False, True)])
"""


def expected(failure, inner, outer):
    """The inner call's value stays where it built the object; the outer call
    builds only an object nobody built meanwhile, and a failed one leaves
    nothing."""
    return repr([("TypeError", inner), (failure, inner), ("built", outer), (failure, "unbuilt")])


# Vector classes by element kind, and an element holding heap storage of
# its own where the kind has any.
VECTORS = [
    ("VectorSMOLVert", "SMOLVert()"),                                     # flat record
    ("VectorOstrelFormatsValidationIssue",
     "ValidationIssue(ValidationSeverity.error, 'p' * 40, 'm' * 40)"),   # record of strings
    ("VectorMapChunkWotlk", "adt.MapChunkWotlk()"),                      # entity
    ("VectorVectorFloat", "ostrel.VectorFloat([1.5] * 50)"),             # vector of numbers
    ("VectorVectorOstrelFormatsCommonC3Vector",
     "ostrel.VectorC3Vector([common.C3Vector(1, 2, 3)] * 20)"),          # vector of records
    ("VectorArrayUnsignedCharx4", "ostrel.ArrayUnsignedCharx4(b'abcd')"),  # fixed array
    ("VectorString", "'s' * 40"),
    ("VectorFloat", "1.5"),
]


@pytest.mark.parametrize("name, item", VECTORS, ids=[name for name, _ in VECTORS])
def test_vector_constructor_entered_again(name, item):
    # The inner call builds 100 elements (or fails after one); the outer
    # iterable gives 3, then ends or raises.
    out = run(PRELUDE + f"""
    cls = ostrel.{name}
    def item():
        return {item}
    def inner_args(builds):
        def failing():
            yield item()
            raise KeyError("the inner iterable fails")
        return ([item() for _ in range(100)] if builds else failing(),)
    def outer(obj, enter, fails):
        def items():
            enter()
            for _ in range(3):
                yield item()
            if fails:
                raise ValueError("the outer iterable fails")
        cls.__init__(obj, items())
    def shown(obj):
        n = len(obj)
        assert len(cls(obj)) == n  # copies every element
        return n
    """ + SCENARIOS)
    assert out.strip() == expected("ValueError", 100, 3)


ARRAYS = [
    ("ArrayUnsignedIntx8", "7", "1", "e"),
    ("ArrayC3Vectorx3", "common.C3Vector(7, 7, 7)", "common.C3Vector(1, 1, 1)", "e.x"),
    ("ArrayCImVectorx256", "common.CImVector(7, 7, 7, 7)", "common.CImVector(1, 1, 1, 1)", "e.b"),
]


@pytest.mark.parametrize("name, inner, outer, key", ARRAYS, ids=[a[0] for a in ARRAYS])
def test_array_constructor_entered_again(name, inner, outer, key):
    out = run(PRELUDE + f"""
    cls = ostrel.{name}
    n = len(cls())
    def inner_args(builds):
        return ([{inner}] * (n if builds else n - 1),)
    def outer(obj, enter, fails):
        def items():
            enter()
            for _ in range(n):
                yield {outer}
            if fails:
                raise ValueError("the outer iterable fails")
        cls.__init__(obj, items())
    def shown(obj):
        return sorted({{int({key}) for e in obj}})
    """ + SCENARIOS)
    assert out.strip() == expected("ValueError", [7], [1])


# Keyword constructors: the arguments with a marker (an int member) and a
# last one, a vector, whose conversion runs the hook; an inner call that fails
# gives a last argument that does not convert. Then what the object shows
# when the inner call (marker 7, two last items) or the outer one (marker 1,
# one) built it.
KEYWORDS = [
    ("MLIQData",
     "lambda marker, last: (common.C2iVector(), common.C2iVector(), common.C3Vector(), marker,"
     " [SMOLVert()] * 1000, last)",
     "SMOLTile()", "(r.material_id, len(r.vertices), len(r.tiles))", (7, 1000, 2), (1, 1000, 1)),
    ("m2.M2TrackFloatWotlkPlus",
     "lambda marker, last: (marker, 0, [[1] * 50] * 20, last)",
     "ostrel.VectorFloat([1.5] * 50)", "(r.interpolation_type, len(r.timestamps), len(r.values))",
     (7, 20, 2), (1, 20, 1)),
    ("adt.MapChunkLiquid",
     "lambda marker, last: (marker, 0, True, last)",
     "adt.LiquidInstance()", "(r.fishable, len(r.instances))", (7, 2), (1, 1)),
]


@pytest.mark.parametrize("name, args, last_item, show, inner, outer", KEYWORDS, ids=[k[0] for k in KEYWORDS])
def test_keyword_constructor_entered_again(name, args, last_item, show, inner, outer):
    out = run(PRELUDE + f"""
    cls = {name}
    args = {args}
    def inner_args(builds):
        return args(7, [{last_item}] * 2 if builds else 5)
    def outer(obj, enter, fails):
        class Last:
            def __iter__(self):
                enter()
                if fails:
                    raise ValueError("the outer argument fails")
                return iter([{last_item}])
        cls.__init__(obj, *args(1, Last()))
    def shown(r):
        copy.copy(r)  # copies every member
        return {show}
    """ + SCENARIOS)
    # A last argument whose conversion fails is one that does not fit: TypeError.
    assert out.strip() == expected("TypeError", inner, outer)


# Arguments of each kind a typed constructor converts: the conversion enters
# the constructor of the same object first (once), then gives the value or
# fails.
HOOKS = """
    class Hook:
        def __init__(self, value, enter, fails):
            self.value, self.enter, self.fails = value, enter, fails
        def give(self):
            enter, self.enter = self.enter, None
            if enter:
                enter()
            if self.fails:
                raise ValueError("the outer argument fails")
            return self.value
    class Index(Hook):
        def __index__(self):
            return self.give()
    class Float(Hook):
        def __float__(self):
            return float(self.give())
    class Path(Hook):
        def __fspath__(self):
            return self.give()
    class Iter(Hook):
        def __iter__(self):
            return iter(self.give())
    class Items(Hook):  # a sequence the body reads item by item
        def __len__(self):
            return len(self.value)
        def __getitem__(self, i):
            return self.give()[i]
"""

# Typed constructors: the arguments around the one of the hook's kind, which
# gives `inner` to the inner call (an object of no kind when it fails) and
# `outer` to the outer one; then what the object shows.
TYPED = [
    ("ostrel.fs.FileSystemSettings", "lambda v: (v, ostrel.ClientVersion(3, 3, 5, 12340))", "Path",
     "'i' * 40", "'o' * 40", "str(r.client_path)"),
    ("common.C33Matrix", "lambda v: (v,)", "Iter", "[common.C3Vector(7)] * 3", "[common.C3Vector(1)] * 3",
     "r.columns[2].x"),
    ("common.C34Matrix", "lambda v: (v,)", "Iter", "[common.C3Vector(7)] * 4", "[common.C3Vector(1)] * 4",
     "r.columns[3].x"),
    ("common.C44Matrix", "lambda v: (v,)", "Iter", "[common.C4Vector(7)] * 4", "[common.C4Vector(1)] * 4",
     "r.columns[3].x"),
    ("common.C4Plane", "lambda v: (common.C3Vector(), v)", "Float", "7", "1", "r.distance"),
    ("common.CAaSphere", "lambda v: (common.C3Vector(), v)", "Float", "7", "1", "r.radius"),
    ("common.SMMapObjDef", "lambda v: (v,)", "Index", "7", "1", "r.name_id"),
    ("common.SMDoodadDef", "lambda v: (v,)", "Index", "7", "1", "r.name_id"),
    ("ostrel.ClientVersion", "lambda v: (v,)", "Index", "7", "1", "r.major"),
    ("StringBlock.Entry", "lambda v: (v, 's' * 40)", "Index", "7", "1", "(r.offset, r.value)"),
    ("blp.Image", "lambda v: (v, 4, bytes(64))", "Index", "7", "1", "(r.width, len(r.pixels))"),
    ("blp.EncodeSettings", "lambda v: (None, None, v)", "Index", "4", "1", "r.alpha_depth"),
    ("ostrel.db.EncryptedSection", "lambda v: (v, 0, [5] * 100)", "Index", "7", "1", "(r.key_hash, len(r.ids))"),
    ("ostrel.db.LocString8", "lambda v: (['s' * 40] * 8, v)", "Index", "7", "1", "(r.flags, r.values[7])"),
    ("ostrel.db.LocString16", "lambda v: (v,)", "Items", "['i' * 40] * 16", "['o' * 40] * 16", "r.values[15]"),
    ("ostrel.audit.RoundtripReport", "lambda v: (True, 's', 'e', v)", "Iter", "['i' * 40] * 3", "['o' * 40]",
     "list(r.unknown_chunks)"),
    ("common.C2Vector", "lambda v: (v,)", "Float", "7", "1", "r.x"),
    ("common.C2iVector", "lambda v: (v,)", "Index", "7", "1", "r.x"),
    ("common.C3Vector", "lambda v: (v,)", "Float", "7", "1", "r.x"),
    ("common.C3iVector", "lambda v: (v,)", "Index", "7", "1", "r.x"),
    ("common.C4Vector", "lambda v: (v,)", "Float", "7", "1", "r.x"),
    ("common.C4Quaternion", "lambda v: (v,)", "Float", "7", "1", "r.x"),
    ("common.CRange", "lambda v: (v,)", "Float", "7", "1", "r.min"),
    ("common.CArgb", "lambda v: (v,)", "Index", "7", "1", "r.r"),
    ("common.CImVector", "lambda v: (v,)", "Index", "7", "1", "r.b"),
    ("common.fixed16", "lambda v: (v,)", "Index", "7", "1", "r.value"),
    ("ostrel.FileDataID", "lambda v: (v,)", "Index", "7", "1", "r.value"),
]


@pytest.mark.parametrize("name, args, hook, inner, outer, show", TYPED, ids=[t[0] for t in TYPED])
def test_typed_constructor_entered_again(name, args, hook, inner, outer, show):
    out = run(PRELUDE + HOOKS + f"""
    cls = {name}
    args = {args}
    def inner_args(builds):
        return args({inner} if builds else object())
    def outer(obj, enter, fails):
        cls.__init__(obj, *args({hook}({outer}, enter, fails)))
    def shown(r):
        copy.copy(r)  # copies every member
        return {show}
    print([shown(cls(*inner_args(True))), shown(cls(*args({outer})))])
    """ + SCENARIOS)
    values, scenarios = out.strip().split("\n")
    inner_value, outer_value = eval(values)
    assert inner_value != outer_value
    # An argument whose conversion fails is one that does not fit: TypeError.
    assert scenarios == expected("TypeError", inner_value, outer_value)


# A custom memo meets the copy that __deepcopy__ makes: a constructor called
# on it there (with `args`) must find it built, as the copy of `source`.
COPIES = [
    ("blp.Image(2, 1, bytes(8))", "(4, 4, bytes(64))", "(r.width, len(r.pixels))"),
    ("MLIQData(common.C2iVector(), common.C2iVector(), common.C3Vector(), 3, [SMOLVert()] * 50, [SMOLTile()])", "()",
     "(r.material_id, len(r.vertices))"),
    ("ostrel.db.tables.MapTbc()", "()", "len(r.records)"),
]


@pytest.mark.parametrize("source, args, show", COPIES, ids=["typed", "keyword", "table"])
def test_deepcopy_memo_meets_a_built_copy(source, args, show):
    out = run(PRELUDE + f"""
    src = {source}
    class Memo(dict):
        entered = None
        def __setitem__(self, key, value):
            if key == id(src) and self.entered is None:
                try:
                    type(value).__init__(value, *{args})
                    self.entered = "built"
                except TypeError:
                    self.entered = "TypeError"
            super().__setitem__(key, value)
    def shown(r):
        return {show}
    memo = Memo()
    r = copy.deepcopy(src, memo)
    print(memo.entered, shown(r) == shown(src))
    del r, memo
    gc.collect()
    """)
    assert out.split() == ["TypeError", "True"]


REPRODUCERS = [
    ("""
    from ostrel.formats.wmo.group.chunks import MLIQData, SMOLVert, SMOLTile
    proto = MLIQData()
    C2i, C3 = type(proto.verts_dim), type(proto.base_coords)
    obj = MLIQData.__new__(MLIQData)
    class Tiles:
        def __iter__(self):
            try:
                MLIQData.__init__(obj, C2i(), C2i(), C3(), 0, [SMOLVert()] * 1000, 5)
            except TypeError:
                pass
            return iter([SMOLTile()])
    MLIQData.__init__(obj, C2i(), C2i(), C3(), 0, [SMOLVert()] * 1000, Tiles())
    print(len(obj.vertices), obj.vertices[0].height)
    """, "1000 0.0"),
    ("""
    from ostrel.formats.wmo.group.chunks import MLIQData, SMOLVert
    V = type(MLIQData().vertices)
    obj = V.__new__(V)
    def items():
        V.__init__(obj, [SMOLVert()] * 100)
        yield SMOLVert()
        raise ValueError("the outer iterable fails")
    try:
        V.__init__(obj, items())
    except ValueError:
        pass
    print(len(obj), obj[0].height)
    del obj
    """, "100 0.0"),
]


@pytest.mark.parametrize("code, printed", REPRODUCERS, ids=["keyword", "vector"])
def test_constructor_entered_again_keeps_one_value(code, printed):
    assert run(code).strip() == printed
