"""Images and fonts as bytes with their media type: what the picture embeds.

Pure choice on plain values: the type of an image or a font from its first bytes, and
the data URI of either.
"""

from __future__ import annotations

import base64
from dataclasses import dataclass
from pathlib import Path

PACKAGE_DIR = Path(__file__).resolve().parent
NOTES_DIR = PACKAGE_DIR / "notes"
PLACEHOLDER_JACKET = PACKAGE_DIR / "jacket.svg"

IMAGE_KINDS = "PNG, JPEG, GIF, WebP or SVG"
FONT_KINDS = "TrueType, OpenType, WOFF, WOFF2 or a collection"
#: The files of a --font-dir folder that are looked at (each then checked by its bytes).
FONT_SUFFIXES = (".ttf", ".otf", ".woff", ".woff2", ".ttc")

_IMAGE_TYPES = (
    (b"\x89PNG\r\n\x1a\n", "image/png"),
    (b"\xff\xd8\xff", "image/jpeg"),
    (b"GIF87a", "image/gif"),
    (b"GIF89a", "image/gif"),
)
_FONT_TYPES = {
    b"\x00\x01\x00\x00": "font/ttf",
    b"true": "font/ttf",
    b"OTTO": "font/otf",
    b"wOFF": "font/woff",
    b"wOF2": "font/woff2",
    b"ttcf": "font/collection",
}


@dataclass(frozen=True)
class Media:
    """A file to embed: its media type and its bytes."""

    mime: str
    data: bytes

    def uri(self) -> str:
        return data_uri(self.mime, self.data)


def image_type(data: bytes) -> str | None:
    """The media type of an image the viewers show inside SVG, from its first bytes."""
    for magic, mime in _IMAGE_TYPES:
        if data.startswith(magic):
            return mime
    if data[:4] == b"RIFF" and data[8:12] == b"WEBP":
        return "image/webp"
    head = data[:1024].lstrip(b"\xef\xbb\xbf \t\r\n").lower()
    if head.startswith(b"<") and b"<svg" in data[:4096].lower():
        return "image/svg+xml"
    return None


def font_type(data: bytes) -> str | None:
    """The media type of a font, from its first four bytes."""
    return _FONT_TYPES.get(data[:4])


def data_uri(mime: str, data: bytes) -> str:
    return f"data:{mime};base64,{base64.b64encode(data).decode('ascii')}"
