"""PNG and JPEG pictures through the optional ``png`` extra: plain values in, bytes out.

The renderer is the resvg binding ``resvg_py`` (one abi3 wheel for every CPython, no
system library); JPEG encoding uses Pillow. Here: whether they are installed, how a
page too large for one image is cut into tiles (from its size and its columns), the
bytes of one tile, and the tiles of a page drawn side by side in worker processes
(the binding holds the interpreter's lock while it draws), with a progress bar.
"""

from __future__ import annotations

import atexit
import functools
import io
import math
import os
import struct
import sys
import threading
import time
import zlib
from dataclasses import dataclass
from pathlib import Path
from typing import TYPE_CHECKING, Any, Callable, Sequence

from quorvel_scores_cli.messages import bar

if TYPE_CHECKING:
    from concurrent.futures import Future, ProcessPoolExecutor

# The package is on no index: the extra is installed from the project's folder.
INSTALL = 'the png extra: pip install ".[png]" in the project\'s folder'

# Pillow, and so most Python image tools, refuse to open an image of more than twice
# this many pixels and warn above it; the renderer itself takes 4 bytes a pixel
# (358 MB here) plus the encoder's buffers. A larger page is written as tiles.
MAX_PIXELS = 89_478_485
JPEG_QUALITY = 90
FORMATS = ("svg", "png", "jpg")
SUFFIX_FORMATS = {".png": "png", ".jpg": "jpg", ".jpeg": "jpg", ".svg": "svg"}


class RasterError(Exception):
    """The PNG path cannot be taken (renderer missing, or a document it cannot draw)."""


@dataclass(frozen=True)
class Tile:
    x: float
    y: float
    width: float
    height: float


def renderer() -> Any:
    try:
        import resvg_py
    except ImportError:
        raise RasterError(f"needs the renderer, not installed: {INSTALL}") from None
    return resvg_py


def _jpeg_encoder() -> Any:
    try:
        from PIL import Image
    except ImportError:
        raise RasterError(f"needs Pillow, not installed: {INSTALL}") from None
    return Image


def check(fmt: str) -> None:
    """Fail now, with the install line, when FMT cannot be written here."""
    renderer()
    if fmt == "jpg":
        _jpeg_encoder()


def tile_layout(width: float, height: float, columns: Sequence[tuple[float, float]],
                scale: float, max_pixels: int = MAX_PIXELS) -> list[Tile]:
    """The parts to render, in reading order; one for a page that fits MAX_PIXELS.

    COLUMNS are the (x, width) of the page's columns. A page too large is cut into
    strips side by side, each ending between two columns where a column boundary lies
    in reach, and a strip still too large is cut across; a page taller than wide is cut
    across only.
    """
    if width * height * scale * scale <= max_pixels:
        return [Tile(0, 0, width, height)]
    if height > width:
        # A tall page (one long column): rows of the full width.
        step = max(1, math.floor(max_pixels / (width * scale * scale)))
        return [Tile(0, top, width, min(step, height - top)) for top in range(0, math.ceil(height), step)]
    strip = max(1.0, math.floor(max_pixels / (height * scale * scale)))
    strip = min(strip, width)
    ends = sorted({x + w for x, w in columns})
    cuts: list[float] = []
    at = 0.0
    while width - at > strip:
        inside = [e for e in ends if at + strip / 2 <= e <= at + strip]
        at = math.ceil(inside[-1] + 4) if inside else at + strip
        cuts.append(min(at, width))
    bounds = [0.0, *cuts, width]
    out: list[Tile] = []
    for left, right in zip(bounds, bounds[1:]):
        w = right - left
        rows = max(1, math.ceil(w * height * scale * scale / max_pixels))
        step = math.ceil(height / rows)
        out.extend(Tile(left, top, w, min(step, height - top)) for top in range(0, math.ceil(height), step))
    return out


def tile_names(out: str, count: int) -> list[str]:
    """OUT for one tile; OUT-1.EXT, OUT-2.EXT, ... for more."""
    if count == 1:
        return [out]
    path = Path(out)
    return [str(path.with_name(f"{path.stem}-{k}{path.suffix}")) for k in range(1, count + 1)]


def rasterize(document: str, scale: float, fmt: str) -> bytes:
    """The PNG or JPEG of the renderer's document DOCUMENT, SCALE pixels per unit."""
    resvg = renderer()
    encoder = _jpeg_encoder() if fmt == "jpg" else None
    try:
        png = bytes(resvg.svg_to_bytes(svg_string=document, zoom=scale))
    except BaseException as error:  # noqa: BLE001 - the binding raises a bare Exception or a panic
        if isinstance(error, (KeyboardInterrupt, SystemExit)):
            raise
        raise RasterError(f"the renderer failed: {error}") from None
    return png if encoder is None else jpeg_from_png(png, encoder)


