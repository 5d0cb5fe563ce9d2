#!/usr/bin/env bash
# Runs every test: installs what is missing, builds and runs the C++ unit tests,
# then, for each CPython >= 3.11 on this machine, builds the wheel with
# tools/build_wheel.sh (zig for glibc 2.17, repaired to manylinux_2_17: the form it is
# published in), installs it into a fresh virtual environment and runs the Python tests
# there; last, the Python tests on a free-threaded CPython (tools/test_free_threaded.sh).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
out=${QS_TEST_OUT:-$root/build-test}
mkdir -p "$out"

# --- system packages (Debian), installed only when missing --------------------------
need_apt=()
dpkg -s libgtest-dev >/dev/null 2>&1 || need_apt+=(libgtest-dev)
command -v clang++ >/dev/null 2>&1 || need_apt+=(clang)
dpkg -s libclang-rt-14-dev >/dev/null 2>&1 || need_apt+=(libclang-rt-14-dev)
command -v cmake >/dev/null 2>&1 || need_apt+=(cmake)
command -v ninja >/dev/null 2>&1 || need_apt+=(ninja-build)
command -v g++ >/dev/null 2>&1 || need_apt+=(g++)
# fontconfig: the command finds a font for the picture's scripts with fc-list.
command -v fc-list >/dev/null 2>&1 || need_apt+=(fontconfig)
# The browser tests (the preview page, the picture's layout): Debian's Chromium and its
# driver, never a download.
command -v chromium >/dev/null 2>&1 || need_apt+=(chromium)
command -v chromedriver >/dev/null 2>&1 || need_apt+=(chromium-driver)
if [ ${#need_apt[@]} -gt 0 ]; then
  echo "== installing ${need_apt[*]}"
  apt-get update -qq
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${need_apt[@]}" >/dev/null
fi

# --- C++ core tests ------------------------------------------------------------------
echo "== C++ tests"
cmake -S . -B "$out/cpp" -G Ninja -DQS_BUILD_TESTS=ON -DQS_BUILD_MODULE=OFF \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$out/cpp" -j2
ctest --test-dir "$out/cpp" --output-on-failure

# The same tests under AddressSanitizer and UndefinedBehaviorSanitizer, then a short
# run of every fuzz target. QS_QUICK=1 skips both (for a fast local loop).
if [ "${QS_QUICK:-0}" != 1 ]; then
  echo "== C++ tests with AddressSanitizer + UndefinedBehaviorSanitizer"
  cmake -S . -B "$out/cpp-asan" -G Ninja -DQS_BUILD_TESTS=ON -DQS_BUILD_MODULE=OFF \
    -DQS_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug >/dev/null
  cmake --build "$out/cpp-asan" -j2
  ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
    ctest --test-dir "$out/cpp-asan" --output-on-failure
  # The portable 128-bit and overflow arithmetic (what MSVC builds use), on Linux.
  echo "== C++ tests with QS_PORTABLE=ON"
  cmake -S . -B "$out/cpp-portable" -G Ninja -DQS_BUILD_TESTS=ON -DQS_BUILD_MODULE=OFF \
    -DQS_PORTABLE=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  cmake --build "$out/cpp-portable" -j2
  ctest --test-dir "$out/cpp-portable" --output-on-failure
  # The same tests built for Windows and run under Wine.
  QS_TEST_OUT="$out" bash tools/test_windows.sh
  echo "== fuzzing (${QS_FUZZ_SECONDS:-30}s per target)"
  QS_FUZZ_JOBS=2 QS_FUZZ_OUT="$out/fuzz" bash tools/fuzz.sh "${QS_FUZZ_SECONDS:-30}"
fi

# --- Python tests under every CPython >= 3.11 ----------------------------------------
pythons=()
add_python() {
  local exe=$1 v
  v=$("$exe" -c 'import sys; print("%d.%d" % sys.version_info[:2]) if sys.version_info >= (3, 11) else None' 2>/dev/null) || return 0
  [ -n "$v" ] && [ "$v" != "None" ] || return 0
  for seen in "${pythons[@]:-}"; do [ "${seen%%=*}" = "$v" ] && return 0; done
  pythons+=("$v=$exe")
}
for exe in "${PYENV_ROOT:-$HOME/.pyenv}"/versions/*/bin/python3; do
  [ -x "$exe" ] && add_python "$exe"
done
for exe in python3 /usr/bin/python3 /usr/local/bin/python3; do
  command -v "$exe" >/dev/null 2>&1 && add_python "$(command -v "$exe")"
done
if [ ${#pythons[@]} -eq 0 ]; then
  echo "no CPython >= 3.11 found" >&2
  exit 1
fi

for entry in "${pythons[@]}"; do
  v=${entry%%=*}; exe=${entry#*=}
  echo "== Python $v ($exe)"
  venv="$out/venv-$v" dist="$out/dist-$v"
  "$exe" -m venv --clear "$venv"
  "$venv/bin/python" -m pip install -q --upgrade pip >/dev/null
  # The wheel as it is published: built with zig for an old glibc and repaired to its
  # manylinux tag, the module needing the C library alone (tools/build_wheel.sh checks
  # that). The tools, zig's runtimes for the target among them (built once, about a
  # minute), and each CPython's build directory are kept between runs.
  rm -rf "$dist"
  QS_WHEEL_TOOLS="$out/wheel-tools" QS_WHEEL_BUILD="$out/wheel-build-$v" \
    bash tools/build_wheel.sh "$dist" "$venv/bin/python"
  wheel=$(ls "$dist"/*.whl)
  case "$wheel" in
    *manylinux_2_17_*|*manylinux_2_28_*) ;;
    *) echo "the wheel is not manylinux_2_17 or manylinux_2_28: $wheel" >&2; exit 1 ;;
  esac
  # Run from outside the source tree so the installed module is the one imported. The
  # browser tests (minutes of Chromium) and the command's PNG output (its png extra) run
  # under the first CPython only.
  skip_browser=0 extras=test,png
  [ "$entry" = "${pythons[0]}" ] || { skip_browser=1; extras=test; }
  "$venv/bin/python" -m pip install -q "$wheel[$extras]"
  (cd "$out" && QS_SKIP_BROWSER=$skip_browser "$venv/bin/python" -m pytest -q -p no:cacheprovider "$root/tests/python")
done

# --- the Python tests on a free-threaded CPython (built once, then cached) -----------
# QS_QUICK=1 skips it. A fresh machine spends about 17 minutes here (11 of them building
# the interpreter, on two busy cores), a machine that has the interpreter about 3.5.
if [ "${QS_QUICK:-0}" != 1 ]; then
  QS_TEST_OUT="$out" bash tools/test_free_threaded.sh
fi
echo "== all tests passed"
