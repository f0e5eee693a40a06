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
for f in bin/tarvelo share/man/man1/tarvelo.1.gz share/applications/tarvelo.desktop \
         share/icons/hicolor/scalable/apps/tarvelo.svg \
         share/metainfo/org.tarvelo.Visualizer.metainfo.xml \
         share/doc/tarvelo/changelog.gz share/doc/tarvelo/copyright; do
  [ -f "$prefix/$f" ] || fail "missing $f"
done
# Nothing else: no test programs, libraries or headers.
count=$(find "$prefix" -type f | wc -l)
[ "$count" -eq 7 ] || fail "expected 7 installed files, found $count: $(find "$prefix" -type f)"

desktop-file-validate "$prefix/share/applications/tarvelo.desktop"
grep -qx 'Exec=tarvelo play %f' "$prefix/share/applications/tarvelo.desktop" ||
  fail "the menu entry does not start 'tarvelo play'"
appstreamcli validate --no-net "$prefix/share/metainfo/org.tarvelo.Visualizer.metainfo.xml" >/dev/null
man=$(gzip -dc "$prefix/share/man/man1/tarvelo.1.gz")
head -c 400 <<<"$man" | grep -q '^\.TH "tarvelo" "1"' || fail "the man page has no title line"
for word in capture render gallery --overwrite --preset XDG_CONFIG_HOME --pad --columns --thumb \
            --seconds MP3; do
  grep -q -- "$word" <<<"$man" || fail "the man page lacks $word"
done
# Sizes read as WxH, not as scdoc's underline markup (W_x_H).
grep -q 'W_x_H\|W\\fIx\\fRH' <<<"$man" && fail "the man page shows a mangled WxH"
grep -q 'MimeType=.*audio/mpeg' "$prefix/share/applications/tarvelo.desktop" ||
  fail "the menu entry does not take MP3 files"
"$prefix/bin/tarvelo" --version | grep -qx 'tarvelo [0-9.]*' || fail "--version"
listing=$("$prefix/bin/tarvelo" list)
case $listing in *SmartEffect*) ;; *) fail "the installed command cannot list" ;; esac

# The package: its dependencies worked out from the linked libraries, and a working command
# in its contents.
(cd "$scratch" && cpack -G DEB -B "$scratch/pkg" --config "$build/CPackConfig.cmake" >/dev/null)
deb=$(ls "$scratch"/pkg/*.deb)
depends=$(dpkg-deb -f "$deb" Depends)
description=$(dpkg-deb -f "$deb" Description)
case $description in *";"*) fail "the description has a stray ';': $description" ;; esac
# Debian's own checks, at error level, where lintian is installed.
if command -v lintian >/dev/null; then
  errors=$(lintian --fail-on none "$deb" 2>&1 | grep '^E:' || true)
  [ -z "$errors" ] || fail "lintian: $errors"
fi
for lib in libsdl2 libsndfile1 libfftw3 libfreetype6 libpng16; do
  case $depends in *"$lib"*) ;; *) fail "Depends lacks $lib: $depends" ;; esac
done
contents=$(dpkg-deb -c "$deb")
case $contents in *./usr/share/applications/tarvelo.desktop*) ;; *) fail "no menu entry in the package" ;; esac
dpkg -x "$deb" "$scratch/root"
listing=$("$scratch/root/usr/bin/tarvelo" list)
case $listing in *Spectrum3DHeartSurface*) ;; *) fail "the packaged command cannot list" ;; esac
echo "install test: passed ($(basename "$deb"))"
