"""Every code block of the README runs as written, against a small client of
the release the blocks name (3.3.5) and the byte strings they name, all built
here; what a block validates must be valid."""

import doctest
import importlib.util
import pathlib

import pytest

import m2_bytes as mb
import ostrel
import wmo_builders as B
from blp_bytes import blp_file
from conftest import mpq_client
from terrain_bytes import adt_files, chunk, mver, u32s, wdl_bytes

HERE = pathlib.Path(__file__).resolve().parent
README = (HERE.parents[1] / "README.md").read_text()


def code_blocks(text):
    """(the heading above it, the code) of each Python block."""
    blocks, heading, code = [], "", None
    for line in text.splitlines(keepends=True):
        if code is not None:
            if line.startswith("```"):
                blocks.append((heading, "".join(code)))
                code = None
            else:
                code.append(line)
        elif line.startswith("```python"):
            code = []
        elif line.startswith("#"):
            heading = line.lstrip("#").strip()
    return blocks


BLOCKS = code_blocks(README)


def _db_bytes():
    location = importlib.util.spec_from_file_location("db_bytes", HERE / "db" / "db_bytes.py")
    module = importlib.util.module_from_spec(location)
    location.loader.exec_module(module)
    return module


def client_files():
    """The client files the blocks read, by the paths they name."""
    body, anims = mb.wotlk_body("ixa", views=1)
    files = {
        "Interface\\FrameXML\\UIParent.lua": b"-- ui",
        "World\\wmo\\Azeroth\\Buildings\\Stormwind\\Stormwind.wmo": B.valid_root(2),
        "World\\wmo\\Azeroth\\Buildings\\Stormwind\\Stormwind_000.wmo": B.valid_group(vertex_count=3),
        "World\\wmo\\Azeroth\\Buildings\\Stormwind\\Stormwind_001.wmo": B.valid_group(vertex_count=4),
        "World\\Maps\\Azeroth\\Azeroth.wdt": mver() + chunk("MPHD", bytes(32)) + chunk("MAIN", bytes(4096 * 8)),
        "World\\Maps\\Azeroth\\Azeroth_32_48.adt": adt_files(False)[""],
        "World\\Maps\\Azeroth\\Azeroth.wdl": wdl_bytes([3, 70]),
        "Creature\\Wolf\\Wolf.m2": body,
        "Creature\\Wolf\\Wolf00.skin": mb.skin_view(),
        "DBFilesClient\\Map.dbc": _db_bytes().map_wotlk_file(),
    }
    for (sid, variation), data in anims.items():
        files["Creature\\Wolf\\Wolf%04d-%02d.anim" % (sid, variation)] = data
    return files


@pytest.fixture
def readme_world(tmp_path, monkeypatch):
    files = client_files()
    client = mpq_client(tmp_path / "client", files)
    monkeypatch.chdir(tmp_path)
    (tmp_path / "INV_Misc_QuestionMark.blp").write_bytes(blp_file([bytes(16)]))
    settings = ostrel.fs.FileSystemSettings(client, ostrel.versions.wotlk, project_directory=tmp_path / "project")
    with ostrel.fs.FileSystem.open(settings) as fs:
        yield {
            "client": client,
            "project": tmp_path / "project",
            "names": {
                "fs": fs,
                "root_bytes": B.valid_root(2),
                "group0_bytes": B.valid_group(vertex_count=3),
                "group1_bytes": B.valid_group(vertex_count=4),
                "md20_bytes": mb.wotlk_body("i")[0],  # a body alone: its tracks in the image
                "skin_bytes": mb.skin_view(),
                "skel_bytes": mb.skel_file(),
            },
        }


def test_the_readme_has_code_blocks():
    assert BLOCKS and all(code.strip() for _, code in BLOCKS)


@pytest.mark.parametrize("heading, code", BLOCKS, ids=[f"{i}-{h}" for i, (h, _) in enumerate(BLOCKS)])
def test_every_readme_block_runs_as_written(readme_world, heading, code):
    if code.lstrip().startswith(">>>"):
        # An interactive session: the client and project paths it names are
        # the fixture's.
        code = code.replace("/games/wow-3.3.5", str(readme_world["client"]))
        code = code.replace("/work/my-mod", str(readme_world["project"]))
        test = doctest.DocTestParser().get_doctest(code, {}, heading, "README.md", 0)
        runner = doctest.DocTestRunner(optionflags=doctest.ELLIPSIS)
        runner.run(test)
        assert runner.failures == 0
    else:
        names = dict(readme_world["names"])
        exec(compile(code, f"README.md ({heading})", "exec"), names)
        for name, value in names.items():
            if isinstance(value, ostrel.formats.ValidationReport):
                assert value.ok, (name, [(i.path, i.message) for i in value.issues])
