#!/usr/bin/env python3
"""The README's pictures of the demo: the command's picture in the light and the dark
theme as Debian's headless Chromium shows it, the whole page at its own size.

Needs the package installed with the test extra (selenium) and Debian's chromium and
chromium-driver. Run from anywhere; writes docs/demo-light.png and docs/demo-dark.png.
"""
from __future__ import annotations

import base64
import shutil
import sys
import tempfile
from pathlib import Path

from selenium import webdriver

import quorvel_scores_cli

ROOT = Path(__file__).resolve().parents[1]
EXAMPLES = ROOT / "examples"


def main() -> int:
    chromium, driver_path = shutil.which("chromium"), shutil.which("chromedriver")
    if chromium is None or driver_path is None:
        print("needs Debian's chromium and chromium-driver", file=sys.stderr)
        return 1
    options = webdriver.ChromeOptions()
    options.binary_location = chromium
    for flag in ("--headless=new", "--no-sandbox", "--disable-gpu", "--hide-scrollbars",
                 "--force-device-scale-factor=1"):
        options.add_argument(flag)
    driver = webdriver.Chrome(options=options, service=webdriver.ChromeService(driver_path))
    try:
        with tempfile.TemporaryDirectory() as folder:
            for theme in ("light", "dark"):
                svg = quorvel_scores_cli.picture(
                    EXAMPLES / "demo.sus", lyric=EXAMPLES / "demo.lyric",
                    rebase=EXAMPLES / "demo.rebase.json", skill=True, theme=theme)
                page = Path(folder) / f"demo-{theme}.svg"
                page.write_text(svg, encoding="utf-8")
                driver.get(page.as_uri())
                box = driver.execute_script(
                    "const r = document.documentElement.getBoundingClientRect();"
                    "return [Math.ceil(r.width), Math.ceil(r.height)];")
                shot = driver.execute_cdp_cmd("Page.captureScreenshot", {
                    "captureBeyondViewport": True,
                    "clip": {"x": 0, "y": 0, "width": box[0], "height": box[1], "scale": 1}})
                out = ROOT / "docs" / f"demo-{theme}.png"
                out.write_bytes(base64.b64decode(shot["data"]))
                print(f"{out.relative_to(ROOT)} ({box[0]} x {box[1]})")
    finally:
        driver.quit()
    return 0


if __name__ == "__main__":
    sys.exit(main())
