"""fs.FileSystemSettings and fs.FileSystem over StormLib-made MPQ clients."""

import io
import os
import pathlib

import pytest

import ostrel
from ostrel import FileDataID, FileKey
from ostrel.fs import FileSystem, FileSystemSettings

from casc_fixture import build_storage
from conftest import make_archive, mpq_client


@pytest.fixture
def settings(wotlk_client, tmp_path):
    return FileSystemSettings(wotlk_client, ostrel.versions.wotlk, project_directory=tmp_path / "project")


def test_settings_defaults_and_immutability(tmp_path):
    s = FileSystemSettings(str(tmp_path), ostrel.versions.wotlk)
    assert s.client_path == tmp_path and isinstance(s.client_path, pathlib.Path)
    assert s.version == ostrel.versions.wotlk and s.locale == ostrel.Locale.enUS
    assert s.project_directory is None and s.listfile_csv is None
    assert s.custom_fdid_start == FileDataID(1000000000) and s.casc_product == "wow"
    for name in ("client_path", "version", "locale", "casc_product"):
        with pytest.raises(AttributeError):
            setattr(s, name, getattr(s, name))
    full = FileSystemSettings(tmp_path, ostrel.versions.wod, 2, bytes(tmp_path / "p"), tmp_path / "l.csv",
                              FileDataID(5), "wowt")
    assert (full.locale, full.project_directory, full.listfile_csv) == (ostrel.Locale.deDE, tmp_path / "p",
                                                                        tmp_path / "l.csv")
    assert full.custom_fdid_start.value == 5 and full.casc_product == "wowt"
    with pytest.raises(TypeError):
        FileSystemSettings(tmp_path, ostrel.versions.wotlk, custom_fdid_start=5)
    default = FileSystemSettings()
    assert default.version == ostrel.ClientVersion() and default.custom_fdid_start.value == 1000000000


def test_no_constructor():
    with pytest.raises(TypeError):
        FileSystem()


def test_reads_route_through_overlay_and_chain(settings):
    with FileSystem.open(settings) as fs:
        assert fs.kind == ostrel.StorageKind.Mpq and fs.is_open
        # The path overloads normalise; a FileKey is normalised by its constructor.
        for key in ("Interface/FrameXML/UIParent.lua", "interface\\\\framexml\\UIPARENT.lua",
                    FileKey("INTERFACE/framexml/uiparent.lua")):
            assert fs.read_file(key) == b"from the archive"
        assert fs.exists("world/a.wdt") and not fs.exists("world/b.wdt")
        assert fs.read_file(FileKey("/World/A.wdt")) == b"a"  # reads take an absolute spelling
        assert fs.add_file("Interface/FrameXML/UIParent.lua", b"from the project") == FileDataID(0)
        assert fs.read_file("interface/framexml/uiparent.lua") == b"from the project"
        paths = fs.enumerate_paths()
        assert type(paths) is ostrel.VectorString
        assert list(paths) == ["interface\\framexml\\uiparent.lua", "world\\a.wdt"]
        by_id = FileKey(FileDataID(42))
        with pytest.raises(ostrel.FdidNotResolvable):
            fs.read_file(FileDataID(42))
        assert not fs.exists(FileDataID(42))
        resolved = fs.resolve(by_id)
        assert resolved.fdid == FileDataID(42) and resolved.path is None
        with pytest.raises(TypeError):
            fs.read_file(123)


def test_add_file_takes_any_byte_source(settings):
    with FileSystem.open(settings) as fs:
        stream = io.BytesIO(b"skip:stream")
        stream.seek(5)
        sources = [b"bytes", bytearray(b"bytearray"), memoryview(b"view"), stream]
        expected = [b"bytes", b"bytearray", b"view", b"stream"]
        for i, (source, want) in enumerate(zip(sources, expected)):
            fs.add_file(f"new/{i}.bin", source)
            assert fs.read_file(f"new/{i}.bin") == want
        assert stream.read() == b""
        with pytest.raises(TypeError):
            fs.add_file("new/x.bin", "text")


def test_add_file_needs_a_project_directory(wotlk_client):
    with FileSystem.open(FileSystemSettings(wotlk_client, ostrel.versions.wotlk)) as fs:
        with pytest.raises(ostrel.NotSupported):
            fs.add_file("a.txt", b"a")


def test_import_keys_on_mpq(settings):
    with FileSystem.open(settings) as fs:
        with pytest.raises(ostrel.NotSupported, match="TACT encryption keys apply only to CASC"):
            fs.import_keys("")
    with pytest.raises(ostrel.NotSupported):
        fs.import_keys("")


def test_context_manager_and_close(settings):
    opened = FileSystem.open(settings)
    with opened as fs:
        assert fs is opened
    assert not fs.is_open and fs.kind == ostrel.StorageKind.Mpq
    fs.close()
    for call in (lambda: fs.read_file("world/a.wdt"), fs.enumerate_paths, lambda: fs.add_file("a", b"")):
        with pytest.raises(ostrel.StorageNotOpen, match="the filesystem is closed"):
            call()
    assert not fs.exists("world/a.wdt")
    key = FileKey("world/a.wdt")
    assert fs.resolve(key).path == key.path

    with pytest.raises(KeyError):
        with FileSystem.open(settings) as inner:
            raise KeyError("inside")
    assert not inner.is_open
    assert FileSystem.__exit__(FileSystem.open(settings), None, None, None) is False


