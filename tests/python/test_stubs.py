"""The type stubs of quorvel_scores_rs and quorvel_scores_cli._native: written from the
binding's tables where they say what the tables hold, and checked against the built
modules with mypy."""

from __future__ import annotations

import importlib.util
import os
import shutil
import subprocess
import sys
from pathlib import Path

import pytest

if importlib.util.find_spec("mypy") is None:
    pytest.skip("mypy is not installed (pip install mypy)", allow_module_level=True)

ROOT = Path(__file__).resolve().parents[2]
STUB = ROOT / "python" / "quorvel_scores_rs-stubs" / "__init__.pyi"
NATIVE_STUB = ROOT / "python" / "quorvel_scores_cli" / "_native.pyi"

# Runtime details stubtest reports that the stubs describe on purpose. The static
# methods' functions are bound to their class (that is how they find the state of the
# module in their interpreter), which stubtest takes for a classmethod; they are called
# as static methods and are given no class.
STATIC_METHODS = {
    "quorvel_scores_rs.Score": ["open", "open_sus", "open_json", "from_str", "from_json", "from_dict", "load"],
    "quorvel_scores_rs.Lyric": ["load"],
    "quorvel_scores_rs.Rebase": ["load", "from_json", "from_dict", "load_from_dict"],
    "quorvel_scores_cli._native.Chart": ["open", "from_text", "from_score", "line_bars_file", "line_bars_text"],
}


def allowlist(module: str) -> str:
    return "".join(f"{cls}.{name}\n" for cls, names in STATIC_METHODS.items()
                   if cls.rpartition(".")[0] == module for name in names)


@pytest.fixture(scope="module")
def stub_env(tmp_path_factory: pytest.TempPathFactory) -> dict[str, str]:
    # mypy looks for "-stubs" packages only among installed packages; a plain copy on
    # MYPYPATH checks the stubs of this source tree, installed or not.
    base = tmp_path_factory.mktemp("stubs")
    package = base / "quorvel_scores_rs"
    package.mkdir()
    shutil.copyfile(STUB, package / "__init__.pyi")
    # The command's package as far as its module's stub needs it.
    command = base / "quorvel_scores_cli"
    command.mkdir()
    (command / "__init__.pyi").write_text("", encoding="utf-8")
    shutil.copyfile(NATIVE_STUB, command / "_native.pyi")
    return {**os.environ, "MYPYPATH": str(base)}


def run_mypy(env: dict[str, str], cache: Path, *args: str) -> subprocess.CompletedProcess[str]:
    return subprocess.run(
        [sys.executable, "-m", "mypy", "--strict", "--no-error-summary",
         "--cache-dir", str(cache), *args],
        capture_output=True, text=True, env=env, timeout=600,
    )


@pytest.mark.parametrize("module", ["quorvel_scores_rs", "quorvel_scores_cli._native"])
def test_stubs_match_module(stub_env: dict[str, str], tmp_path: Path, module: str) -> None:
    allowed = tmp_path / "allowlist.txt"
    allowed.write_text(allowlist(module), encoding="utf-8")
    result = subprocess.run(
        [sys.executable, "-m", "mypy.stubtest", module, "--allowlist", str(allowed)],
        capture_output=True, text=True, env=stub_env, cwd=tmp_path, timeout=600,
    )
    assert result.returncode == 0, result.stdout + result.stderr


def test_stubs_are_written_from_the_tables() -> None:
    result = subprocess.run(
        [sys.executable, str(ROOT / "tools" / "gen_stubs.py"), "--check"],
        capture_output=True, text=True, timeout=600,
    )
    assert result.returncode == 0, result.stderr


def test_typed_example_checks(stub_env: dict[str, str], tmp_path: Path) -> None:
    result = run_mypy(stub_env, tmp_path / "cache", str(ROOT / "examples" / "typed_example.py"))
    assert result.returncode == 0, result.stdout + result.stderr


def test_stubs_reject_misuse(stub_env: dict[str, str], tmp_path: Path) -> None:
    # Each marked line must be reported, so the stubs are precise rather than Any.
    program = tmp_path / "misuse.py"
    lines = [
        "import io",
        "import quorvel_scores_rs as qs",
        "s = qs.Score.open('x.sus')",
        "qs.Fraction(1.5)  # E",
        "s.meta.title = 'x'  # E",
        "qs.sus_to_svg('x', skill=None)  # E",
        "qs.Lyric.load(open('x', 'rb'))  # E",
        "s.get_time(None)  # E",
        "s.get_bar_by_time('1')  # E",
        "d = qs.Drawing(s, font_paths=['a'])",
        "n: str = d.note_size  # E",
        "d.note_size = 1.5  # E",
        "r: str = qs.Rebase.from_dict([1])(s)  # E",
        "qs.Lyric.load(io.StringIO('1: a'))",
        "s.get_time(qs.Fraction(1, 2)); s.get_time('3/4'); s.get_time(2)",
        "t: float = float(s.get_time_delta(0, 1)) + d.time_height",
        "import pathlib; qs.Score.open(pathlib.Path('x.sus')); qs.sus_to_svg(pathlib.Path('x'))",
        "qs.Score.open_json(b'x.json')  # E",
    ]
    program.write_text("\n".join(lines) + "\n", encoding="utf-8")
    result = run_mypy(stub_env, tmp_path / "cache", str(program))
    reported = {
        int(line.split(":")[1]) for line in result.stdout.splitlines() if ": error:" in line
    }
    expected = {i + 1 for i, line in enumerate(lines) if line.endswith("# E")}
    assert reported == expected, result.stdout
