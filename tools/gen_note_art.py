#!/usr/bin/env python3
"""Writes the offline note images of quorvel-scores (python/quorvel_scores_cli/notes/).

One SVG file per image name the renderer refers to:
  notes_0 .. notes_6                      note bars (112 x 56), see KINDS below
  notes_friction_among_{crtcl,flick,long} trace marks (square)
  notes_long_among, notes_long_among_crtcl relay-step markers on slides (square)
  notes_flick_arrow[_crtcl]_{00..06}[_diagonal]  flick arrows, one per size index

The renderer shows only the left 32 and right 32 units of a note bar and stretches a
thin slice near x = 29 across the middle, so every bar is drawn flat in x between its
rounded ends, with vertical gradients only. Flick arrows get the aspect ratio of the
box the renderer draws them into (it depends on the size index), so they are not
distorted.

It also writes src/drawing/note_art.cpp, the table the renderer embeds the art from
(find_note_art): each image's file text, viewBox and preserveAspectRatio, and its
elements as a picture's symbol holds them when it is drawn by a rasteriser (ids
prefixed "qs-art-NAME-", each gradient-filled shape with a copy of the gradient in user
space over the shape's box).

Usage: python3 tools/gen_note_art.py [--out DIR] [--table FILE] [--check]

--check compares the files on disk with what would be written and exits 1 when any
differ or are missing (used by the tests). Output is deterministic.
"""

from __future__ import annotations

import argparse
import math
import sys
from dataclasses import dataclass
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
DEFAULT_OUT = ROOT / "python" / "quorvel_scores_cli" / "notes"
DEFAULT_TABLE = ROOT / "src" / "drawing" / "note_art.cpp"

# name: (outline, light, mid, dark)
PALETTE = {
    "critical": ("#7a4d00", "#fff6c2", "#f7cc4a", "#de9410"),
    "slide": ("#0c5a31", "#d2ffe0", "#62e08e", "#1c9e55"),
    "tap": ("#0a4a73", "#d8f8ff", "#5fd6ff", "#1a86cf"),
    "flick": ("#751022", "#ffd6dc", "#ff7186", "#cf2540"),
}

# symbol index -> (palette, thin trace bar?)
KINDS = {
    0: ("critical", False),
    1: ("slide", False),
    2: ("tap", False),
    3: ("flick", False),
    4: ("slide", True),
    5: ("critical", True),
    6: ("flick", True),
}

ARROW_SIZE = 24  # the renderer's default flick_arrow_size; only the aspect matters
ARROW_SCALE = 4  # viewBox units per SVG unit of the default arrow box


def num(value: float) -> str:
    text = f"{value:.2f}".rstrip("0").rstrip(".")
    return "0" if text in ("-0", "") else text


def points(pts: list[tuple[float, float]]) -> str:
    return " ".join(f"{num(x)},{num(y)}" for x, y in pts)


Attrs = list[tuple[str, str]]

ART_ID = "qs-art-"  # the id of an art's symbol in a picture is ART_ID + its name
GRADIENT_ID = "face"


@dataclass(frozen=True)
class Shape:
    """One element of an image; a fill of url(#face) takes the image's gradient."""

    tag: str
    attrs: Attrs

    def text(self, attrs: Attrs | None = None) -> str:
        return f"<{self.tag}" + "".join(f' {k}="{v}"' for k, v in attrs or self.attrs) + "/>"

    def box(self) -> tuple[float, float, float, float]:
        """(x, y, width, height) of the shape's bounding box, from its written numbers."""
        found = dict(self.attrs)
        if self.tag == "rect":
            return (float(found.get("x", 0)), float(found.get("y", 0)),
                    float(found["width"]), float(found["height"]))
        if self.tag == "line":
            xs = [float(found["x1"]), float(found["x2"])]
            ys = [float(found["y1"]), float(found["y2"])]
        else:
            numbers = [float(v) for pair in found["points"].split(" ") for v in pair.split(",")]
            xs, ys = numbers[0::2], numbers[1::2]
        return min(xs), min(ys), max(xs) - min(xs), max(ys) - min(ys)

    def reach(self) -> tuple[float, float, float, float]:
        """(left, top, right, bottom) of all it paints: its box widened by half its stroke
        (a round join or a butt cap reaches no further; a mitre may, so none is used)."""
        found = dict(self.attrs)
        assert found.get("stroke-linejoin", "round") == "round" and "stroke-linecap" not in found
        half = float(found.get("stroke-width", 1)) / 2 if "stroke" in found else 0.0
        x, y, w, h = self.box()
        return x - half, y - half, x + w + half, y + h + half


