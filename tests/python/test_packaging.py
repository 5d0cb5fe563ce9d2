"""What the installed distribution promises: its version in one place, its metadata,
the typing markers, and file paths given as os.PathLike objects."""
from __future__ import annotations

import importlib.util
import json
import subprocess
import sys
from importlib import metadata
from pathlib import Path, PurePosixPath

import pytest

import quorvel_scores_rs as q
from chart_fixtures import CHART_DICT, TIMING_SUS, write

DIST = "quorvel-scores-rs"


def test_version_is_the_distribution_version():
    assert type(q.__version__) is str
    assert q.__version__ == metadata.version(DIST)
    # A dunder beside the fifteen names (test_module checks that they stay fifteen).
    assert "__version__" in dir(q)
    assert "__version__" not in q.__all__


def test_command_reports_the_module_version():
    run = subprocess.run([sys.executable, "-m", "quorvel_scores_cli", "--version"],
                         capture_output=True, text=True, timeout=120)
    assert (run.returncode, run.stdout) == (0, f"quorvel-scores {q.__version__}\n")


def test_metadata():
    meta = metadata.metadata(DIST)
    assert meta["License-Expression"] == "MIT"
    classifiers = meta.get_all("Classifier")
    for classifier in ("Typing :: Typed", "Programming Language :: Python :: 3.11",
                       "Programming Language :: Python :: 3.14",
                       "Programming Language :: Python :: Implementation :: CPython"):
        assert classifier in classifiers
    assert meta["Requires-Python"] == ">=3.11"
    files = {PurePosixPath(str(f)) for f in metadata.files(DIST) or ()}
    license_file = next(f for f in files if f.name == "LICENSE")
    assert "MIT License" in metadata.distribution(DIST).locate_file(license_file).read_text()
    assert PurePosixPath("quorvel_scores_cli/py.typed") in files
    assert PurePosixPath("quorvel_scores_rs-stubs/__init__.pyi") in files


@pytest.mark.skipif(importlib.util.find_spec("mypy") is None, reason="mypy is not installed")
def test_installed_packages_are_typed(tmp_path):
    # No import-untyped for the command's package, no missing stubs for the module.
    program = tmp_path / "use.py"
    program.write_text("import quorvel_scores_cli\nimport quorvel_scores_rs\n"
                       "code: int = quorvel_scores_cli.main(['--help'])\n"
                       "version: str = quorvel_scores_rs.__version__\n", encoding="utf-8")
    run = subprocess.run([sys.executable, "-m", "mypy", "--strict", "--no-error-summary",
                          "--cache-dir", str(tmp_path / "cache"), str(program)],
                         capture_output=True, text=True, cwd=tmp_path, timeout=600)
    assert run.returncode == 0, run.stdout + run.stderr


class StrPath:
    def __init__(self, path):
        self.path = path

    def __fspath__(self):
        return self.path


class BytesPath(StrPath):
    def __fspath__(self):
        return self.path.encode()


OPENERS = [q.Score.open, q.Score.open_sus, q.Score.open_json]
FUNCTIONS = [q.sus_to_svg, q.score_to_svg]
RASTER = [q.sus_to_png, q.sus_to_jpg, q.sus_to_jpeg,
          q.score_to_png, q.score_to_jpg, q.score_to_jpeg]
PARAMETER = {"open": "path", "open_sus": "path", "open_json": "path"}


def parameter(fn):
    return PARAMETER.get(fn.__name__, "sus_path" if fn.__name__.startswith("sus") else "score_path")


@pytest.mark.parametrize("make", [Path, StrPath], ids=["pathlib", "fspath-str"])
def test_path_like_paths_read_the_same_file(tmp_path, make):
    sus = write(tmp_path, "chart.sus", TIMING_SUS)
    chart = write(tmp_path, "chart.json", json.dumps(CHART_DICT))
    for fn in OPENERS:
        source = chart if fn is q.Score.open_json else sus
        a, b = fn(source), fn(make(source))
        assert (a.title(), a.note_count(), a.event_count()) == \
               (b.title(), b.note_count(), b.event_count())
    for fn in FUNCTIONS:
        assert fn(make(sus)) == fn(sus)
        assert fn(**{parameter(fn): make(chart)}) == fn(chart)
    for fn in RASTER:
        with pytest.raises(RuntimeError, match="^PNG/JPEG output requires"):
            fn(make(sus))


def test_path_like_missing_file_is_the_os_error(tmp_path):
    missing = tmp_path / "missing.sus"
    with pytest.raises(OSError) as info:
        q.Score.open(missing)
    assert str(info.value) == "Failed to open score: No such file or directory (os error 2)"
    with pytest.raises(OSError) as info:
        q.sus_to_png(missing)
    assert str(info.value) == "Failed to open score: No such file or directory (os error 2)"


@pytest.mark.parametrize("value, type_name", [
    (b"chart.sus", "bytes"),
    (BytesPath("chart.sus"), "BytesPath"),
    (1, "int"),
    (["chart.sus"], "list"),
])
@pytest.mark.parametrize("fn", OPENERS + FUNCTIONS + RASTER, ids=lambda f: f.__name__)
def test_other_paths_keep_the_type_error(fn, value, type_name):
    with pytest.raises(TypeError) as info:
        fn(value)
    assert str(info.value) == f"'{type_name}' object is not an instance of 'str'"
    assert info.value.__notes__ == [f"while processing '{parameter(fn)}'"]
