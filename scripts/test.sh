#!/usr/bin/env bash
# One command from a fresh Debian 12 machine to every test passing: installs what is
# needed, builds the native, sanitizer, clang (the frame-hash renderer only) and both Windows
# configurations (the win32 one with tarvelo-setup.exe), and runs the unit tests, the frame
# hashes of the native build against the clang and Windows ones, the catalogue sweep under
# ASan and UBSan, the plug-in's tests under Wine, the installer's tests, and the settings
# code's fuzz targets for a minute each.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh test

jobs=$(nproc)

# A virtual display for the window tests (Linux app and Wine), unless one is given.
xvfb_pid=
if [ -z "${DISPLAY:-}" ]; then
  for n in $(seq 91 99); do
    if [ ! -e /tmp/.X11-unix/X$n ] && [ ! -e /tmp/.X$n-lock ]; then
      Xvfb ":$n" -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
      xvfb_pid=$!
      export DISPLAY=":$n"
      break
    fi
  done
  trap '[ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true' EXIT
  sleep 1
fi

for preset in win32 win64; do
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j "$jobs"
done

# The frame-hash renderer built with clang, to hold its frames to the gcc build's.
cmake --preset native-clang >/dev/null
cmake --build --preset native-clang -j "$jobs" --target tarvelo_replay

cmake --preset native -DTARVELO_WIN64_DIR="$PWD/build/win64" -DTARVELO_WIN32_DIR="$PWD/build/win32" \
  -DTARVELO_CLANG_DIR="$PWD/build/native-clang" >/dev/null
cmake --build --preset native -j "$jobs"
ctest --preset native -j "$jobs" --timeout 900

cmake --preset native-asan >/dev/null
cmake --build --preset native-asan -j "$jobs" --target core_tests catalogue_sweep
ctest --preset native-asan -j "$jobs" --timeout 1800 -L 'core|sweep'

cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j "$jobs"
ctest --preset fuzz -j "$jobs"
echo "test: all passed"