@dataclass(frozen=True)
class Art:
    width: float
    height: float
    palette: str
    shapes: list[Shape]
    stretch: bool = False  # drawn stretched to any box (preserveAspectRatio="none")

    @property
    def view_box(self) -> str:
        return f"0 0 {num(self.width)} {num(self.height)}"

    @property
    def aspect(self) -> str:
        return "none" if self.stretch else ""

    @property
    def inside(self) -> bool:
        """Whether all it paints lies within its viewBox (its symbol then clips nothing)."""
        return all(left >= 0 and top >= 0 and right <= self.width and bottom <= self.height
                   for left, top, right, bottom in (shape.reach() for shape in self.shapes))

    def svg(self) -> str:
        """The image file."""
        aspect = f' preserveAspectRatio="{self.aspect}"' if self.aspect else ""
        lines = [
            f'<svg xmlns="http://www.w3.org/2000/svg" viewBox="{self.view_box}"'
            f' width="{num(self.width)}" height="{num(self.height)}"{aspect}>',
            "  " + gradient(GRADIENT_ID, self.palette),
            *("  " + shape.text() for shape in self.shapes),
            "</svg>",
        ]
        return "\n".join(lines) + "\n"

    def plain_rects(self, name: str) -> list[tuple[str, str, str, str, str, str]] | None:
        """When every shape is a rectangle without a stroke: each one's x, y, width,
        height, rx (as written) and the rest of its attributes as the inlined art writes
        them (its fill in user space); None otherwise."""
        _, inlined = self.inline_parts(name)
        out = []
        for shape, text in zip(self.shapes, inlined.split("\n  ")[1:]):
            found = dict(shape.attrs)
            if shape.tag != "rect" or "stroke" in found or "ry" in found:
                return None
            rest = text[text.index(' fill="'):-2]
            out.append((found.get("x", "0"), found.get("y", "0"), found["width"], found["height"],
                        found.get("rx", "0"), rest))
        return out

    def inline_parts(self, name: str) -> tuple[str, str]:
        """(definitions, shapes) of the image inlined into a picture's symbol.

        Ids take the prefix ART_ID + NAME + "-". A rasteriser loses a bounding-box
        gradient drawn inside a pattern used more than once, so each shape filled with
        the gradient gets a copy of it in user space over the shape's box (the k-th one
        "<id>-k"); the bounding-box gradient itself stays as well.
        """
        prefix = f"{ART_ID}{name}-"
        face = prefix + GRADIENT_ID
        user_space: list[str] = []
        shapes: list[str] = []
        for shape in self.shapes:
            attrs = shape.attrs
            if ("fill", f"url(#{GRADIENT_ID})") in attrs:
                x, y, w, h = shape.box()
                x1, y1, x2, y2 = GRADIENT_AXIS
                gid = f"{face}-{len(user_space)}"
                user_space.append(
                    f'<linearGradient id="{gid}" gradientUnits="userSpaceOnUse" '
                    f'x1="{x + x1 * w!r}" y1="{y + y1 * h!r}" x2="{x + x2 * w!r}" y2="{y + y2 * h!r}">'
                    f"{stops(self.palette)}</linearGradient>"
                )
                attrs = [(k, f"url(#{gid})" if k == "fill" else v) for k, v in attrs]
            shapes.append(shape.text(attrs))
        defs = gradient(face, self.palette)
        if user_space:
            defs = "<defs>" + "".join(user_space) + "</defs>" + defs
        return defs, "".join("\n  " + s for s in shapes)