def test_docstrings(settings):
    assert FileSystem.add_file.__doc__.endswith(
        "Add (or overwrite) a file in the project directory; on CASC-era clients\n"
        "new paths get a custom FileDataID, persisted in the working listfile.\n"
        "\n"
        "Args:\n"
        "    path: the client-internal path of the file\n"
        "    content: the file contents\n"
        "\n"
        "Returns:\n"
        "    the file's FileDataID (0 on MPQ-era clients)")
    assert "Whether the filesystem still holds its storage" in FileSystem.is_open.__doc__
    assert FileSystem.__exit__.__doc__.endswith(
        "Leave the with-block: close()s the filesystem; an in-flight exception propagates (always returns False).")


# Client names are bytes: a name that is not UTF-8 comes out surrogate-escaped
# (as os.fsdecode gives it) and, passed back, names the same file.
def _archive_client(tmp_path):
    root = tmp_path / "client"
    make_archive(str(root / "Data" / "common.MPQ"), {b"caf\xe9.txt": b"from the archive"})
    (root / "Data" / "enUS").mkdir(parents=True)
    return FileSystemSettings(root, ostrel.versions.wotlk), b"caf\xe9.txt", True


def _listfile_client(tmp_path):
    build_storage(tmp_path / "casc", [(1, b"", b"from the storage")])
    listfile = tmp_path / "listfile.csv"
    listfile.write_bytes(b"1;\xff\xfe\n")
    return FileSystemSettings(tmp_path / "casc", ostrel.versions.shadowlands, listfile_csv=listfile), b"\xff\xfe", True


def _project_client(tmp_path):
    project = os.fsdecode(bytes(tmp_path) + b"/pr\xf6ject")
    root = tmp_path / "client"
    make_archive(str(root / "Data" / "common.MPQ"), {"a.txt": b"a"})
    (root / "Data" / "enUS").mkdir(parents=True)
    os.makedirs(os.fsencode(project) + b"/dir\xe9")
    with open(os.fsencode(project) + b"/dir\xe9/n\xe4me.txt", "wb") as f:
        f.write(b"from the project")
    # The overlay is not listed, so the name does not come from a listing.
    return FileSystemSettings(root, ostrel.versions.wotlk, project_directory=project), b"dir\xe9\\n\xe4me.txt", False


@pytest.mark.parametrize("make_client", [_archive_client, _listfile_client, _project_client],
                         ids=["archive", "listfile", "project directory"])
def test_names_that_are_not_utf8(tmp_path, make_client):
    settings, raw, listed = make_client(tmp_path)
    name = os.fsdecode(raw)
    with FileSystem.open(settings) as fs:
        paths = fs.enumerate_paths()
        assert (name in list(paths)) == listed
        assert repr(paths).startswith("ostrel.VectorString([")
        content = fs.read_file(name)
        assert content.startswith(b"from the ")
        assert fs.exists(name) and fs.read_file(FileKey(name)) == content
        resolved = fs.resolve(FileKey(name))
        assert resolved.path == name
        if resolved.fdid is not None:
            assert fs.resolve(FileKey(resolved.fdid)).path == name
        if settings.project_directory is not None:
            written = os.fsdecode(b"new\xff.bin")
            fs.add_file(written, b"written")
            assert fs.read_file(written) == b"written"
            assert os.path.exists(os.fsencode(settings.project_directory) + b"/new\xff.bin")


def test_added_files_never_take_zero_or_a_client_id(tmp_path):
    build_storage(tmp_path / "casc", [(100, b"", b"client file"), (101, b"", b"another")])

    def settings(start):
        return FileSystemSettings(tmp_path / "casc", ostrel.versions.shadowlands,
                                  project_directory=tmp_path / "project", custom_fdid_start=FileDataID(start))
    with pytest.raises(ostrel.StorageOpenFailed, match="custom_fdid_start"):
        FileSystem.open(settings(0))
    with FileSystem.open(settings(100)) as fs:
        assert fs.add_file("new.bin", b"added") == FileDataID(102)
        assert fs.read_file(FileDataID(100)) == b"client file"


def test_an_override_of_a_client_file_keeps_its_file_data_id(tmp_path):
    """A client file that the root names by its name hash, but the listfile
    does not, is overridden under its own FileDataID, as the game reads it."""
    build_storage(tmp_path / "casc", [(100, b"Interface\\FrameXML\\UIParent.lua", b"original")])
    csv = tmp_path / "listfile.csv"
    csv.write_bytes(b"")
    settings = FileSystemSettings(tmp_path / "casc", ostrel.versions.shadowlands,
                                  project_directory=tmp_path / "project", listfile_csv=csv)
    with FileSystem.open(settings) as fs:
        assert fs.read_file("Interface/FrameXML/UIParent.lua") == b"original"
        assert fs.add_file("Interface/FrameXML/UIParent.lua", b"override") == FileDataID(100)
    assert csv.read_bytes() == b"100;interface/framexml/uiparent.lua\n"
    with FileSystem.open(settings) as fs:
        assert fs.read_file(FileDataID(100)) == b"override"


