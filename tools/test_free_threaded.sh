#!/usr/bin/env bash
# The Python tests and the threads benchmark on a free-threaded CPython (no GIL).
#
# Debian 12 ships no free-threaded interpreter, so this script builds one: the CPython
# 3.13 source package of Debian 13 (trixie), fetched with apt from a source-only entry
# for that suite (no binary package of another suite is ever installed), its upstream
# tarball configured with --disable-gil (no test modules), built without PGO/LTO and
# installed under
#   ${QS_CACHE:-~/.cache/quorvel-scores}/cpython-3.13t-VERSION
# which later runs on the same machine reuse at once. Then the project's wheel is built
# with it (tag cp313t), installed with the test extra into a fresh venv, and the module
# is checked to keep the GIL off once both extension modules are imported; the Python
# tests and bench/threads.py run there. Exits 0 when the tests pass.
#
# QS_FT_PYTHON=/path/to/python3.13t skips the build and uses that interpreter.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
out=${QS_TEST_OUT:-$root/build-test}/free-threaded
cache=${QS_CACHE:-$HOME/.cache/quorvel-scores}
suite=trixie
srcpkg=python3.13
mkdir -p "$out" "$cache"

apt_install() {
  local need=() p
  for p in "$@"; do dpkg -s "$p" >/dev/null 2>&1 || need+=("$p"); done
  if [ ${#need[@]} -gt 0 ]; then
    echo "== installing ${need[*]}"
    apt-get update -qq
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${need[@]}" >/dev/null
  fi
}

# --- the interpreter ------------------------------------------------------------------
find_cached() {
  local exe
  for exe in "$cache"/cpython-3.13t-*/bin/python3.13t; do
    [ -x "$exe" ] && "$exe" -c 'import sys; sys.exit(sys._is_gil_enabled())' 2>/dev/null && {
      echo "$exe"; return 0; }
  done
  return 1
}

# Fetches the source package (apt verifies it against the suite's signed index) into
# $1 and prints the upstream version. The entry added is deb-src only, in a file of its own.
fetch_source() {
  local dir=$1 list=/etc/apt/sources.list.d/quorvel-$suite-src.sources
  if ! apt-cache showsrc "$srcpkg" 2>/dev/null | grep -q '^Package: '; then
    if [ ! -f "$list" ]; then
      echo "== adding a source-only apt entry for $suite ($list)" >&2
      cat >"$list" <<EOF
Types: deb-src
URIs: http://deb.debian.org/debian
Suites: $suite
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
EOF
    fi
    apt-get update -qq >&2
  fi
  (cd "$dir" && apt-get source --download-only -qq "$srcpkg" >&2)
  local dsc
  dsc=$(ls "$dir"/"$srcpkg"_*.dsc | head -n1)
  sed -n 's/^Version: \([0-9.]*\).*/\1/p' "$dsc"
}

build_python() {
  apt_install build-essential pkg-config xz-utils dpkg-dev libssl-dev zlib1g-dev libffi-dev \
    libbz2-dev liblzma-dev libsqlite3-dev libreadline-dev libncurses-dev uuid-dev libexpat1-dev
  local work="$out/cpython-src" version prefix started
  rm -rf "$work"; mkdir -p "$work"
  version=$(fetch_source "$work")
  prefix="$cache/cpython-3.13t-$version"
  echo "== building free-threaded CPython $version from $suite's $srcpkg source package" >&2
  started=$SECONDS
  tar -xf "$work/${srcpkg}_$version.orig.tar.xz" -C "$work"
  local src
  src=$(find "$work" -mindepth 1 -maxdepth 1 -type d -name 'Python-*' | head -n1)
  rm -rf "$prefix.part"
  (cd "$src" && ./configure -q --disable-gil --disable-test-modules --prefix="$prefix.part" --with-ensurepip=install \
      >"$work/configure.log" 2>&1 && make -j2 >"$work/make.log" 2>&1 \
      && make install >"$work/install.log" 2>&1) || {
    echo "CPython build failed; logs in $work" >&2; tail -n 30 "$work"/*.log >&2; return 1; }
  # Installed under a temporary name and moved, so an interrupted build is never reused.
  # The interpreter finds its library relative to itself, so the move is harmless.
  rm -rf "$prefix"; mv "$prefix.part" "$prefix"
  rm -rf "$work"
  echo "== built in $((SECONDS - started)) s: $prefix" >&2
  echo "$prefix/bin/python3.13t"
}

if [ -n "${QS_FT_PYTHON:-}" ]; then
  py=$QS_FT_PYTHON
elif ! py=$(find_cached); then
  py=$(build_python)
fi
echo "== free-threaded Python: $py ($("$py" -c 'import sys; print(sys.version.split()[0])'))"
"$py" -c 'import sys, sysconfig
assert sysconfig.get_config_var("Py_GIL_DISABLED"), "not a free-threaded build"
assert not sys._is_gil_enabled(), "the GIL is on"'

# --- the wheel, a fresh venv, the tests and the benchmark --------------------------
venv="$out/venv" dist="$out/dist"
rm -rf "$dist"
"$py" -m venv --clear "$venv"
export SOURCE_DATE_EPOCH=${SOURCE_DATE_EPOCH:-1667997441}
echo "== building the wheel"
# The build directory is kept, so a second local run compiles only what changed.
"$venv/bin/python" -m pip wheel -q --no-deps -w "$dist" -C build-dir="$out/wheel-build" "$root"
wheel=$(ls "$dist"/*.whl)
case "$(basename "$wheel")" in
  *-cp313-cp313t-*) ;;
  *) echo "expected a cp313t wheel, got $(basename "$wheel")" >&2; exit 1 ;;
esac
# The test extra; a package without a wheel for this interpreter that fails to build is
# left out (the tests needing it skip, saying why), but pytest must be there.
log="$out/pip-install.log"
if ! "$venv/bin/python" -m pip install -q "$wheel[test]" >"$log" 2>&1; then
  echo "== the test extra did not install whole ($log); installing its parts one by one"
  "$venv/bin/python" -m pip install -q "$wheel"
  "$venv/bin/python" -m pip install -q pytest
  for req in $("$venv/bin/python" -c 'import importlib.metadata as m, re
for r in m.requires("quorvel-scores-rs") or []:
    if re.search(r"extra\s*==\s*.test.", r): print(r.split(";")[0].replace(" ", ""))'); do
    "$venv/bin/python" -m pip install -q "$req" >>"$log" 2>&1 || echo "== left out: $req (no wheel for this interpreter, and it did not build)"
  done
fi

# Both extension modules imported, the GIL must still be off: a module that does not
# declare it runs without the GIL turns it back on.
(cd "$out" && "$venv/bin/python" -W error -c '
import sys
import quorvel_scores_rs, quorvel_scores_cli._native
assert not sys._is_gil_enabled(), "importing the modules turned the GIL on"
print("== the GIL stays off with both modules imported")')

echo "== Python tests (free-threaded)"
# Run from outside the source tree so the installed module is the one imported.
(cd "$out" && QS_SKIP_BROWSER=1 "$venv/bin/python" -m pytest -q -p no:cacheprovider -rs "$root/tests/python")

echo "== threads benchmark (free-threaded)"
# Its figures are printed, not judged; a crash fails the run.
(cd "$out" && "$venv/bin/python" "$root/bench/threads.py" ${QS_FT_BENCH_ARGS:-})
echo "== free-threaded tests passed"
