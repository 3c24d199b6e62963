"""Entities saved as several files are saved all or nothing: when one file of
the set cannot be written, the files of the previous save stay as they were
and no temporary file is left; write errors carry the system's reason."""

import copy
import errno
import os
import struct

import pytest

import m2_bytes as mb
import ostrel
import wmo_builders as B
from ostrel import FileKey
from ostrel.formats import adt, m2, wdt, wmo
from ostrel.formats.adt import AlphaFormat
from ostrel.formats.wmo import root as wmo_root
from terrain_bytes import adt_files, chunk, mver, u32s


def model_case(fs):
    """A 3.3.5 model with one view and its .anim files; the edit adds a view."""
    body, anims = mb.wotlk_body("ixa", views=1)
    fs.add_file("Creature/Wolf/Wolf.m2", body)
    fs.add_file("Creature/Wolf/Wolf00.skin", mb.skin_view())
    for (sid, variation), data in anims.items():
        fs.add_file("Creature/Wolf/Wolf%04d-%02d.anim" % (sid, variation), data)
    model = m2.M2Wotlk()
    model.read(fs, FileKey("Creature/Wolf/Wolf.m2"))

    def edit():
        model.root.name = "edited"
        model.skins.append(copy.copy(model.skins[0]))
    return model, edit, "Creature/Out/Out.m2", "creature/out/out01.skin"


def wmo_case(fs):
    """A root with one group; the edit changes it and adds a second group."""
    source, files = B.full_root(0, 1), [B.full_group(0, vertex_count=3)]
    w = wmo.WMOVanillaToWotlk()
    w.read(source, files)

    def edit():
        w.groups[0].body.vertices[0].z = 99.0
        w.groups.append(copy.copy(w.groups[0]))
        w.root.group_infos.append(wmo_root.chunks.SMOGroupInfo())
    return w, edit, "World/wmo/Out/Out.wmo", "world/wmo/out/out_001.wmo"


def wdt_case(fs):
    """A 6.2.4 map with its _lgt satellite; the edit adds the _occ one."""
    w = wdt.WDTWod()
    w.root.read(mver() + chunk("MPHD", bytes(32)) + chunk("MAIN", bytes(4096 * 8)))
    w.lights.read(mver() + chunk("MPLT", bytes(range(36))))

    def edit():
        w.root.header.flags = 0x4
        w.occlusion.read(mver() + chunk("MAOI", struct.pack("<HHII", 1, 2, 0, 1090)) + chunk("MAOH", bytes(1090)))
    return w, edit, "World/Maps/Out/Out.wdt", "world/maps/out/out_occ.wdt"


class Tile:
    """A 4.3.4 split tile; the edit reads it again with an _obj1 file beside
    it, which the save then writes too."""

    def __init__(self, fs):
        self.fs = fs
        for suffix, data in adt_files(True).items():
            fs.add_file(f"World/Maps/Azeroth/Azeroth_32_48{suffix}.adt", data)
        self.tile = adt.ADTCataToLegion()
        self.read()

    def read(self):
        self.tile.read(self.fs, FileKey("World/Maps/Azeroth/Azeroth_32_48.adt"), AlphaFormat.lowres_4bit)

    def write(self, fs, key):
        self.tile.write(fs, key, AlphaFormat.lowres_4bit)


def tile_case(fs):
    t = Tile(fs)

    def edit():
        fs.add_file("World/Maps/Azeroth/Azeroth_32_48_obj1.adt", mver() + u32s(1))
        t.read()
        t.tile.chunks[0].heights[3] = 42.0
    return t, edit, "World/Maps/Out/Out.adt", "world/maps/out/out_obj1.adt"


def files_below(folder):
    return {os.path.relpath(os.path.join(d, f), folder): open(os.path.join(d, f), "rb").read()
            for d, _, names in os.walk(folder) for f in names}


@pytest.mark.parametrize("case", [model_case, wmo_case, wdt_case, tile_case])
def test_a_failed_save_leaves_the_old_set_whole(project_fs, case):
    fs, project = project_fs
    entity, edit, key, blocked = case(fs)
    entity.write(fs, FileKey(key))
    folder = project / os.path.dirname(blocked)
    before = files_below(folder)
    assert len(before) >= 2

    edit()
    (project / blocked).mkdir()
    with pytest.raises(ostrel.IoError) as raised:
        entity.write(fs, FileKey(key))
    assert raised.value.native_error == errno.EISDIR
    assert str(raised.value).endswith(f"cannot write '{project / blocked}': {os.strerror(errno.EISDIR)}")
    # Every old file as it was, nothing new beside them, no temporary left.
    assert files_below(folder) == before

    # Once the file can be written, the whole new set is saved.
    (project / blocked).rmdir()
    entity.write(fs, FileKey(key))
    after = files_below(folder)
    assert set(before) < set(after) and any(after[name] != data for name, data in before.items())


def test_a_failed_model_save_keeps_the_model_that_reads_back(project_fs):
    fs, project = project_fs
    model, edit, key, blocked = model_case(fs)
    model.write(fs, FileKey(key))
    edit()
    (project / blocked).mkdir()
    with pytest.raises(ostrel.IoError, match="skin 1: cannot write"):
        model.write(fs, FileKey(key))
    again = m2.M2Wotlk()
    again.read(fs, FileKey(key))
    assert len(again.skins) == 1 and again.root.name == "fixture"


@pytest.mark.parametrize("spellings", [("World/WMO/Foo",), ("World/WMO/Foo", "world/wmo/foo")])
def test_a_save_writes_the_set_it_reads(wotlk_client, tmp_path, spellings):
    """A WMO placed under its own spelling is read, saved and read again as one
    set; where the system's lower-case spelling lies beside it, that one."""
    project = tmp_path / "project"
    for n, stem in enumerate(spellings):
        (project / stem).parent.mkdir(parents=True, exist_ok=True)
        (project / f"{stem}.wmo").write_bytes(B.full_root(0, 1))
        (project / f"{stem}_000.wmo").write_bytes(B.full_group(0, vertex_count=3 + n))
    served = os.path.dirname(spellings[-1])
    settings = ostrel.fs.FileSystemSettings(wotlk_client, ostrel.versions.wotlk, project_directory=project)
    key = FileKey("world\\wmo\\foo.wmo")
    with ostrel.fs.FileSystem.open(settings) as fs:
        w = wmo.WMOVanillaToWotlk()
        w.read(fs, key)
        assert len(w.groups[0].body.vertices) == 2 + len(spellings)
        w.groups[0].body.vertices[0].z = 99.0
        w.groups.append(copy.copy(w.groups[0]))
        w.root.group_infos.append(wmo_root.chunks.SMOGroupInfo())
        before = files_below(project)
        w.write(fs, key)
    after = files_below(project)
    # The old files of the set are replaced where they lie, the new group
    # joins them; the other spelling's files stay as they were.
    assert set(after) == set(before) | {os.path.join(served, "foo_001.wmo")}
    changed = {name for name in before if after[name] != before[name]}
    stem = os.path.basename(spellings[-1])
    assert changed == {os.path.join(served, f"{stem}.wmo"), os.path.join(served, f"{stem}_000.wmo")}
    with ostrel.fs.FileSystem.open(settings) as fs:
        again = wmo.WMOVanillaToWotlk()
        again.read(fs, key)
        assert len(again.groups) == 2
        assert [g.body.vertices[0].z for g in again.groups] == [99.0, 99.0]
