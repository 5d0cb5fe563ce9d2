"""Every Python block of the README and of docs/ runs as written, from the repository
root, the blocks of one file in order and sharing their names (as a reader types them)."""
from __future__ import annotations

import contextlib
import io
import os
import re
from pathlib import Path

import pytest

ROOT = Path(__file__).resolve().parents[2]
DOCUMENTS = [ROOT / "README.md", *sorted((ROOT / "docs").glob("*.md"))]
BLOCK = re.compile(r"^```python\n(.*?)^```", re.S | re.M)


def python_blocks(path: Path) -> list[tuple[int, str]]:
    text = path.read_text(encoding="utf-8")
    return [(text.count("\n", 0, m.start()) + 1, m.group(1)) for m in BLOCK.finditer(text)]


@pytest.mark.parametrize("path", DOCUMENTS, ids=lambda p: p.name)
def test_python_blocks_run(path: Path, monkeypatch: pytest.MonkeyPatch, tmp_path: Path) -> None:
    if not path.exists():
        pytest.skip(f"{path} is not here (an installed package without its documents)")
    blocks = python_blocks(path)
    if not blocks:
        pytest.skip(f"{path.name} has no Python block")
    monkeypatch.chdir(ROOT)
    # Whatever a block writes goes to the test's own folder.
    monkeypatch.setenv("TMPDIR", str(tmp_path))
    names: dict[str, object] = {"__name__": "__docs__"}
    for line, code in blocks:
        with contextlib.redirect_stdout(io.StringIO()):
            try:
                exec(compile(code, f"{path.name}:{line}", "exec"), names)
            except SystemExit as e:
                pytest.fail(f"{path.name}, the block at line {line} exited ({e.code})")
            except Exception as e:  # noqa: BLE001 -- tell which block failed
                raise AssertionError(f"{path.name}, the block at line {line}: {type(e).__name__}: {e}") from e