GRADIENT_AXIS = (0.0, 0.0, 0.0, 1.0)  # x1, y1, x2, y2: top to bottom


def stops(palette: str) -> str:
    _, light, mid, dark = PALETTE[palette]
    return (
        f'<stop offset="0" stop-color="{light}"/>'
        f'<stop offset="0.45" stop-color="{mid}"/>'
        f'<stop offset="1" stop-color="{dark}"/>'
    )


def gradient(gid: str, palette: str) -> str:
    x1, y1, x2, y2 = GRADIENT_AXIS
    return (
        f'<defs><linearGradient id="{gid}" x1="{num(x1)}" y1="{num(y1)}" x2="{num(x2)}" y2="{num(y2)}">'
        f"{stops(palette)}</linearGradient></defs>"
    )


def shape(tag: str, *attrs: tuple[str, object]) -> Shape:
    return Shape(tag, [(k, v if isinstance(v, str) else num(float(v))) for k, v in attrs])  # type: ignore[arg-type]


FACE = f"url(#{GRADIENT_ID})"


def note_bar(palette: str, thin: bool) -> Art:
    outline = PALETTE[palette][0]
    # Outer body, inner face and a highlight stripe; all flat between x = 17 and 95.
    top, height, radius = (16, 24, 10) if thin else (8, 40, 14)
    body = [
        shape("rect", ("x", 3), ("y", top), ("width", 106), ("height", height), ("rx", radius), ("fill", outline)),
        shape("rect", ("x", 6), ("y", top + 3), ("width", 100), ("height", height - 6), ("rx", radius - 3),
              ("fill", FACE)),
        shape("rect", ("x", 14), ("y", top + 6), ("width", 84), ("height", 4 if thin else 6), ("rx", 2),
              ("fill", "#ffffff"), ("fill-opacity", "0.6")),
    ]
    if thin:
        # Trace bars carry a dashed centre line so they read apart from plain notes.
        body.append(shape("line", ("x1", 10), ("y1", top + height - 7), ("x2", 102), ("y2", top + height - 7),
                          ("stroke", "#ffffff"), ("stroke-opacity", "0.8"), ("stroke-width", "2"),
                          ("stroke-dasharray", "6 4")))
    return Art(112, 56, palette, body, stretch=True)


def diamond(cx: float, cy: float, r: float) -> list[tuple[float, float]]:
    return [(cx, cy - r), (cx + r, cy), (cx, cy + r), (cx - r, cy)]


def trace_mark(palette: str) -> Art:
    outline = PALETTE[palette][0]
    body = [
        shape("polygon", ("points", points(diamond(32, 32, 29))), ("fill", outline)),
        shape("polygon", ("points", points(diamond(32, 32, 24))), ("fill", FACE)),
        shape("polygon", ("points", points(diamond(32, 32, 9))), ("fill", "#ffffff"), ("fill-opacity", "0.85")),
    ]
    return Art(64, 64, palette, body)


def relay_marker(palette: str) -> Art:
    outline = PALETTE[palette][0]
    body = [
        shape("polygon", ("points", points(diamond(32, 32, 24))), ("fill", "#ffffff")),
        shape("polygon", ("points", points(diamond(32, 32, 19))), ("fill", outline)),
        shape("polygon", ("points", points(diamond(32, 32, 15))), ("fill", FACE)),
    ]
    return Art(64, 64, palette, body)


def arrow_box(size_index: int) -> tuple[float, float]:
    # Same box as the renderer: height grows with the size index, width faster.
    w = ARROW_SIZE * 1.5 * ((size_index + 0.5) / 3) ** 0.75
    h = ARROW_SIZE * ((size_index + 3) / 3) ** 0.75
    return round(w * ARROW_SCALE, 1), round(h * ARROW_SCALE, 1)


