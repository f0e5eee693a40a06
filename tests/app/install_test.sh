#!/usr/bin/env bash
# Installs the Linux command into a scratch prefix and checks what lands there, then builds
# the Debian package and runs the command from its unpacked contents.
# Usage: install_test.sh BUILD_DIR
set -euo pipefail
build=$(cd "$1" && pwd)
scratch=$(mktemp -d "${TMPDIR:-/tmp}/tarvelo-install-XXXXXX")
trap 'rm -rf "$scratch"' EXIT
fail() { echo "install test: $*" >&2; exit 1; }

prefix=$scratch/prefix
cmake --install "$build" --prefix "$prefix" >/dev/null
for f in bin/tarvelo share/man/man1/tarvelo.1 share/applications/tarvelo.desktop \
         share/icons/hicolor/scalable/apps/tarvelo.svg \
         share/metainfo/org.tarvelo.Visualizer.metainfo.xml; do
  [ -f "$prefix/$f" ] || fail "missing $f"
done
# Nothing else: no test programs, libraries or headers.
count=$(find "$prefix" -type f | wc -l)
[ "$count" -eq 5 ] || fail "expected 5 installed files, found $count: $(find "$prefix" -type f)"

desktop-file-validate "$prefix/share/applications/tarvelo.desktop"
grep -qx 'Exec=tarvelo play %f' "$prefix/share/applications/tarvelo.desktop" ||
  fail "the menu entry does not start 'tarvelo play'"
appstreamcli validate --no-net "$prefix/share/metainfo/org.tarvelo.Visualizer.metainfo.xml" >/dev/null
head -c 400 "$prefix/share/man/man1/tarvelo.1" | grep -q '^\.TH "tarvelo" "1"' ||
  fail "the man page has no title line"
for word in capture render gallery --overwrite --preset XDG_CONFIG_HOME; do
  grep -q -- "$word" "$prefix/share/man/man1/tarvelo.1" || fail "the man page lacks $word"
done
"$prefix/bin/tarvelo" --version | grep -qx 'tarvelo [0-9.]*' || fail "--version"
listing=$("$prefix/bin/tarvelo" list)
case $listing in *SmartEffect*) ;; *) fail "the installed command cannot list" ;; esac

# The package: its dependencies worked out from the linked libraries, and a working command
# in its contents.
(cd "$scratch" && cpack -G DEB -B "$scratch/pkg" --config "$build/CPackConfig.cmake" >/dev/null)
deb=$(ls "$scratch"/pkg/*.deb)
depends=$(dpkg-deb -f "$deb" Depends)
for lib in libsdl2 libsndfile1 libfftw3 libfreetype6 libpng16; do
  case $depends in *"$lib"*) ;; *) fail "Depends lacks $lib: $depends" ;; esac
done
contents=$(dpkg-deb -c "$deb")
case $contents in *./usr/share/applications/tarvelo.desktop*) ;; *) fail "no menu entry in the package" ;; esac
dpkg -x "$deb" "$scratch/root"
listing=$("$scratch/root/usr/bin/tarvelo" list)
case $listing in *Spectrum3DHeartSurface*) ;; *) fail "the packaged command cannot list" ;; esac
echo "install test: passed ($(basename "$deb"))"