def jpeg_from_png(png: bytes, encoder: Any = None) -> bytes:
    """The JPEG of a PNG image, its transparent parts on white."""
    image = encoder or _jpeg_encoder()
    with image.open(io.BytesIO(png)) as rgba:
        flat = image.new("RGB", rgba.size, (255, 255, 255))
        flat.paste(rgba, mask=rgba.getchannel("A"))
    out = io.BytesIO()
    flat.save(out, format="JPEG", quality=JPEG_QUALITY)
    return out.getvalue()


# About how many pixels the renderer draws in a second here: a page larger than this
# is drawn in a worker, so that a terminal shows the bar while it is drawn.
PIXELS_PER_SECOND = 6_000_000
_pool_lock = threading.Lock()
_pool: ProcessPoolExecutor | None = None


def workers() -> int:
    """The processes that draw side by side: one a core this process may use."""
    try:
        return max(1, len(os.sched_getaffinity(0)))
    except AttributeError:  # not on every platform
        return max(1, os.cpu_count() or 1)


def _worker_context() -> Any:
    # Never "fork": a batch draws from threads. Where there is a fork server, one fresh
    # process imports the renderer and this module (and the command's main module) once
    # and forks each worker from itself, which then starts at once instead of importing
    # the command anew; elsewhere (Windows) each worker is started afresh ("spawn").
    import multiprocessing

    if "forkserver" not in multiprocessing.get_all_start_methods():
        return multiprocessing.get_context("spawn")
    context = multiprocessing.get_context("forkserver")
    context.set_forkserver_preload(["__main__", __name__, "resvg_py"])
    return context


def _shared_pool() -> ProcessPoolExecutor:
    # One pool for the whole run, shared by the charts of a batch; started the first
    # time several tiles or a large page come. (The pool's modules are imported only
    # then: a page drawn in this process, or an SVG, does without them.)
    global _pool
    from concurrent.futures import ProcessPoolExecutor

    with _pool_lock:
        if _pool is None:
            _pool = ProcessPoolExecutor(max_workers=workers(), mp_context=_worker_context())
            # Let go of it before the interpreter takes its modules apart: the pool's
            # own clean-up needs them.
            atexit.register(_drop_pool)
        return _pool


def start_workers() -> None:
    """Start the fork server now, in the background, while the picture is still being
    made: a PNG page of more than BAND_MIN_PIXELS (most charts) is drawn by its workers,
    and starting it takes longer than forking them. Left unused, it ends with this
    process."""
    if workers() == 1 or _worker_context().get_start_method() != "forkserver":
        return

    def start() -> None:
        try:
            from multiprocessing import forkserver
            forkserver.ensure_running()
        except Exception:  # noqa: BLE001 - drawing starts it again, and says what fails
            pass

    threading.Thread(target=start, name="start-workers", daemon=True).start()


def _drop_pool() -> None:
    global _pool
    with _pool_lock:
        pool, _pool = _pool, None
    if pool is not None:
        pool.shutdown(wait=False, cancel_futures=True)


class Bar:
    """A one-line bar on standard error (only on a terminal): tiles done of all, and the
    seconds so far, redrawn while a tile is being drawn."""

    def __init__(self, total: int, pixels: float) -> None:
        self.total, self.done, self.pixels = total, 0, pixels
        self.start = time.monotonic()
        self.shown = False

    def draw(self) -> None:
        seconds = time.monotonic() - self.start
        if seconds < 1.0:
            return
        self.shown = True
        unit = "tile" if self.total == 1 else "tiles"
        sys.stderr.write(f"\r{bar(self.done, self.total)} {unit}, "
                         f"{self.pixels / 1e6:,.0f} MP, {seconds:.0f} s\x1b[K")
        sys.stderr.flush()

    def close(self) -> None:
        if self.shown:
            sys.stderr.write("\r\x1b[K")
            sys.stderr.flush()


# A PNG tile of more pixels than this is drawn as bands, side by side, and the bands'
# rows are written as one image: a band's worker draws it, reads its pixels back and
# compresses its rows, and the parts of the compressed stream are joined as they come.
# The renderer then never holds the whole tile (it takes twice its pixel buffer), the
# cores share the drawing and the compressing, and a terminal's bar moves by band.
# Below it, starting the workers costs more than they win.
BAND_MIN_PIXELS = 4_000_000
# Bands of at most this many pixels, and at least two a worker (bands differ in how
# much they hold: more of them share it out more evenly).
BAND_PIXELS = 8_000_000
BANDS_PER_WORKER = 2
# The bands' rows go into the image filtered as the renderer filtered them, compressed
# again at a fast zlib level (level 6 makes the file a third smaller at twice the time).
BAND_COMPRESSION = 3


