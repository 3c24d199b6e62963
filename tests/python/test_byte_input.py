"""Byte-span arguments: buffers are copied whole, file-likes read once."""

import mmap

import pytest

import ostrel
from ostrel.fs import FileSystem, FileSystemSettings


class Reader:
    def __init__(self, result):
        self.result = result
        self.calls = 0

    def read(self):
        self.calls += 1
        if isinstance(self.result, BaseException):
            raise self.result
        return self.result


@pytest.fixture
def fs(wotlk_client, tmp_path):
    with FileSystem.open(FileSystemSettings(wotlk_client, ostrel.versions.wotlk,
                                            project_directory=tmp_path / "project")) as opened:
        yield opened


def stored(fs, source):
    fs.add_file("t.bin", source)
    return fs.read_file("t.bin")


def test_accepted_sources(fs, tmp_path):
    assert stored(fs, b"") == b""
    assert stored(fs, memoryview(bytearray(b"abcdef"))[1:4]) == b"bcd"
    assert stored(fs, Reader(bytearray(b"from read"))) == b"from read"
    path = tmp_path / "mapped"
    path.write_bytes(b"whole map")
    with open(path, "r+b") as f, mmap.mmap(f.fileno(), 0) as mapped:
        mapped.seek(6)
        assert stored(fs, mapped) == b"whole map"  # through its buffer, whatever its position
        assert mapped.tell() == 6
    with open(path, "rb") as f:
        f.read(6)
        assert stored(fs, f) == b"map"


@pytest.mark.parametrize("source", [
    "text",
    memoryview(b"abcdef")[::2],
    Reader("a str"),
    Reader(ValueError("boom")),
    object(),
], ids=["str", "strided view", "read returns str", "read raises", "no buffer no read"])
def test_refused_sources(fs, source):
    with pytest.raises(TypeError):
        fs.add_file("t.bin", source)
    assert not fs.exists("t.bin")


def test_stream_is_read_only_by_the_call_that_takes_it(fs):
    reader = Reader(b"x")
    with pytest.raises(TypeError):
        fs.add_file(123, reader)
    assert reader.calls == 0
    fs.add_file("t.bin", reader)
    assert reader.calls == 1 and fs.read_file("t.bin") == b"x"


def test_interrupts_are_not_swallowed(fs):
    with pytest.raises(KeyboardInterrupt):
        fs.add_file("t.bin", Reader(KeyboardInterrupt()))
    assert not fs.exists("t.bin")
