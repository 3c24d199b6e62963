"""The schema importer: it reproduces the committed schema and refuses input it
does not understand."""

import importlib.util
import json
import os
import subprocess

import pytest

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))

spec = importlib.util.spec_from_file_location("import_schema", os.path.join(ROOT, "tools", "import_schema.py"))
importer = importlib.util.module_from_spec(spec)
spec.loader.exec_module(importer)


def dataset_dir():
    """The data set beside the project root; from a git worktree, beside its main checkout."""
    candidates = [os.path.join(os.path.dirname(ROOT), "shared", "dbdefs", "tables")]
    try:
        common = subprocess.run(["git", "-C", ROOT, "rev-parse", "--path-format=absolute", "--git-common-dir"],
                                capture_output=True, text=True, check=True).stdout.strip()
        candidates.append(os.path.join(os.path.dirname(os.path.dirname(common)), "shared", "dbdefs", "tables"))
    except (OSError, subprocess.CalledProcessError):
        pass
    for c in candidates:
        if os.path.isdir(c):
            return c
    return None


def test_check_reproduces_the_committed_schema():
    dataset = dataset_dir()
    if dataset is None:
        pytest.skip("the definition data set (../shared/dbdefs/) is not beside this clone")
    assert importer.main([dataset, "--check"]) == 0


def write_table(directory, data):
    with open(os.path.join(directory, data["class_name"] + ".json"), "w", encoding="utf-8") as f:
        json.dump(data, f)


def table(**changes):
    data = {"class_name": "T", "table_name": "T", "releases": {"1": 0, "2": 0},
            "column_lists": [[{"name": "id", "type": "i32", "flags": ["id"]},
                              {"name": "text", "type": "string", "ref": "U::ID", "unverified": True},
                              {"name": "pad", "type": "i8", "count": 1, "array": True},
                              {"name": "v", "type": "f32", "count": 3}]]}
    data.update(changes)
    return data


def run(tmp_path, data, comments="T text a \"quoted\" \\ note\n", check=False):
    inp, out = tmp_path / "in", tmp_path / "out"
    inp.mkdir(exist_ok=True)
    write_table(str(inp), data)
    (tmp_path / "comments.txt").write_text(comments, encoding="utf-8")
    args = [str(inp), "--comments", str(tmp_path / "comments.txt"), "--output", str(out)]
    return importer.main(args + (["--check"] if check else [])), out


def test_line_format_and_determinism(tmp_path):
    status, out = run(tmp_path, table())
    assert status == 0
    text = (out / "T.tbl").read_text(encoding="utf-8")
    assert text == ("# T: client-database table definition; CC BY-SA 4.0, see NOTICE\n"
                    "table T\n"
                    "releases 1 2\n"
                    "columns 1 2\n"
                    "  id i32 id\n"
                    "  text string ref=U::ID unverified comment=\"a \\\"quoted\\\" \\\\ note\"\n"
                    "  pad i8[1]\n"
                    "  v f32[3]\n")
    assert run(tmp_path, table(), check=True)[0] == 0
    (out / "T.tbl").write_text(text + "  extra i32\n", encoding="utf-8")
    assert run(tmp_path, table(), check=True)[0] == 1


def test_recurring_lists_are_one_block_and_table_names_are_kept(tmp_path):
    data = table(table_name="T-x", releases={"1": 0, "2": 1, "5": 0},
                 column_lists=[[{"name": "id", "type": "i32"}], [{"name": "id", "type": "u32"}]])
    status, out = run(tmp_path, data, comments="")
    assert status == 0
    lines = (out / "T.tbl").read_text(encoding="utf-8").splitlines()
    assert lines[1:] == ["table T name=T-x", "releases 1 2 5", "columns 1 5", "  id i32", "columns 2", "  id u32"]


@pytest.mark.parametrize("data, comments, message", [
    (table(column_lists=[[{"name": "a", "type": "i128"}]]), "", "T.json: column a: unknown type 'i128'"),
    (table(column_lists=[[{"name": "a", "type": "i32", "count": 33}]]), "",
     "T.json: column a: count 33 is not 1 to 32"),
    (table(column_lists=[[{"name": "a", "type": "i32", "flags": ["key"]}]]), "",
     "T.json: column a: flags ['key'] are not a subset of ['id', 'relation', 'non-inline']"),
    (table(column_lists=[[{"name": "a", "type": "i32", "size": 4}]]), "", "T.json: unknown column fields ['size']"),
    (table(releases={"1": 3}), "", "T.json: release 1 maps to no column list (3)"),
    (table(), "T missing text\n", "comments.txt:1: no table T with a column missing"),
])
def test_input_checks(tmp_path, capsys, data, comments, message):
    status, _ = run(tmp_path, data, comments=comments)
    assert status == 1
    err = capsys.readouterr().err
    assert err.startswith("import_schema: ") and err.rstrip("\n").endswith(message)