def bands(tile: Tile, scale: float, count: int = 0) -> list[Tile] | None:
    """TILE cut across into bands, at least COUNT of them and of at most BAND_PIXELS
    each, at whole units of the page that are whole rows of pixels (the renderer sizes
    an image by whole units); None when it is small, or its edges do not fall so."""
    width, height = tile.width * scale, tile.height * scale
    if width * height <= BAND_MIN_PIXELS or width != int(width) or height != int(height) \
            or tile.y != int(tile.y) or tile.height != int(tile.height):
        return None
    # The fewest units that make whole rows of pixels (2 at scale 1.5, 1 at scale 2).
    unit = next((k for k in range(1, 65) if (k * scale).is_integer()), None)
    if unit is None:
        return None
    parts = max(count, math.ceil(width * height / BAND_PIXELS))
    most = int(BAND_PIXELS / (width * scale)) // unit * unit  # units within BAND_PIXELS
    units = max(unit, min(most, math.ceil(int(tile.height) / parts / unit) * unit))
    return [Tile(tile.x, tile.y + top, tile.width, min(units, int(tile.height) - top))
            for top in range(0, int(tile.height), units)]


@dataclass(frozen=True)
class Segment:
    """A band's rows, compressed as a part of an image's one stream: raw deflate that
    ends on a byte (not the last block), and the Adler-32 of what it holds (each row
    its filter byte and 4 bytes a pixel)."""
    data: bytes
    adler: int
    width: int
    rows: int


_PNG_SIGNATURE = b"\x89PNG\r\n\x1a\n"


def _alone(row: bytes) -> bytes:
    """A PNG's first filtered row (filter byte first, 4 bytes a pixel) rewritten so that
    it does not use the row before it, which the format takes as zeros for a first row:
    in a joined image the row before is another band's."""
    kind = row[0]
    if kind in (0, 1):  # none, sub: the row alone already
        return row
    if kind == 2:  # up over zeros: the bytes themselves
        return b"\x00" + row[1:]
    if kind == 4:  # Paeth over zeros: the byte to the left, as sub
        return b"\x01" + row[1:]
    if kind == 3:  # average over zeros: half the byte to the left; undone here
        out = bytearray(row)
        for i in range(5, len(out)):
            out[i] = (out[i] + (out[i - 4] >> 1)) & 0xFF
        out[0] = 0
        return bytes(out)
    raise RasterError(f"a band of the picture came out with an unknown row filter ({kind})")


def segment_of_png(png: bytes, level: int = BAND_COMPRESSION) -> Segment:
    """The filtered rows of an 8-bit RGBA PNG (not interlaced) as a Segment: as they are,
    but for the first, made to stand alone (_alone); the pixels are never undone."""
    header, data, at = None, [], len(_PNG_SIGNATURE)
    if not png.startswith(_PNG_SIGNATURE):
        raise RasterError("a band of the picture came out as no PNG")
    while at + 8 <= len(png):
        size, kind = struct.unpack(">I4s", png[at:at + 8])
        if kind == b"IHDR":
            header = struct.unpack(">IIBBBBB", png[at + 8:at + 8 + size])
        elif kind == b"IDAT":
            data.append(png[at + 8:at + 8 + size])
        elif kind == b"IEND":
            break
        at += 12 + size
    if header is None or header[2:] != (8, 6, 0, 0, 0):
        raise RasterError("a band of the picture came out in another form than 8-bit RGBA")
    width, rows = header[0], header[1]
    stride = 1 + 4 * width
    try:
        raw = memoryview(zlib.decompress(b"".join(data)))
    except zlib.error as error:
        raise RasterError(f"a band of the picture came out damaged ({error})") from None
    if len(raw) != rows * stride:
        raise RasterError("a band of the picture came out with fewer or more rows than it says")
    if rows and max(raw[::stride]) > 4:
        raise RasterError(f"a band of the picture came out with an unknown row filter ({max(raw[::stride])})")
    first = _alone(bytes(raw[:stride])) if rows else b""
    packer = zlib.compressobj(level, zlib.DEFLATED, -15)
    body = packer.compress(first) + packer.compress(raw[stride:]) + packer.flush(zlib.Z_SYNC_FLUSH)
    return Segment(body, zlib.adler32(raw[stride:], zlib.adler32(first)), width, rows)


_ADLER_BASE = 65521


