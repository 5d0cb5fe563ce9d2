"use strict";
// The preview page: the picture, the song in step with a playhead, the check's findings.
// Every position comes from the time map the server sends (/preview.json): no place on
// the picture is computed here but from its segments, one per column.
const $ = (id) => document.getElementById(id);
const picture = $("picture");
const error = $("error");
const status = $("status");
const view = $("view");
const stage = $("stage");
const playhead = $("playhead");
const changed = $("changed");
const song = $("song");
const rateChoice = $("rate");
const hits = $("hits");
const ZOOM_STEP = 1.25;

let details = null; // the latest /preview.json: map, notes, digests, diagnostics, song
let zoom = null; // CSS pixels per page unit; null until the first picture (then: fit to width)
let version = 0;
let hasSong = false;
// Without a song the playhead runs on this clock (chart seconds).
const clock = { playing: false, base: 0, since: 0 };

function rate() { return Number(rateChoice.value) || 1; }
function offset() { return details && typeof details.offset === "number" ? details.offset : 0; }
function playing() { return hasSong ? !song.paused : clock.playing; }
function chartTime() {
  if (hasSong) return song.currentTime - offset();
  return clock.playing ? clock.base + (performance.now() - clock.since) / 1000 * rate() : clock.base;
}
function pageSize() {
  if (details && details.map) return [details.map.width, details.map.height];
  return [picture.naturalWidth || 1, picture.naturalHeight || 1];
}

// Page height of a moment in a segment: the core's own formula (time_map.cpp).
function segmentY(g, t) {
  return g.top + (details.map.time_height * (g.end - t) + (g.y_end - g.top));
}
// The segment and page height of chart second T; null outside the columns.
function placeOf(t) {
  const segs = details && details.map ? details.map.segments : [];
  if (!segs.length || !(t >= segs[0].start) || t > segs[segs.length - 1].end) return null;
  let lo = 0;
  let hi = segs.length;
  while (hi - lo > 1) {
    const mid = (lo + hi) >> 1;
    if (segs[mid].start <= t) lo = mid; else hi = mid;
  }
  return { segment: segs[lo], column: lo, y: segmentY(segs[lo], t) };
}
// The chart second at page point (x, y); null outside the columns.
function timeAt(x, y) {
  const segs = details && details.map ? details.map.segments : [];
  for (const g of segs) {
    if (x >= g.left && x < g.left + g.width) {
      const t = g.end - (y - g.y_end) / details.map.time_height;
      return Math.min(g.end, Math.max(g.start, t));
    }
  }
  return null;
}

function clockText(t) {
  const sign = t < 0 ? "-" : "";
  const a = Math.abs(t);
  const m = Math.floor(a / 60);
  const s = a - 60 * m;
  return sign + m + ":" + (s < 10 ? "0" : "") + s.toFixed(1);
}

// Scrolls the view so that page rectangle (x, y, w, h) is in it; `always` centres it.
function reveal(x, y, w, h, always) {
  const px = stage.offsetLeft + x * zoom;
  const py = stage.offsetTop + y * zoom;
  const pw = w * zoom;
  const ph = h * zoom;
  const top = view.scrollTop;
  const height = view.clientHeight;
  if (always || py < top + 0.1 * height || py + ph > top + 0.9 * height) {
    // Later notes are higher up: leave most of the room above the playhead.
    view.scrollTop = py + ph / 2 - (always ? 0.5 : 0.7) * height;
  }
  const left = view.scrollLeft;
  const width = view.clientWidth;
  if (always || px < left || px + pw > left + width) view.scrollLeft = px + pw / 2 - width / 2;
}

function drawPlayhead() {
  const t = chartTime();
  $("clock").textContent = clockText(t);
  const p = picture.hidden || zoom === null ? null : placeOf(t);
  playhead.dataset.seconds = String(t);
  if (!p) {
    playhead.hidden = true;
    return;
  }
  playhead.hidden = false;
  playhead.dataset.y = String(p.y);
  playhead.dataset.column = String(p.column);
  playhead.style.left = p.segment.left * zoom + "px";
  playhead.style.width = p.segment.width * zoom + "px";
  playhead.style.top = p.y * zoom + "px";
  if (playing()) reveal(p.segment.left, p.y, p.segment.width, 0, false);
}

