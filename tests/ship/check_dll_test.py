#!/usr/bin/env python3
"""Checks that src/plugin/check_dll.cmake refuses each fault it is there to catch.

  check_dll_test.py --work DIR --source DIR --cmake CMAKE [--dll BUILT_DLL]

Builds tiny 32-bit plug-in DLLs with the MinGW cross compiler: one that passes, and one per
fault (a post-XP import, a checked "_s" function, a DLL from outside the system, symbols,
debug sections, no version block, a wrong version, a later Windows in the header, a second
export). Each fault must fail the check with its own message, and the good one must pass, so
a failure is known to come from the fault and not from the fixture. With --dll the built
product DLL is checked too.
"""
import argparse
import os
import re
import shutil
import subprocess
import sys

PREFIX = "i686-w64-mingw32-"
OLDEST = "5.1"
VERSION = "1.0.0.0"

SOURCE = r"""
#include <windows.h>
#include <string.h>
#ifdef WITH_TICK64
ULONGLONG WINAPI GetTickCount64(void);
#endif
#ifdef WITH_WINSOCK
int WINAPI WSAGetLastError(void);
#endif
__declspec(dllexport) void* winampVisGetHeader(void) {
  UINT_PTR v = GetTickCount();
#ifdef WITH_TICK64
  v += (UINT_PTR)GetTickCount64();
#endif
#ifdef WITH_WINSOCK
  v += (UINT_PTR)WSAGetLastError();
#endif
#ifdef WITH_CHECKED_CRT
  static char copy[8];
  v += (UINT_PTR)strcpy_s(copy, sizeof copy, "abc");
#endif
  return (void*)v;
}
#ifdef WITH_SECOND_EXPORT
__declspec(dllexport) int Extra(void) { return 1; }
#endif
"""

GOOD_LINK = ["-s", "-Wl,--subsystem,windows", "-Wl,--major-os-version,5,--minor-os-version,1",
             "-Wl,--major-subsystem-version,5,--minor-subsystem-version,1"]

# name, extra compiler flags, link flags instead of GOOD_LINK (None: the good ones),
# version written in the version block (None: none at all), what the check must say
# (None: it must pass).
CASES = [
    ("good", [], None, VERSION, None),
    ("tick64", ["-DWITH_TICK64"], None, VERSION,
     r"imports GetTickCount64, which Windows 5\.1 lacks"),
    ("checked_crt", ["-DWITH_CHECKED_CRT"], None, VERSION,
     r"imports strcpy_s, which Windows 5\.1 lacks"),
    ("foreign_dll", ["-DWITH_WINSOCK"], GOOD_LINK + ["-lws2_32"], VERSION,
     r"imports WS2_32\.dll, which is not a system DLL"),
    # The runtimes' debug sections dropped (-S), the symbol table kept.
    ("symbol_table", [], GOOD_LINK[1:] + ["-Wl,-S"], VERSION,
     r"is not stripped: it has a symbol table"),
    ("debug_sections", ["-g"], GOOD_LINK[1:], VERSION,
     r"is not stripped: it has the sections .*\.debug_info"),
    ("no_version_block", [], None, None, r"has no version block: windres read no resources"),
    ("wrong_version", [], None, "2.0.0.0", r"has no version block with FILEVERSION"),
    ("subsystem_vista", [], ["-s", "-Wl,--subsystem,windows",
                             "-Wl,--major-os-version,5,--minor-os-version,1",
                             "-Wl,--major-subsystem-version,6,--minor-subsystem-version,0"],
     VERSION, r"asks for Subsystem version 6\.0; Windows 5\.1 would refuse it"),
    ("os_vista", [], ["-s", "-Wl,--subsystem,windows",
                      "-Wl,--major-os-version,6,--minor-os-version,0",
                      "-Wl,--major-subsystem-version,5,--minor-subsystem-version,1"],
     VERSION, r"asks for OSystem version 6\.0"),
    ("console_subsystem", [], ["-s", "-Wl,--subsystem,console"] + GOOD_LINK[2:], VERSION,
     r"names subsystem 3, not the Windows GUI \(2\)"),
    ("second_export", ["-DWITH_SECOND_EXPORT"], None, VERSION,
     r"exports 2 names, expected only winampVisGetHeader"),
]


