#!/usr/bin/env bash
# The README's pictures of the demo: the command's picture in the light and the dark
# theme, as headless Chromium (Debian's `chromium`) shows it, at the page's own size.
# Needs the package installed (`quorvel-scores` on PATH). Writes docs/demo-light.png and
# docs/demo-dark.png.
set -euo pipefail
cd "$(dirname "$0")/.."
command -v chromium >/dev/null || { echo "needs Debian's chromium" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
for theme in light dark; do
  svg=$work/demo-$theme.svg
  quorvel-scores examples/demo.sus --rebase examples/demo.rebase.json --lyric examples/demo.lyric \
    --skill --theme "$theme" -o "$svg"
  size=$(python3 - "$svg" <<'PY'
import re, sys
head = open(sys.argv[1], encoding="utf-8").read(4096)
w, h = (re.search(name + r'="([\d.]+)"', head).group(1) for name in ("width", "height"))
print(f"{round(float(w))},{round(float(h))}")
PY
)
  chromium --headless --no-sandbox --disable-gpu --hide-scrollbars --force-device-scale-factor=1 \
    --window-size="$size" --screenshot="$PWD/docs/demo-$theme.png" "file://$svg" 2>/dev/null
  echo "docs/demo-$theme.png ($size)"
done
