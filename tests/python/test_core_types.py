"""ClientVersion, FileDataID, FileKey, versions and the conversion functions."""

import copy

import pytest

import ostrel
from ostrel import ClientVersion, Expansion, FileDataID, FileKey

VERSIONS = [
    ("vanilla", (1, 12, 1, 5875), Expansion.Vanilla),
    ("tbc", (2, 4, 3, 8606), Expansion.Tbc),
    ("wotlk", (3, 3, 5, 12340), Expansion.Wotlk),
    ("cata", (4, 3, 4, 15595), Expansion.Cata),
    ("mop", (5, 4, 8, 18414), Expansion.Mop),
    ("wod", (6, 2, 4, 21742), Expansion.Wod),
    ("legion", (7, 3, 5, 26972), Expansion.Legion),
    ("bfa", (8, 3, 7, 35662), Expansion.Bfa),
    ("shadowlands", (9, 2, 7, 45745), Expansion.Shadowlands),
    ("dragonflight", (10, 2, 7, 55664), Expansion.Dragonflight),
    ("tww", (11, 2, 7, 65299), Expansion.TheWarWithin),
]


def fields(v):
    return (v.major, v.minor, v.patch, v.build)


@pytest.mark.parametrize("name,value,expansion", VERSIONS)
def test_versions_and_conversions(name, value, expansion):
    constant = getattr(ostrel.versions, name)
    assert fields(constant) == value
    converted = ostrel.to_client_version(expansion)
    assert converted == constant and converted is not constant
    assert ostrel.to_client_version(int(expansion)) == constant
    assert ostrel.to_expansion(constant) == expansion
    assert ostrel.expansion_of(ClientVersion(value[0])) == expansion


def test_versions_constants_are_copies():
    ostrel.versions.wotlk.build = 1
    try:
        assert ostrel.to_client_version(Expansion.Wotlk).build == 12340
    finally:
        ostrel.versions.wotlk.build = 12340


def test_conversion_edges():
    assert ostrel.to_expansion(ClientVersion(3, 3, 5, 12339)) is None
    assert ostrel.expansion_of(ClientVersion(3, 0, 2, 8905)) == Expansion.Wotlk
    assert ostrel.expansion_of(ClientVersion(12)) is None
    assert ostrel.expansion_of(ClientVersion()) is None
    with pytest.raises(TypeError):
        ostrel.to_client_version(11)


def test_client_version():
    assert fields(ClientVersion()) == (0, 0, 0, 0)
    assert fields(ClientVersion(3)) == (3, 0, 0, 0)
    assert fields(ClientVersion(build=7, major=1)) == (1, 0, 0, 7)
    assert ClientVersion(3, 3, 5, 12340) < ClientVersion(3, 3, 5, 12341)
    assert ClientVersion(1, 12, 1, 5875) < ClientVersion(2, 0, 0, 0)
    assert ClientVersion(2) >= ClientVersion(2) and ClientVersion(2) <= ClientVersion(2)
    assert ClientVersion(3, 3, 5, 12340) == ostrel.versions.wotlk
    assert ClientVersion(5, 4, 8, 18414).storage_kind == ostrel.StorageKind.Mpq
    assert ClientVersion(6).storage_kind == ostrel.StorageKind.Casc
    assert (ClientVersion() == 0) is False
    with pytest.raises(TypeError):
        ClientVersion() < 1


@pytest.mark.parametrize("kwargs", [{"major": 70000}, {"patch": -1}, {"build": 2**32}, {"minor": 1.0}])
def test_client_version_refuses_out_of_range(kwargs):
    with pytest.raises(TypeError):
        ClientVersion(**kwargs)
    v = ClientVersion()
    name, value = next(iter(kwargs.items()))
    with pytest.raises(TypeError):
        setattr(v, name, value)
    assert fields(v) == (0, 0, 0, 0)


def test_file_data_id():
    assert FileDataID().value == 0
    assert FileDataID(5) == FileDataID(5)
    assert FileDataID(4) < FileDataID(5) and FileDataID(2**32 - 1) > FileDataID(0)
    for bad in (-1, 2**32, 1.0):
        with pytest.raises(TypeError):
            FileDataID(bad)


def test_file_key():
    k = FileKey("World/Maps/Azeroth/Azeroth.WDT")
    assert k.path == "world\\maps\\azeroth\\azeroth.wdt" and k.fdid is None
    k = FileKey(FileDataID(9))
    assert k.fdid == FileDataID(9) and k.path is None
    k = FileKey("a//B\\", FileDataID(3))
    assert (k.path, k.fdid.value) == ("a\\b", 3)
    empty = FileKey()
    assert empty.path is None and empty.fdid is None
    empty.path = "Keep/As/Given"
    assert empty.path == "Keep/As/Given"
    empty.fdid = FileDataID(7)
    empty.fdid = None
    assert empty.fdid is None
    with pytest.raises(TypeError):
        FileKey(5)  # an int is not a FileDataID
    assert FileKey("x") != FileKey("x")


def test_copies_are_independent():
    tbc = copy.deepcopy(ostrel.versions.tbc)
    assert tbc == ostrel.versions.tbc and tbc is not ostrel.versions.tbc
    tbc.build = 1
    assert ostrel.versions.tbc.build == 8606
    key = FileKey("a", FileDataID(1))
    dup = copy.copy(key)
    dup.path = "b"
    dup.fdid.value = 2
    assert (key.path, key.fdid.value) == ("a", 1)
