"""Shared fixtures: MPQ clients made with StormLib's own creation calls."""

import ctypes
import ctypes.util
import os

import pytest

# Imported before any test module: a module that fails its import (a class
# missing a member, say) is reported here with its message, where a second
# attempt from the next test module would abort the interpreter.
import ostrel  # noqa: F401

MPQ_CREATE_LISTFILE = 0x00100000
MPQ_CREATE_ARCHIVE_V2 = 0x01000000
MPQ_FILE_COMPRESS = 0x00000200
MPQ_FILE_REPLACEEXISTING = 0x80000000
MPQ_COMPRESSION_ZLIB = 0x02


def _storm():
    name = ctypes.util.find_library("storm") or "libstorm.so.9"
    lib = ctypes.CDLL(name)
    handle_p = ctypes.POINTER(ctypes.c_void_p)
    lib.SFileCreateArchive.argtypes = [ctypes.c_char_p, ctypes.c_uint, ctypes.c_uint, handle_p]
    lib.SFileCreateArchive.restype = ctypes.c_bool
    lib.SFileCreateFile.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_ulonglong, ctypes.c_uint,
                                    ctypes.c_uint, ctypes.c_uint, handle_p]
    lib.SFileCreateFile.restype = ctypes.c_bool
    lib.SFileWriteFile.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_uint, ctypes.c_uint]
    lib.SFileWriteFile.restype = ctypes.c_bool
    lib.SFileFinishFile.argtypes = [ctypes.c_void_p]
    lib.SFileFinishFile.restype = ctypes.c_bool
    lib.SFileCloseArchive.argtypes = [ctypes.c_void_p]
    lib.SFileCloseArchive.restype = ctypes.c_bool
    return lib


def make_archive(path, files):
    """Writes an MPQ archive holding `files` ({archived name: bytes}); a name
    given as bytes is stored as those bytes."""
    lib = _storm()
    os.makedirs(os.path.dirname(path), exist_ok=True)
    mpq = ctypes.c_void_p()
    flags = MPQ_CREATE_LISTFILE | MPQ_CREATE_ARCHIVE_V2
    assert lib.SFileCreateArchive(os.fsencode(path), flags, max(16, 4 * len(files)), ctypes.byref(mpq))
    for name, content in files.items():
        handle = ctypes.c_void_p()
        raw_name = name if isinstance(name, bytes) else name.encode()
        assert lib.SFileCreateFile(mpq, raw_name, 0, len(content), 0,
                                   MPQ_FILE_COMPRESS | MPQ_FILE_REPLACEEXISTING, ctypes.byref(handle))
        if content:
            assert lib.SFileWriteFile(handle, content, len(content), MPQ_COMPRESSION_ZLIB)
        assert lib.SFileFinishFile(handle)
    assert lib.SFileCloseArchive(mpq)


def mpq_client(root, files, archive="common.MPQ"):
    """A 3.3.5 installation under `root`: Data/<archive> holding `files` and
    the Data/enUS locale directory; returns root."""
    make_archive(str(root / "Data" / archive), files)
    (root / "Data" / "enUS").mkdir(parents=True)
    return root


@pytest.fixture
def wotlk_client(tmp_path):
    """A minimal 3.3.5 installation: common.MPQ with two files and Data/enUS."""
    return mpq_client(tmp_path / "client", {
        "Interface\\FrameXML\\UIParent.lua": b"from the archive",
        "World\\A.wdt": b"a",
    })


@pytest.fixture
def project_fs(wotlk_client, tmp_path):
    """The 3.3.5 client opened with a project directory: (fs, project path)."""
    import ostrel

    settings = ostrel.fs.FileSystemSettings(str(wotlk_client), ostrel.versions.wotlk,
                                            project_directory=str(tmp_path / "project"))
    fs = ostrel.fs.FileSystem.open(settings)
    yield fs, tmp_path / "project"
    fs.close()