// Hit sounds: a short click at each note, scheduled a little ahead on the Web Audio clock.
let audio = null;
let nextHit = null; // index into details.notes of the next note to schedule; null: find it
function resetHits() { nextHit = null; }
function click(when) {
  const osc = audio.createOscillator();
  const gain = audio.createGain();
  osc.frequency.value = 1760;
  gain.gain.setValueAtTime(0.0001, when);
  gain.gain.exponentialRampToValueAtTime(0.5, when + 0.002);
  gain.gain.exponentialRampToValueAtTime(0.0001, when + 0.04);
  osc.connect(gain).connect(audio.destination);
  osc.start(when);
  osc.stop(when + 0.05);
}
function scheduleHits() {
  if (!hits.checked || !playing() || !details || !details.notes) return;
  if (audio === null) audio = new AudioContext();
  const notes = details.notes;
  const t = chartTime();
  if (nextHit === null) {
    nextHit = 0;
    while (nextHit < notes.length && notes[nextHit] < t) nextHit++;
  }
  const ahead = 0.2 * rate();
  for (; nextHit < notes.length && notes[nextHit] < t + ahead; nextHit++) {
    if (nextHit > 0 && notes[nextHit] === notes[nextHit - 1]) continue; // a chord: one click
    click(audio.currentTime + Math.max(0, (notes[nextHit] - t) / rate()));
  }
}

let frameAsked = false;
function frame() {
  frameAsked = false;
  drawPlayhead();
  scheduleHits();
  if (playing()) ask();
}
function ask() {
  if (!frameAsked) {
    frameAsked = true;
    requestAnimationFrame(frame);
  }
}

function showPlaying() { $("play").textContent = playing() ? "Pause" : "Play"; }
async function toggle() {
  if (hasSong) {
    if (song.paused) {
      try {
        await song.play();
      } catch (e) {
        $("song-note").textContent = "the song does not play: " + e.message;
      }
    } else {
      song.pause();
    }
  } else if (clock.playing) {
    clock.base = chartTime();
    clock.playing = false;
  } else {
    clock.since = performance.now();
    clock.playing = true;
  }
  if (audio && audio.state === "suspended") audio.resume();
  resetHits();
  showPlaying();
  ask();
}
function seek(t) {
  if (hasSong) {
    song.currentTime = Math.max(0, t + offset());
  } else {
    clock.base = t;
    clock.since = performance.now();
  }
  resetHits();
  ask();
}

function applyZoom(keepCentre) {
  if (zoom === null) return;
  const [w, h] = pageSize();
  const cx = (view.scrollLeft + view.clientWidth / 2 - stage.offsetLeft) / (stage.offsetWidth || 1);
  const cy = (view.scrollTop + view.clientHeight / 2 - stage.offsetTop) / (stage.offsetHeight || 1);
  for (const e of [picture, stage]) {
    e.style.width = w * zoom + "px";
    e.style.height = h * zoom + "px";
  }
  if (keepCentre) {
    view.scrollLeft = stage.offsetLeft + cx * w * zoom - view.clientWidth / 2;
    view.scrollTop = stage.offsetTop + cy * h * zoom - view.clientHeight / 2;
  }
  $("zoom").textContent = Math.round(zoom * 100) + "%";
  drawPlayhead();
}
// At most `largest`: the first view of a narrow page is not blown up.
function fitWidth(largest = 8) {
  zoom = Math.min(largest, Math.max(0.02, (view.clientWidth - 2 * stage.offsetLeft) / pageSize()[0]));
  applyZoom(false);
}
function zoomBy(factor) {
  if (zoom === null) return;
  zoom = Math.min(8, Math.max(0.02, zoom * factor));
  applyZoom(true);
}

// The bar B as a page rectangle (its column's lanes from its line to the next).
function barBox(b) {
  const bars = details && details.map ? details.map.bars : [];
  if (!(b >= 0 && b + 1 < bars.length)) return null;
  const p = placeOf(bars[b]);
  if (!p) return null;
  const top = segmentY(p.segment, bars[b + 1]);
  return { x: p.segment.left, y: top, w: p.segment.width, h: p.y - top };
}
function showBar(b, flash) {
  const box = barBox(b);
  if (!box) return;
  reveal(box.x, box.y, box.w, box.h, true);
  if (!flash) return;
  changed.style.transition = "none";
  changed.style.opacity = "1";
  changed.style.left = box.x * zoom + "px";
  changed.style.top = box.y * zoom + "px";
  changed.style.width = box.w * zoom + "px";
  changed.style.height = box.h * zoom + "px";
  changed.hidden = false;
  changed.dataset.bar = String(b);
  requestAnimationFrame(() => {
    changed.style.transition = "";
    changed.style.opacity = "0";
  });
}
// The first bar a save changed, from the bars' digests. A bar's digest covers its own
// column as drawn alone, and a column draws the notes of the bars on either side of it
// too (their glyphs reach over its edges): a changed note of bar K changes the digests of
// K-1, K and K+1 (K-1 and K at the chart's end, K and K+1 at its start), while a changed
// event or lyric only K's. So a run of three or more changed digests, or of two at the
// chart's end, starts one bar early.
function firstChangedBar(before, after) {
  if (!before || !after || !before.length || !after.length) return null;
  const n = Math.max(before.length, after.length);
  let i = 0;
  while (i < n && before[i] === after[i]) i++;
  if (i >= n) return null;
  let run = 1;
  while (i + run < n && before[i + run] !== after[i + run]) run++;
  const bar = run >= 3 || (run === 2 && i + 2 === after.length) ? i + 1 : i;
  return Math.min(bar, after.length - 1);
}