def arrow_outline(length: float, width: float) -> list[tuple[float, float]]:
    """An upward arrow centred on the origin: a wide head over a shaft."""
    half_l, half_w = length / 2, width / 2
    neck = -half_l + length * 0.48
    shaft = half_w * 0.36
    return [
        (0, -half_l),
        (half_w, neck),
        (shaft, neck),
        (shaft, half_l),
        (-shaft, half_l),
        (-shaft, neck),
        (-half_w, neck),
    ]


def flick_arrow(size_index: int, critical: bool, diagonal: bool) -> Art:
    palette = "critical" if critical else "flick"
    outline = PALETTE[palette][0]
    w, h = arrow_box(size_index)
    stroke = max(4.0, min(w, h) * 0.06)
    room_w, room_h = w - 2 * stroke, h - 2 * stroke
    if diagonal:
        # Tilted 30 degrees to the upper left; the largest arrow of the straight
        # one's proportions that fits the box once rotated.
        angle = math.radians(30)
        ratio = min(1.2, max(0.35, w / h))
        s, c = math.sin(angle), math.cos(angle)
        length = min(room_w / (s + ratio * c), room_h / (c + ratio * s))
        width = length * ratio
    else:
        angle = 0.0
        length, width = room_h, room_w
    s, c = math.sin(-angle), math.cos(-angle)

    def place(pts: list[tuple[float, float]]) -> list[tuple[float, float]]:
        return [(w / 2 + x * c - y * s, h / 2 + x * s + y * c) for x, y in pts]

    shape_pts = arrow_outline(length, width)
    inner = [(x * 0.55, y * 0.55 - length * 0.08) for x, y in shape_pts]
    body = [
        shape("polygon", ("points", points(place(shape_pts))), ("fill", FACE), ("stroke", outline),
              ("stroke-width", num(stroke)), ("stroke-linejoin", "round")),
        shape("polygon", ("points", points(place(inner))), ("fill", "#ffffff"), ("fill-opacity", "0.45")),
    ]
    return Art(w, h, palette, body)


def all_images() -> dict[str, Art]:
    images: dict[str, Art] = {}
    for k, (palette, thin) in KINDS.items():
        images[f"notes_{k}"] = note_bar(palette, thin)
    images["notes_friction_among_crtcl"] = trace_mark("critical")
    images["notes_friction_among_flick"] = trace_mark("flick")
    images["notes_friction_among_long"] = trace_mark("slide")
    images["notes_long_among"] = relay_marker("slide")
    images["notes_long_among_crtcl"] = relay_marker("critical")
    for critical in (False, True):
        for size_index in range(7):
            for diagonal in (False, True):
                name = "notes_flick_arrow{}_{:02}{}".format(
                    "_crtcl" if critical else "", size_index, "_diagonal" if diagonal else ""
                )
                images[name] = flick_arrow(size_index, critical, diagonal)
    return images


def cpp_string(text: str, indent: str) -> str:
    """TEXT as adjacent C++ string literals, one per line of the text."""
    pieces = text.splitlines(keepends=True) or [""]
    escaped = [p.replace("\\", "\\\\").replace('"', '\\"').replace("\n", "\\n") for p in pieces]
    return f"\n{indent}".join(f'"{e}"' for e in escaped)


