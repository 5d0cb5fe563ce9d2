"""What the installed distribution promises: its version in one place, its metadata
and the typing markers."""
from __future__ import annotations

import importlib.util
import subprocess
import sys
from importlib import metadata
from pathlib import Path, PurePosixPath

import pytest

import quorvel_scores_rs as q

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


@pytest.mark.skipif(importlib.util.find_spec("mypy") is None, reason="mypy is not installed")
def test_command_package_is_strictly_typed(tmp_path):
    # The command's own code, as its users' type checkers see it through py.typed.
    source = Path(__file__).resolve().parents[2] / "python" / "quorvel_scores_cli"
    if not source.is_dir():
        pytest.skip("the command's source is not here (an installed package without its checkout)")
    # The extras' modules (the renderer, Pillow) may be absent: they are optional.
    run = subprocess.run([sys.executable, "-m", "mypy", "--strict", "--no-error-summary",
                          "--ignore-missing-imports", "--cache-dir", str(tmp_path / "cache"), str(source)],
                         capture_output=True, text=True, cwd=tmp_path, timeout=600)
    assert run.returncode == 0, run.stdout + run.stderr
