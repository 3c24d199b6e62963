"""The exception hierarchy and the translation of failed results."""

import pytest

import ostrel
from ostrel.fs import FileSystem, FileSystemSettings

CODES = ["StorageOpenFailed", "ArchiveOpenFailed", "StorageNotOpen", "FileNotFound", "PathNotResolvable",
         "FdidNotResolvable", "ListfileParseError", "ListfileIoError", "FdidSpaceExhausted", "DuplicatePath",
         "InvalidPath", "IoError", "EncryptedContent", "NotSupported", "NotImplemented", "BackendError",
         "ChunkTruncated", "ChunkSizeMismatch", "ChunkMissing", "OffsetOutOfBounds", "InvalidEntityState",
         "FormatVersionMismatch", "UnsupportedClientVersion", "TableTruncated", "TableMagicUnknown", "SchemaMismatch"]
SECOND_BASES = {"FileNotFound": FileNotFoundError, "ListfileIoError": OSError, "IoError": OSError,
                "NotImplemented": NotImplementedError}


def test_base_class():
    assert ostrel.Error.__module__ == "ostrel" and ostrel.Error.__name__ == "Error"
    assert ostrel.Error.__bases__ == (Exception,)


@pytest.mark.parametrize("name", CODES)
def test_code_classes(name):
    cls = getattr(ostrel, name)
    extra = SECOND_BASES.get(name)
    assert cls.__bases__ == ((ostrel.Error, extra) if extra else (ostrel.Error,))
    assert cls.__module__ == "ostrel" and cls.__name__ == name
    assert cls.__doc__ == f"ostrel failure category {name}."
    made = cls("by hand")
    assert not hasattr(made, "code") and not hasattr(made, "native_error")


def test_translated_failure(wotlk_client):
    with FileSystem.open(FileSystemSettings(wotlk_client, ostrel.versions.wotlk)) as fs:
        with pytest.raises(ostrel.FileNotFound) as info:
            fs.read_file("missing/file.txt")
    e = info.value
    assert isinstance(e, FileNotFoundError) and isinstance(e, OSError) and isinstance(e, ostrel.Error)
    assert e.code == "FileNotFound" and e.native_error == 0
    assert e.args == (str(e),) and not str(e).startswith("FileNotFound")
    assert "missing" in str(e)


def test_open_failure_is_translated(tmp_path):
    with pytest.raises(ostrel.StorageOpenFailed) as info:
        FileSystem.open(FileSystemSettings(tmp_path / "nowhere", ostrel.versions.wotlk))
    assert info.value.code == "StorageOpenFailed"


def test_messages_with_undecodable_bytes_still_raise_their_class(tmp_path):
    root = bytes(tmp_path) + b"/client\xff"
    with pytest.raises(ostrel.StorageOpenFailed) as info:
        FileSystem.open(FileSystemSettings(root, ostrel.versions.wotlk))
    assert "\\xff" in str(info.value)
