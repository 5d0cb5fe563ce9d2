#!/usr/bin/env bash
# The core's C++ tests on Windows, from Linux: cross-compiled with MinGW-w64 (GoogleTest
# built from Debian's source package with the same compiler) and run under Wine.
# Installs what is missing with apt-get; exits 0 when every test passed.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
out=${QS_TEST_OUT:-$root/build-test}/windows
mkdir -p "$out"

need_apt=()
for p in g++-mingw-w64-x86-64 wine wine64 googletest cmake ninja-build; do
  dpkg -s "$p" >/dev/null 2>&1 || need_apt+=("$p")
done
if [ ${#need_apt[@]} -gt 0 ]; then
  echo "== installing ${need_apt[*]}"
  apt-get update -qq
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${need_apt[@]}" >/dev/null
fi

toolchain=$root/tools/mingw-w64.cmake

# GoogleTest for Windows, built once per output folder.
if [ ! -f "$out/gtest/lib/cmake/GTest/GTestConfig.cmake" ]; then
  echo "== GoogleTest for Windows"
  cmake -S /usr/src/googletest -B "$out/gtest-build" -G Ninja \
    -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_INSTALL_PREFIX="$out/gtest" -DBUILD_GMOCK=OFF -DINSTALL_GTEST=ON >/dev/null
  cmake --build "$out/gtest-build" -j2 >/dev/null
  cmake --install "$out/gtest-build" >/dev/null
fi

echo "== C++ tests for Windows (MinGW-w64, under Wine)"
cmake -S . -B "$out/cpp" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
  -DQS_BUILD_TESTS=ON -DQS_BUILD_MODULE=OFF -DCMAKE_BUILD_TYPE=Release \
  -DGTest_DIR="$out/gtest/lib/cmake/GTest" >/dev/null
cmake --build "$out/cpp" -j2

# A Wine prefix of its own, without the Mono and Gecko installers, quiet.
export WINEPREFIX="$out/wineprefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  wineboot --init >/dev/null 2>&1 || true
fi
ctest --test-dir "$out/cpp" --output-on-failure -j2
