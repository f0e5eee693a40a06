#!/usr/bin/env bash
# One command from a fresh Debian 12 machine to a rendered demo: installs what is needed,
# builds, and renders the built-in demo track. Extra arguments go to `tarvelo render`.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh run
cmake --preset native >/dev/null
cmake --build --preset native --target tarvelo
out=${TARVELO_DEMO_OUT:-out/demo}
# With no arguments: the whole demo track, the spectrum dot ring over the self-morphing warp.
[ $# -eq 0 ] && set -- --animation SpectrumDot --effect SmartEffect --seconds 30
mkdir -p "$(dirname "$out")"
if build/native/apps/tarvelo/tarvelo render --help 2>/dev/null | grep -q -- '\.mp4'; then
  build/native/apps/tarvelo/tarvelo render -o "$out.mp4" "$@"
  echo "demo: wrote $out.mp4"
else
  build/native/apps/tarvelo/tarvelo render -o "$out/" "$@"
  echo "demo: wrote PNG frames into $out/"
fi
