"""The Python examples of docs/python.md and of the README run, and print
what they say they print.

docs/python.md writes an expression's output as comment lines right below
it; the README as a session (">>> ", "... "). Outputs are compared as
doctest compares them, with "..." standing for any text and runs of spaces
and line breaks alike.
"""

import ast
import doctest
import re
from pathlib import Path

import numpy as np
import pytest

import rtsim

ROOT = Path(__file__).resolve().parents[2]
CHECKER = doctest.OutputChecker()
FLAGS = doctest.ELLIPSIS | doctest.NORMALIZE_WHITESPACE


def fenced_blocks(path, language):
    """The text of each ```language block of a Markdown file, with the line it starts on."""
    text = path.read_text()
    return [(text.count("\n", 0, found.start()) + 2, found.group(1))
            for found in re.finditer(rf"^```{language}\n(.*?)^```$", text, re.M | re.S)]


def shown(value):
    """What the interpreter would print for `value`: nothing for None."""
    return "" if value is None else repr(value) + "\n"


def run_commented_block(code, namespace, where):
    """Runs the statements of a block in order; an expression followed by
    "# " lines must print those lines."""
    lines = code.splitlines()
    for statement in ast.parse(code).body:
        wanted = []
        for line in lines[statement.end_lineno:]:
            if not line.startswith("#"):
                break
            wanted.append(line[2:])
        source = "\n".join(lines[statement.lineno - 1:statement.end_lineno])
        if isinstance(statement, ast.Expr) and wanted:
            got = shown(eval(compile(ast.Expression(statement.value), where, "eval"), namespace))
            want = "\n".join(wanted) + "\n"
            assert CHECKER.check_output(want, got, FLAGS), f"{where}: {source}\nprints\n{got}not\n{want}"
        else:
            exec(compile(ast.Module([statement], []), where, "exec"), namespace)


@pytest.fixture
def in_folder(tmp_path, monkeypatch):
    """A folder of its own, holding the file the examples read
    (observed.csv: three participants' series)."""
    monkeypatch.chdir(tmp_path)
    rows = ["participant,series,reaction,rt"]
    for k, name in enumerate(("p01", "p02", "p03")):
        times = rtsim.simulate(A=4 + k, series=6, reactions=10, seed=100 + k)
        rows += [f"{name},{s + 1},{r + 1},{t!r}" for (s, r), t in np.ndenumerate(times)]
    (tmp_path / "observed.csv").write_text("\n".join(rows) + "\n")
    return tmp_path


def test_the_python_guide_prints_what_it_says(in_folder):
    pytest.importorskip("pandas")
    path = ROOT / "docs" / "python.md"
    namespace = {}
    blocks = fenced_blocks(path, "python")
    assert blocks
    for line, code in blocks:
        run_commented_block(code, namespace, f"{path}:{line}")


def test_the_readme_session_prints_what_it_says(in_folder):
    path = ROOT / "README.md"
    sessions = [(line, code) for line, code in fenced_blocks(path, "") if ">>> import rtsim" in code]
    assert sessions
    parser = doctest.DocTestParser()
    runner = doctest.DocTestRunner(optionflags=FLAGS)
    for line, code in sessions:
        session = "\n".join(l for l in code.splitlines() if not l.startswith("$ "))
        test = parser.get_doctest(session, {}, "README", str(path), line)
        result = runner.run(test, out=lambda text: pytest.fail(f"{path}:{line}: {text}"))
        assert result.failed == 0 and result.attempted > 0


def test_the_package_and_the_python_guide_pass_mypy_strict(tmp_path, monkeypatch):
    api = pytest.importorskip("mypy.api")
    monkeypatch.setenv("MYPYPATH", str(Path(rtsim.__file__).parents[1]))
    cache = ["--no-incremental", "--cache-dir", str(tmp_path / "cache")]
    out, err, status = api.run(["--strict", *cache, str(Path(rtsim.__file__).parent)])
    assert status == 0, out + err
    # The examples as a user's program: pandas and matplotlib carry no type
    # information of their own, and rtsim's own findings are the check above.
    config = tmp_path / "mypy.ini"
    config.write_text("[mypy]\nstrict = True\n[mypy-rtsim.*]\nfollow_imports = silent\n"
                      "[mypy-pandas.*,matplotlib.*]\nignore_missing_imports = True\n")
    examples = tmp_path / "python_guide.py"
    examples.write_text("\n".join(code for _, code in fenced_blocks(ROOT / "docs" / "python.md", "python")))
    out, err, status = api.run(["--config-file", str(config), *cache, str(examples)])
    assert status == 0, out + err