function showDiagnostics(list) {
  const out = $("diagnostics");
  out.replaceChildren();
  $("checks-title").textContent = list.length ? "Check: " + list.length + " finding" + (list.length > 1 ? "s" : "")
    : "Check: nothing found";
  for (const d of list) {
    const item = document.createElement("li");
    item.className = "diagnostic " + d.severity + (d.bar === null ? "" : " placed");
    const where = document.createElement("span");
    where.className = "where";
    where.textContent = d.line + ":" + d.column + (d.bar === null ? "" : " bar " + d.bar) + " ";
    const what = document.createElement("span");
    what.className = "what";
    what.textContent = d.severity + ": " + d.message + " [" + d.code + "]";
    item.append(where, what);
    if (d.bar !== null) item.addEventListener("click", () => showBar(d.bar, true));
    out.append(item);
  }
}

function useDetails(next) {
  const before = details;
  details = next;
  showDiagnostics(next.diagnostics || []);
  $("song-note").textContent = next.song_note || "";
  if (next.song && !song.getAttribute("src")) {
    song.src = "/music";
    hasSong = true;
  }
  if (!next.map) return;
  if (zoom === null) {
    fitWidth(1);
  } else {
    applyZoom(false);
  }
  const bar = before ? firstChangedBar(before.digests, next.digests) : null;
  if (bar !== null && !playing()) showBar(bar, true);
  drawPlayhead();
}

async function show(state) {
  version = state.version;
  const when = new Date().toLocaleTimeString();
  const fetched = fetch("/preview.json?v=" + state.version).then((r) => r.json());
  if (state.error) {
    error.textContent = state.error;
    error.hidden = false;
    picture.hidden = true;
    playhead.hidden = true;
    status.textContent = TITLE + " \u2014 error at " + when;
  } else {
    // The new picture replaces the old one once loaded, so that the view never jumps.
    const next = new Image();
    next.src = "/picture.svg?v=" + state.version;
    try {
      await next.decode();
    } catch (e) {
      // shown below from the same address anyway
    }
    if (state.version !== version) return;
    picture.src = next.src;
    picture.hidden = false;
    error.hidden = true;
    status.textContent = TITLE + " \u2014 version " + state.version + " at " + when;
  }
  const next = await fetched;
  if (state.version === version) {
    useDetails(next);
    document.body.dataset.version = String(state.version);
  }
}

picture.addEventListener("click", (event) => {
  if (zoom === null) return;
  const t = timeAt(event.offsetX / zoom, event.offsetY / zoom);
  if (t !== null) seek(t);
});
$("play").addEventListener("click", (event) => { event.currentTarget.blur(); toggle(); });
$("zoom-in").addEventListener("click", () => zoomBy(ZOOM_STEP));
$("zoom-out").addEventListener("click", () => zoomBy(1 / ZOOM_STEP));
$("fit").addEventListener("click", () => fitWidth());
rateChoice.addEventListener("change", () => {
  if (!hasSong && clock.playing) {
    clock.base = chartTime();
    clock.since = performance.now();
  }
  song.playbackRate = rate();
  resetHits();
  rateChoice.blur();
});
hits.addEventListener("change", () => { resetHits(); hits.blur(); });
for (const name of ["play", "pause", "seeked", "timeupdate", "ratechange"]) {
  song.addEventListener(name, () => { resetHits(); showPlaying(); ask(); });
}
song.addEventListener("error", () => {
  hasSong = false;
  $("song-note").textContent = "the song cannot be played; the playhead runs on its own clock";
  showPlaying();
});
document.addEventListener("keydown", (event) => {
  if (event.ctrlKey || event.metaKey || event.altKey) return;
  if (event.key === " ") {
    event.preventDefault();
    toggle();
  } else if (event.key === "+" || event.key === "=") {
    zoomBy(ZOOM_STEP);
  } else if (event.key === "-") {
    zoomBy(1 / ZOOM_STEP);
  } else if (event.key === "0") {
    fitWidth();
  }
});

// For tests and the curious: the page's own view of the map.
window.preview = { chartTime, placeOf, timeAt, zoom: () => zoom, details: () => details, seek, toggle };

const events = new EventSource("/events");
events.onmessage = (message) => show(JSON.parse(message.data));
