"""What `import ostrel` puts in place, in one table."""

import enum
import subprocess
import sys
import textwrap
import types

import pytest

import ostrel

MODULE = types.ModuleType
CLASS = object
FUNCTION = "function"

SURFACE = [
    ("", MODULE, "Reading and writing World of Warcraft client files: client filesystem access\n"
                 "(MPQ and CASC), listfile databases, and a project-directory overlay for\nmodding."),
    ("versions", MODULE, "The last-minor-of-major release of every finished expansion (Midnight 12.x is\n"
                         "ongoing and has no final build yet)."),
    ("formats", MODULE, "Client file formats: chunked binary serialization with byte-perfect\nround-trips."),
    ("fs", MODULE, "Client filesystem access: storage backends, listfile databases, the\n"
                   "project-directory overlay and the FileSystem gateway."),
    ("audit", MODULE, None),
    ("db", MODULE, None),
    ("formats.adt", MODULE, None),
    ("formats.common", MODULE, None),
    ("formats.m2", MODULE, None),
    ("formats.wdl", MODULE, None),
    ("formats.wdt", MODULE, None),
    ("formats.wmo", MODULE, None),
    ("formats.blp", MODULE, None),
    ("StorageKind", enum.IntEnum, "Which storage technology a client generation uses: Mpq for pre-WoD clients\n"
                                  "(StormLib), Casc for WoD+ (CascLib)."),
    ("Locale", enum.IntEnum, "Game client locale; enumerators use the client's own four-letter codes."),
    ("Expansion", enum.IntEnum, "The expansion a client belongs to, in release order. The enumerable\n"
                                "counterpart of a full ClientVersion: versioned format classes and\n"
                                "factories are keyed on it (each enumerator maps to the\n"
                                "last-minor-of-major release in the versions namespace)."),
    ("ClientVersion", CLASS, "A full client version tuple (major.minor.patch, build)."),
    ("FileDataID", CLASS, "A strongly-typed FileDataID \u2014 the numeric file identifier"),
    ("FileKey", CLASS, "A file request: by client-internal path, by FileDataID, or both."),
    ("to_client_version", FUNCTION, "The last-minor-of-major client version ostrel targets for this expansion"),
    ("to_expansion", FUNCTION, "The expansion whose targeted release is exactly this version."),
    ("expansion_of", FUNCTION, "The expansion a client version belongs to, by major version"),
    ("Error", CLASS, "Base of every ostrel exception."),
    ("formats.StringBlock", CLASS, "A chunk of zero-terminated strings"),
    ("formats.StringBlock.Entry", CLASS, "One decoded string and the blob byte offset"),
    ("formats.ValidationSeverity", enum.IntEnum, "How a validation finding affects the file's fitness"),
    ("formats.ValidationIssue", CLASS, "One validate() finding"),
    ("formats.ValidationReport", CLASS, "Everything one validate() pass found"),
    ("formats.ChunkBlob", CLASS, "An unparsed chunk payload, preserved verbatim for round-trip."),
    ("formats.common.C3Vector", CLASS, "A 3D float vector"),
    ("formats.common.MapObjDefFlags", enum.IntEnum, "WMO placement flag bits (SMMapObjDef.flags)."),
    ("fs.FileSystemSettings", CLASS, "Everything needed to open a client filesystem"),
    ("fs.FileSystem", CLASS, "The runtime gateway to one client's files."),
    ("ArrayC2Vectorx2", CLASS, None),
    ("ArrayUnsignedIntx8", CLASS, None),
    ("VectorString", CLASS, None),
    ("VectorOstrelFormatsValidationIssue", CLASS, None),
    ("VectorVectorOstrelFormatsCommonFixed16", CLASS, None),
]


def resolve(path):
    obj = ostrel
    for part in filter(None, path.split(".")):
        obj = getattr(obj, part)
    return obj


@pytest.mark.parametrize("path,kind,doc", SURFACE, ids=[row[0] or "ostrel" for row in SURFACE])
def test_surface(path, kind, doc):
    obj = resolve(path)
    if kind is FUNCTION:
        assert callable(obj) and not isinstance(obj, type)
    elif kind is MODULE:
        assert type(obj) is types.ModuleType  # plain modules: the exec steps rely on it
        assert obj.__name__ == ("ostrel." + path if path else "ostrel")
        assert sys.modules[obj.__name__] is obj
    else:
        assert isinstance(obj, type) and issubclass(obj, kind)
    if doc is not None:
        assert doc in obj.__doc__