def version_rc(source_dir, version):
    """The project's own version block template, filled in with this version."""
    with open(os.path.join(source_dir, "resources", "version.rc.in")) as f:
        text = f.read()
    for name, value in (("TARVELO_VERSION_COMMAS", version.replace(".", ",")),
                        ("TARVELO_VERSION_DOTS", version), ("PROJECT_VERSION", version),
                        ("TARVELO_WEB_ADDRESS", "https://tarvelo.example/")):
        text = text.replace("@%s@" % name, value)
    if "@" in text:
        raise SystemExit("version.rc.in has a placeholder this test does not fill: %s" % text)
    return text


def run(argv, cwd):
    return subprocess.run(argv, cwd=cwd, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                          universal_newlines=True, timeout=120)


def build(work, source_dir, name, cflags, link, version):
    folder = os.path.join(work, name)
    os.makedirs(folder)
    with open(os.path.join(folder, "fixture.c"), "w") as f:
        f.write(SOURCE)
    objects = []
    if version is not None:
        with open(os.path.join(folder, "version.rc"), "w") as f:
            f.write(version_rc(source_dir, version))
        done = run([PREFIX + "windres", "-O", "coff", "-o", "version.res.o", "version.rc"], folder)
        if done.returncode:
            raise SystemExit("windres failed for %s:\n%s" % (name, done.stdout))
        objects.append("version.res.o")
    argv = ([PREFIX + "gcc-win32", "-D_WIN32_WINNT=0x0600", "-shared", "-o", "vis_fixture.dll",
             "fixture.c"] + cflags + objects + (GOOD_LINK if link is None else link))
    done = run(argv, folder)
    if done.returncode:
        raise SystemExit("the fixture %s did not build:\n%s" % (name, done.stdout))
    return os.path.join(folder, "vis_fixture.dll")


def check(cmake, source_dir, dll):
    script = os.path.join(source_dir, "src", "plugin", "check_dll.cmake")
    return run([cmake, "-DOBJDUMP=" + PREFIX + "objdump", "-DWINDRES=" + PREFIX + "windres",
                "-DDLL=" + dll, "-DOLDEST_WINDOWS=" + OLDEST, "-DVERSION=" + VERSION,
                "-P", script], os.path.dirname(dll))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--work", required=True)
    parser.add_argument("--source", required=True)
    parser.add_argument("--cmake", default="cmake")
    parser.add_argument("--dll")
    args = parser.parse_args()
    shutil.rmtree(args.work, ignore_errors=True)
    os.makedirs(args.work)

    failures = []
    for name, cflags, link, version, expected in CASES:
        dll = build(args.work, args.source, name, cflags, link, version)
        done = check(args.cmake, args.source, dll)
        # CMake wraps long messages; the words are what counts.
        said = " ".join(done.stdout.split())
        if expected is None:
            ok = done.returncode == 0
            what = "passes"
        else:
            ok = done.returncode != 0 and re.search(expected, said) is not None
            what = "fails with /%s/" % expected
        print("%-18s %s: %s" % (name, what, "yes" if ok else "NO"))
        if not ok:
            print("  the check said: %s" % said)
            failures.append(name)

    if args.dll:
        # The product as built: what the build itself checked, checked again from here so a
        # build that skipped its post-link step does not go unnoticed.
        copy = os.path.join(args.work, "product", "vis_tarvelo.dll")
        os.makedirs(os.path.dirname(copy))
        shutil.copy(args.dll, copy)
        done = check(args.cmake, args.source, copy)
        print("%-18s passes: %s" % ("product", "yes" if done.returncode == 0 else "NO"))
        if done.returncode:
            print("  the check said: %s" % " ".join(done.stdout.split()))
            failures.append("product")

    if failures:
        print("failed: %s" % ", ".join(failures))
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