def adler32_combine(first: int, second: int, second_length: int) -> int:
    """The Adler-32 of two byte strings one after the other, from theirs."""
    rem = second_length % _ADLER_BASE
    low = ((first & 0xFFFF) + (second & 0xFFFF) + _ADLER_BASE - 1) % _ADLER_BASE
    high = (rem * (first & 0xFFFF) + (first >> 16) + (second >> 16) + _ADLER_BASE - rem) % _ADLER_BASE
    return low | high << 16


def _chunk(kind: bytes, data: bytes) -> bytes:
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))


def png_of_segments(width: int, height: int, segments: Sequence[Callable[[], Segment]]) -> bytes:
    """One RGBA PNG of WIDTH x HEIGHT pixels whose rows are those of the segments, top to
    bottom (each got by a call, in order): their data joined as one zlib stream."""
    out = [_PNG_SIGNATURE, _chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)),
           _chunk(b"IDAT", b"\x78\x01")]  # the stream's header: deflate, 32 KB window
    adler, rows = 1, 0
    for make in segments:
        part = make()
        if part.width != width:
            raise RasterError(f"a band of the picture came out {part.width} pixels wide, not {width}")
        out.append(_chunk(b"IDAT", part.data))
        adler = adler32_combine(adler, part.adler, part.rows * (1 + 4 * width))
        rows += part.rows
    if rows != height:
        raise RasterError(f"the bands of the picture came out {rows} pixels high, not {height}")
    # An empty last block (fixed codes: the end code alone), then the checksum.
    out.append(_chunk(b"IDAT", b"\x03\x00" + struct.pack(">I", adler)))
    out.append(_chunk(b"IEND", b""))
    return b"".join(out)


def _draw_segment(document: str, scale: float) -> Segment:
    return segment_of_png(rasterize(document, scale, "png"))


def _rasterize_part(document: Callable[[Tile], str], part: Tile, scale: float, fmt: str) -> bytes:
    return rasterize(document(part), scale, fmt)


def render_tiles(document: Callable[[Tile], str], tiles: Sequence[Tile], scale: float, fmt: str,
                 progress: bool) -> list[Callable[[], bytes]]:
    """The bytes of each tile, as calls that wait for it: DOCUMENT(part) gives the
    renderer's document of PART of the page. Several tiles, and the bands of a large PNG
    tile, are drawn side by side in worker processes; so is one large page when
    PROGRESS shows a bar on a terminal. The calls must be made in order; the last one
    closes the bar."""
    pixels = sum(t.width * t.height for t in tiles) * scale * scale
    parts = [bands(tile, scale, BANDS_PER_WORKER * workers()) if fmt == "png" else None
             for tile in tiles]
    in_worker = len(tiles) > 1 or any(parts) or (progress and pixels > PIXELS_PER_SECOND)
    if not in_worker or workers() == 1 and not progress:
        return [functools.partial(_rasterize_part, document, tile, scale, fmt) for tile in tiles]
    from concurrent.futures.process import BrokenProcessPool

    pool = _shared_pool()
    futures: list[Future[Any]] = []  # a whole tile's bytes, or a band's Segment
    jobs: list[tuple[int, int]] = []  # each tile's first job and its count
    try:
        for tile, cut in zip(tiles, parts):
            jobs.append((len(futures), len(cut) if cut else 1))
            if cut is None:
                futures.append(pool.submit(rasterize, document(tile), scale, fmt))
            for part in cut or []:
                futures.append(pool.submit(_draw_segment, document(part), scale))
    except BaseException:
        for future in futures:
            future.cancel()
        raise
    bar = Bar(len(futures), pixels) if progress else None

    def wait(k: int) -> Any:
        try:
            while True:
                try:
                    data = futures[k].result(timeout=0.25)
                    break
                except TimeoutError:
                    if bar is not None:
                        bar.draw()
        except BrokenProcessPool:
            _drop_pool()
            raise RasterError("a worker process drawing the picture stopped before it finished "
                              "(out of memory, or killed)") from None
        except BaseException:
            for future in futures[k:]:
                future.cancel()
            if bar is not None:
                bar.close()
            raise
        if bar is not None:
            bar.done = k + 1
            if k + 1 == len(futures):
                bar.close()
            else:
                bar.draw()
        return data

    def tile_bytes(k: int) -> bytes:
        first, count = jobs[k]
        cut = parts[k]
        if cut is None:
            return bytes(wait(first))
        tile = tiles[k]
        return png_of_segments(round(tile.width * scale), round(tile.height * scale),
                               [functools.partial(wait, j) for j in range(first, first + count)])

    return [functools.partial(tile_bytes, k) for k in range(len(tiles))]