def cpp_table(images: dict[str, Art]) -> str:
    """src/drawing/note_art.cpp: every image with its raster-form body, in name order."""
    entries = []
    rect_tables = []
    for name in sorted(images):
        art = images[name]
        svg = art.svg()
        defs, shapes = art.inline_parts(name)
        assert svg.isascii() and "\0" not in svg
        rects = art.plain_rects(name)
        rects_name = "{}"
        if rects:
            rects_name = "RECTS_" + name.upper()
            rows = "".join(f"    {{{x}, {y}, {w}, {h}, {rx}, {cpp_string(rest, '')}}},\n"
                           for x, y, w, h, rx, rest in rects)
            rect_tables.append(f"constexpr ArtRect {rects_name}[] = {{\n{rows}}};\n")
        entries.append(
            "    {\n"
            f'        "{name}",\n'
            f"        {cpp_string(svg, '        ')},\n"
            f'        "{art.view_box}",\n'
            f'        "{art.aspect}",\n'
            f"        {cpp_string(defs + shapes, '        ')},\n"
            f"        {len(defs)},\n"
            f"        {'true' if art.inside else 'false'},\n"
            f"        {rects_name},\n"
            "    },\n"
        )
    return (
        "// Generated by tools/gen_note_art.py from the same shapes as the image files; do not edit.\n"
        '#include "drawing/note_art.h"\n'
        "\n"
        "#include <algorithm>\n"
        "#include <array>\n"
        "\n"
        "namespace qs {\n"
        "\n"
        "namespace {\n"
        "\n"
        "struct Entry {\n"
        "    std::string_view name, svg, view_box, aspect, inline_body;\n"
        "    std::size_t inline_defs;\n"
        "    bool inside;\n"
        "    std::span<const ArtRect> rects;\n"
        "};\n"
        "\n"
        + "".join(rect_tables)
        + "\n"
        "// The string views of the table are built once; this gives each its pieces.\n"
        f"constexpr Entry ENTRIES[{len(entries)}] = {{\n"
        + "".join(entries)
        + "};\n"
        "\n"
        "constexpr auto make_table() {\n"
        f"    std::array<NoteArt, {len(entries)}> t{{}};\n"
        "    for (std::size_t i = 0; i < t.size(); ++i) {\n"
        "        const Entry& e = ENTRIES[i];\n"
        "        t[i] = NoteArt{e.name, e.svg, e.view_box, e.aspect, e.inline_body,\n"
        "                       e.inline_body.substr(e.inline_defs), e.inside, e.rects};\n"
        "    }\n"
        "    return t;\n"
        "}\n"
        "\n"
        "constexpr auto TABLE = make_table();\n"
        "\n"
        "}  // namespace\n"
        "\n"
        "std::span<const NoteArt> all_note_art() { return TABLE; }\n"
        "\n"
        "const NoteArt* find_note_art(std::string_view name) {\n"
        "    const auto* at = std::lower_bound(TABLE.begin(), TABLE.end(), name,\n"
        "                                      [](const NoteArt& a, std::string_view n) { return a.name < n; });\n"
        "    return at != TABLE.end() && at->name == name ? at : nullptr;\n"
        "}\n"
        "\n"
        "}  // namespace qs\n"
    )


def main(argv: list[str] | None = None) -> int:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--out", type=Path, default=DEFAULT_OUT, help="output folder")
    parser.add_argument("--table", type=Path, default=DEFAULT_TABLE, help="the C++ table to write")
    parser.add_argument("--check", action="store_true", help="only compare, write nothing")
    args = parser.parse_args(argv)

    images = all_images()
    outputs = {args.out / f"{name}.svg": art.svg() for name, art in images.items()}
    outputs[args.table] = cpp_table(images)
    stale = []
    for path, text in outputs.items():
        try:
            current = path.read_text(encoding="utf-8")
        except FileNotFoundError:
            current = None
        if current != text:
            stale.append(path)
            if not args.check:
                path.parent.mkdir(parents=True, exist_ok=True)
                path.write_text(text, encoding="utf-8", newline="\n")
    extra = sorted(
        p for p in args.out.glob("*.svg") if p.stem not in images
    ) if args.out.is_dir() else []
    if args.check:
        for path in stale:
            print(f"out of date: {path}", file=sys.stderr)
        for path in extra:
            print(f"not generated by this script: {path}", file=sys.stderr)
        return 1 if stale or extra else 0
    print(f"{len(images)} images and their table, {len(stale)} files written")
    return 0


if __name__ == "__main__":
    sys.exit(main())
