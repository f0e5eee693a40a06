#!/usr/bin/env bash
# Installs everything the project needs on Debian 12. Usage: scripts/setup.sh [run|test]
#   run  - what building and running the Linux app needs (the default)
#   test - also the Windows cross compilers, NSIS, Wine, Xvfb, clang with libFuzzer and the test tools
set -euo pipefail
what=${1:-run}

run_packages=(
  build-essential cmake ninja-build pkg-config
  libgtest-dev libgmock-dev libbenchmark-dev libmpfr-dev
  libfftw3-dev libsndfile1-dev libpng-dev libcli11-dev
  libsdl2-dev libx11-dev libasound2-dev libpulse-dev libimgui-dev libfreetype-dev libfontconfig-dev fonts-liberation fonts-dejavu-core
  ffmpeg python3 scdoc
)
test_packages=(
  g++-mingw-w64-i686 g++-mingw-w64-x86-64 mingw-w64-tools binutils-mingw-w64
  wine64 wine xvfb xauth xdotool imagemagick python3-pil
  # Wine's X11 driver loads these when it runs (apt only recommends them); without
  # XComposite a full-screen Direct3D picture lands offset inside the virtual desktop.
  libxcomposite1 libxcursor1 libxfixes3 libxi6 libxinerama1 libxrandr2 libxrender1 libxxf86vm1
  libgl1 libgl1-mesa-dri
  desktop-file-utils appstream dpkg-dev file openbox pulseaudio pulseaudio-utils
  nsis p7zip-full clang libclang-rt-14-dev
  lintian x11-utils
)

packages=("${run_packages[@]}")
[ "$what" = test ] && packages+=("${test_packages[@]}")

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

as_root=()
if [ "$(id -u)" -ne 0 ]; then
  if command -v sudo >/dev/null; then as_root=(sudo); else
    echo "setup: these packages are missing and I am not root: ${missing[*]}" >&2
    exit 1
  fi
fi
echo "setup: installing ${missing[*]}"
"${as_root[@]}" apt-get update -q
DEBIAN_FRONTEND=noninteractive "${as_root[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
