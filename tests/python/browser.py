"""Debian's headless Chromium, driven through Debian's chromedriver (never a download),
for the tests that look at a picture or a page as a browser shows them.

A test run may ask for the browser tests once rather than under every interpreter:
QS_SKIP_BROWSER=1 skips them, saying so (tools/test_all.sh sets it after the first
CPython)."""
from __future__ import annotations

import os
import shutil
from collections.abc import Iterator
from contextlib import contextmanager
from typing import Any

import pytest

CHROMIUM = shutil.which("chromium")
CHROMEDRIVER = shutil.which("chromedriver")
FLAGS = ("--headless=new", "--no-sandbox", "--disable-gpu", "--disable-dev-shm-usage",
         "--hide-scrollbars", "--force-device-scale-factor=1")


@contextmanager
def chromium(*flags: str) -> Iterator[Any]:
    """A selenium driver of headless Chromium with FLAGS and FLAGS given; skips when the
    browser, its driver or selenium is missing, or when QS_SKIP_BROWSER is set."""
    if os.environ.get("QS_SKIP_BROWSER") == "1":
        pytest.skip("QS_SKIP_BROWSER=1: the browser tests run once per test run, not here")
    if CHROMIUM is None or CHROMEDRIVER is None:
        pytest.skip("no Debian chromium and chromium-driver (apt install chromium chromium-driver)")
    webdriver = pytest.importorskip("selenium.webdriver", reason="selenium (the test extra) is not installed")
    options = webdriver.ChromeOptions()
    options.binary_location = CHROMIUM
    for flag in (*FLAGS, *flags):
        options.add_argument(flag)
    driver = webdriver.Chrome(options=options, service=webdriver.ChromeService(CHROMEDRIVER))
    try:
        yield driver
    finally:
        driver.quit()