def test_enum_members_in_value_order():
    assert [(m.name, m.value) for m in ostrel.StorageKind] == [("Mpq", 0), ("Casc", 1)]
    assert [m.name for m in ostrel.Locale] == ["enUS", "enGB", "deDE", "frFR", "ruRU", "esES", "esMX", "koKR",
                                               "zhCN", "zhTW", "ptBR", "itIT"]
    assert [m.value for m in ostrel.Expansion] == list(range(11))
    assert ostrel.Expansion.TheWarWithin == 10


def test_sub_interpreters_are_refused():
    # The private interpreters module was renamed in 3.13, and its run_string
    # reports failures differently, so the sub-interpreter prints the outcome.
    inner = "try:\n    import ostrel\nexcept ImportError:\n    print('refused', flush=True)\nelse:\n    print('imported', flush=True)\n"
    code = textwrap.dedent(f"""
        try:
            import _interpreters as interpreters
        except ImportError:
            import _xxsubinterpreters as interpreters
        interp = interpreters.create()
        interpreters.run_string(interp, {inner!r})
    """)
    out = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, timeout=60)
    assert "refused" in out.stdout, out.stdout + out.stderr


def test_import_writes_nothing_to_stderr():
    # A failed implicit conversion (a list of the wrong length for an array
    # member) is where the binding runtime would otherwise print a warning.
    code = textwrap.dedent("""
        import ostrel
        m = ostrel.formats.common.C33Matrix()
        try:
            m.columns = [ostrel.formats.common.C3Vector()] * 2
        except TypeError:
            pass
    """)
    out = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, timeout=60)
    assert out.returncode == 0 and out.stderr == ""


def test_second_import_shares_the_first_modules_classes():
    # Removing the module from sys.modules and importing again runs the exec
    # step on a new module object; the native types cannot be bound twice.
    code = textwrap.dedent("""
        import sys
        import ostrel
        first = ostrel
        for name in [n for n in sys.modules if n == "ostrel" or n.startswith("ostrel.")]:
            del sys.modules[name]
        import ostrel
        import ostrel.formats.common
        assert ostrel is not first and ostrel.__doc__ == first.__doc__
        assert ostrel.ClientVersion is first.ClientVersion and ostrel.Error is first.Error
        assert ostrel.formats.common.C3Vector(1.0).x == 1.0
        assert sys.modules["ostrel.formats.common"] is first.formats.common
        assert ostrel.versions.wotlk == ostrel.ClientVersion(3, 3, 5, 12340)
        try:
            ostrel.fs.FileSystem.open(ostrel.fs.FileSystemSettings("/nonexistent", ostrel.versions.wotlk))
        except ostrel.Error:
            print("translated", flush=True)
    """)
    out = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, timeout=60)
    assert out.returncode == 0 and out.stderr == "" and out.stdout == "translated\n", out.stdout + out.stderr


def test_class_members_can_be_replaced_and_deleted():
    # The classes and their members live for the process outside the cyclic
    # collector; replacing or deleting one must still leave a sound process,
    # through collections and interpreter exit.
    code = textwrap.dedent("""
        import gc
        import ostrel
        from ostrel.db import tables
        from ostrel.formats.common import C3Vector
        cases = [
            (tables.MapRecordVanilla, "id"),
            (tables.MapRecordVanilla, "__eq__"),
            (tables.MapRecordVanilla, "__copy__"),
            (tables.MapVanilla, "records"),
            (tables.Map, "for_version"),
            (C3Vector, "x"),
            (C3Vector, "__eq__"),
        ]
        for cls, name in cases:
            setattr(cls, name, 5)
            gc.collect()
            assert cls.__dict__[name] == 5, (cls, name)
            delattr(cls, name)
            gc.collect()
            assert name not in cls.__dict__, (cls, name)

        class Derived(tables.MapRecordWotlk):
            pass
        record = Derived()
        record.id = 7
        assert record.id == 7
        del Derived, record
        gc.collect()
        print("sound", flush=True)
    """)
    out = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, timeout=60)
    assert out.returncode == 0 and out.stdout == "sound\n", out.stdout + out.stderr