# Run in a child process whose descriptor 0 is a file of the test's own. It
# gives up the rights that let root read any file, so that an archive of mode
# 000 cannot be opened; then opens the client of that archive, checks that
# descriptor 0 is still its own file, closes it, opens a good client (whose
# archive then gets descriptor 0) and fails the bad one again under it.
_UNREADABLE_ARCHIVE_CHILD = r"""
import ctypes, os, sys
import ostrel

class Header(ctypes.Structure):
    _fields_ = [("version", ctypes.c_uint32), ("pid", ctypes.c_int)]

class Data(ctypes.Structure):
    _fields_ = [("effective", ctypes.c_uint32), ("permitted", ctypes.c_uint32), ("inheritable", ctypes.c_uint32)]

libc = ctypes.CDLL(None, use_errno=True)
header, data = Header(0x20080522, 0), (Data * 2)()
if libc.capget(ctypes.byref(header), data) == 0:
    for d in data:
        d.effective &= ~0b110  # CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH
        d.permitted &= ~0b110
    libc.capset(ctypes.byref(header), data)

bad, good, archive = sys.argv[1:4]
try:
    os.close(os.open(archive, os.O_RDONLY))
    print("premise: the archive is readable")
    sys.exit(0)
except PermissionError:
    pass

def open_client(root):
    return ostrel.fs.FileSystem.open(ostrel.fs.FileSystemSettings(root, ostrel.versions.wotlk))

def failed_open():
    try:
        open_client(bad)
    except ostrel.ArchiveOpenFailed as e:
        return (str(e), e.native_error)
    return None

before = os.fstat(0)
print(failed_open())
after = os.fstat(0)
print((before.st_dev, before.st_ino) == (after.st_dev, after.st_ino), os.read(0, 100))
os.close(0)
with open_client(good) as fs:
    print(failed_open() is not None, fs.read_file("World\\A.wdt"))
"""


def test_an_unreadable_archive_never_reaches_stormlib(tmp_path, wotlk_client):
    import subprocess
    import sys

    bad = mpq_client(tmp_path / "bad", {"World\\A.wdt": b"never read"})
    archive = bad / "Data" / "common.MPQ"
    archive.chmod(0)
    stdin = tmp_path / "stdin.txt"
    stdin.write_bytes(b"the child's own stdin")
    with open(stdin, "rb") as own:
        out = subprocess.run([sys.executable, "-c", _UNREADABLE_ARCHIVE_CHILD, str(bad), str(wotlk_client),
                              str(archive)], stdin=own, capture_output=True, text=True, timeout=60)
    assert out.returncode == 0, out.stderr
    if out.stdout.startswith("premise"):
        pytest.skip("the child process could not be kept from reading the archive")
    assert out.stdout.splitlines() == [
        repr((f"cannot open archive '{archive}': Permission denied", 13)),
        "True b\"the child's own stdin\"",
        "True b'a'",
    ]


_KILLED_WRITER_CHILD = r"""
import resource, signal, sys
import ostrel

# Killed by the kernel in the middle of the write, as a crash would be.
signal.signal(signal.SIGXFSZ, signal.SIG_DFL)
resource.setrlimit(resource.RLIMIT_FSIZE, (1000, resource.RLIM_INFINITY))
settings = ostrel.fs.FileSystemSettings(sys.argv[1], ostrel.versions.wotlk, project_directory=sys.argv[2])
with ostrel.fs.FileSystem.open(settings) as fs:
    fs.add_file("World/A.wdt", b"x" * 5000)
"""


def test_what_a_killed_write_leaves_is_no_client_file(tmp_path, wotlk_client):
    import signal
    import subprocess
    import sys

    project = tmp_path / "project"
    settings = FileSystemSettings(wotlk_client, ostrel.versions.wotlk, project_directory=project)
    with FileSystem.open(settings) as fs:
        fs.add_file("World/A.wdt", b"saved before")
    out = subprocess.run([sys.executable, "-c", _KILLED_WRITER_CHILD, str(wotlk_client), str(project)],
                         capture_output=True, timeout=60)
    assert out.returncode == -signal.SIGXFSZ, out.stderr
    # The content was written to an unnamed file: nothing of it is left.
    assert [p.name for p in (project / "world").iterdir()] == ["a.wdt"]

    # A crash between naming the temporary and its rename leaves one.
    left = [".a.wdt.4242-7.tmp"]
    (project / "world" / left[0]).write_bytes(b"x" * 1000)
    with FileSystem.open(settings) as fs:
        assert fs.read_file("World/A.wdt") == b"saved before"
        for key in ("World/" + left[0], FileKey("world\\" + left[0])):
            assert not fs.exists(key)
            with pytest.raises(ostrel.FileNotFound):
                fs.read_file(key)
        assert fs.enumerate_paths() == ["interface\\framexml\\uiparent.lua", "world\\a.wdt"]
