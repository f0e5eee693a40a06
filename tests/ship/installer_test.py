#!/usr/bin/env python3
"""Checks tarvelo-setup.exe: what it carries, what its script does, and (under a 64-bit Wine)
what it really installs and uninstalls.

  installer_test.py --work DIR --source DIR --win32 DIR unpack
  installer_test.py --work DIR --source DIR script
  installer_test.py --work DIR --source DIR --win32 DIR --wine WINE64 --xvfb XVFB wine

unpack: 7-Zip reads NSIS installers; the files must be exactly the plug-in (byte for byte
        the built DLL), the readme (Windows line endings, every shortcut of the menu, where
        the settings live) and the uninstaller, all bound for the Plugins folder.
script: the install script itself, which 7-Zip cannot show: the registry keys and views it
        reads, the folder check, and that the uninstaller deletes what the installer wrote
        and the user's settings only when asked.
wine:   the shipped installer is a 32-bit program, which a 64-bit-only Wine cannot run. The
        same script is made again as a 64-bit installer and run silently under Wine against
        fake Winamp folders found through the registry: the files land in Plugins, Winamp's
        settings name the plug-in, the uninstall entry is written; the uninstaller then
        takes all of it away again, keeps korvan.ini and puts the old visualiser back.
"""
import argparse
import filecmp
import json
import os
import re
import shutil
import subprocess
import sys

INSTALLED = ["vis_tarvelo.dll", "vis_tarvelo_readme.txt", "vis_tarvelo_uninstall.exe"]
UNINSTALL_KEY = r"HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\Tarvelo Visualizer"

failures = []


def check(condition, message):
    if not condition:
        failures.append(message)
        print("FAIL:", message)
    return condition


def equal(got, want, what):
    return check(got == want, "%s: got %r, want %r" % (what, got, want))


def setup_exe(args):
    return os.path.join(args.win32, "tarvelo-setup.exe")


def built_dll(args):
    return os.path.join(args.win32, "src", "plugin", "vis_tarvelo.dll")


def menu_shortcuts(source):
    """The shortcuts the popup menu shows ("Full Screen\\tAlt+Enter"), as the readme words them."""
    with open(os.path.join(source, "resources", "vis_tarvelo.rc")) as f:
        shortcuts = re.findall(r'MENUITEM "[^"\\]*\\t([^"]+)"', f.read())
    return [{"SpaceBar": "Space"}.get(s, s) for s in shortcuts]


# --- unpack ---

def case_unpack(args):
    out = os.path.join(args.work, "unpacked")
    shutil.rmtree(out, ignore_errors=True)
    done = subprocess.run([args.sevenzip, "x", "-y", "-o" + out, setup_exe(args)],
                          stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                          universal_newlines=True, timeout=120)
    if not equal(done.returncode, 0, "7z x tarvelo-setup.exe (%s)" % done.stdout[-500:]):
        return
    found = sorted(os.path.relpath(os.path.join(d, f), out).replace(os.sep, "/")
                   for d, _, files in os.walk(out) for f in files)
    # $PLUGINSDIR holds the installer's own helpers, unpacked to a temporary folder at run time.
    payload = [f for f in found if not f.startswith("$PLUGINSDIR/")]
    equal(payload, sorted("Plugins/" + f for f in INSTALLED), "files the installer carries")

    dll = os.path.join(out, "Plugins", "vis_tarvelo.dll")
    if os.path.exists(dll):
        check(filecmp.cmp(dll, built_dll(args), shallow=False),
              "the installer's vis_tarvelo.dll differs from the built one")

    readme_path = os.path.join(out, "Plugins", "vis_tarvelo_readme.txt")
    if not check(os.path.exists(readme_path), "no readme in the installer"):
        return
    with open(readme_path, "rb") as f:
        raw = f.read()
    check(b"\r\n" in raw and b"\n" not in raw.replace(b"\r\n", b""),
          "the readme does not have Windows line endings throughout")
    readme = raw.decode("ascii")
    check("@" not in readme, "the readme has an unfilled placeholder")
    shortcuts = menu_shortcuts(args.source)
    check(len(shortcuts) >= 8, "only %d shortcuts read from the menu resource" % len(shortcuts))
    for key in shortcuts + ["Up", "Down", "Page Up", "Page Down", "Right-click", "F1", "M"]:
        check(re.search(r"(^|\s)%s\b" % re.escape(key), readme) is not None,
              "the readme does not mention the key %s" % key)
    for text in ["korvan.ini", r"%APPDATA%\Tarvelo\korvan.ini", r"Winamp\Plugins\korvan.ini",
                 "[Tarvelo Visualizer]", "Preferences", "Visualization",
                 "Tarvelo Visualizer 1.0"]:
        check(text in readme, "the readme does not mention %r" % text)


# --- script ---

def section_bodies(script, prefix):
    """The bodies of the sections whose name starts with prefix ("un." or not), with flags."""
    sections = []
    for m in re.finditer(r'^Section\s+(/o\s+)?"([^"]*)"[^\n]*\n(.*?)^SectionEnd', script,
                         re.M | re.S):
        name = m.group(2).lstrip("-")
        if name.startswith("un.") == (prefix == "un."):
            sections.append((name, bool(m.group(1)), m.group(3)))
    return sections


def case_script(args):
    with open(os.path.join(args.source, "installer", "tarvelo.nsi")) as f:
        script = f.read()
    defines = dict(re.findall(r'^!define\s+(\w+)\s+"([^"]*)"', script, re.M))

    def expand(text):
        return re.sub(r"\$\{(\w+)\}", lambda m: defines.get(m.group(1), m.group(0)), text)

    def function(name):
        m = re.search(r"^Function %s\n(.*?)^FunctionEnd" % re.escape(name), script, re.M | re.S)
        check(m is not None, "no function %s" % name)
        return expand(m.group(1)) if m else ""

    # Where Winamp is looked for: its own key, then its uninstall entry; the user's hive
    # before the machine's; the 32-bit view, where a 32-bit program's keys are.
    reads = re.findall(r'ReadRegStr \$0 (HKCU|HKLM) "([^"]+)" "([^"]*)"',
                       function("FindPlayerFolder"))
    equal(reads, [("HKCU", r"Software\Winamp", ""), ("HKLM", r"Software\Winamp", ""),
                  ("HKCU", r"Software\Microsoft\Windows\CurrentVersion\Uninstall\Winamp",
                   "UninstallString"),
                  ("HKLM", r"Software\Microsoft\Windows\CurrentVersion\Uninstall\Winamp",
                   "UninstallString")], "registry values read to find Winamp")
    check('FileExists} "$0\\winamp.exe"' in function("TakeIfPlayerFolder"),
          "a folder from the registry is taken without checking for winamp.exe")
    for name in [".onInit", "un.onInit"]:
        body = function(name)
        check("SetRegView 32" in body, "%s does not switch to the 32-bit registry view" % name)
    on_init = function(".onInit")
    check(re.search(r'\$\{If\} \$INSTDIR == ""\s+Call FindPlayerFolder', on_init) is not None,
          ".onInit looks Winamp up even when a folder was given with /D")
    check('"$PROGRAMFILES\\Winamp"' in on_init, ".onInit has no fallback folder to offer")
    check(re.search(r"^InstallDir \"\"$", script, re.M) is not None,
          "InstallDir is not empty, so .onInit cannot tell /D from no folder")
    check("MUI_PAGE_DIRECTORY" in script and "MUI_PAGE_CUSTOMFUNCTION_LEAVE CheckPlayerFolder"
          in script, "no directory page that checks the chosen folder")

    # What the installer writes and what the uninstaller deletes.
    install = section_bodies(expand(script), "")
    uninstall = section_bodies(expand(script), "un.")
    written = []
    for _, _, body in install:
        out = re.findall(r'SetOutPath "([^"]+)"', body)
        for name in re.findall(r'File "/oname=([^"]+)"', body):
            written.append(out[-1] + "\\" + name if out else name)
        written += re.findall(r'WriteUninstaller "([^"]+)"', body)
    equal(sorted(written), sorted("$INSTDIR\\Plugins\\" + f for f in INSTALLED),
          "files the installer writes")
    main = [body for name, optional, body in uninstall if not optional]
    optional = [body for name, flag, body in uninstall if flag]
    deleted = sorted(d for body in main for d in re.findall(r'Delete "([^"]+)"', body))
    # The uninstaller lives in the Plugins folder, which is its $INSTDIR.
    equal(deleted, sorted("$INSTDIR\\" + f for f in INSTALLED),
          "files the uninstaller always deletes")
    check(all("korvan.ini" not in body for body in main),
          "the uninstaller deletes korvan.ini without being asked")
    check(len(optional) == 1 and "korvan.ini" in optional[0],
          "no unselected uninstall choice for the settings")
    check(any(re.search(r'RMDir \$INSTDIR\b', body) and "PluginsFolderCreated" in body
              for body in main), "the Plugins folder is removed without knowing it was ours")
    check(not re.search(r"RMDir /r", script), "a recursive folder removal")

    # The uninstall entry: written under the machine's key, pointing at the uninstaller,
    # deleted at the end of uninstalling.
    everything = expand(script)
    key = UNINSTALL_KEY.split("\\", 1)[1]
    for value in ["DisplayName", "UninstallString", "DisplayVersion", "InstallLocation"]:
        check(re.search(r'WriteRegStr HKLM "%s" "%s"' % (re.escape(key), value), everything),
              "the uninstall entry has no %s" % value)
    check('"UninstallString" \'"$INSTDIR\\Plugins\\vis_tarvelo_uninstall.exe"\'' in everything,
          "UninstallString does not name the uninstaller")
    check('DeleteRegKey HKLM "%s"' % key in everything, "the uninstall entry is left behind")

    # Choosing the visualiser: only in a settings file that exists; the old choice kept for
    # the uninstaller, which puts it back only while Tarvelo is still the one chosen.
    select = [body for name, _, body in install if "current visualiser" in name]
    if check(len(select) == 1, "no section that makes Tarvelo the current visualiser"):
        body = select[0]
        check("Call FindPlayerIni" in body and 'If} $1 == ""' in body,
              "the visualiser is chosen without finding Winamp's settings file")
        check("PreviousVisPlugin" in body, "the previous visualiser is not kept")
    check('FileExists} "$0\\winamp.ini"' in function("FindPlayerIni"),
          "Winamp's settings file is written without checking that it exists")
    check('If} $2 == "vis_tarvelo.dll"' in main[0],
          "the uninstaller changes the visualiser even when Tarvelo is no longer chosen")


# --- wine ---

def wine_env(session, extra=None):
    env = dict(os.environ, DISPLAY=session["display"], WINEPREFIX=session["prefix"],
               WINEDEBUG="-all", WINEDLLOVERRIDES="winedbg.exe=d;mscoree=d;mshtml=d")
    env.update(extra or {})
    return env


class Wine:
    def __init__(self, args, session):
        self.args = args
        self.session = session
        self.drive_c = os.path.join(session["prefix"], "drive_c")
        server = os.path.join(os.path.dirname(args.wine), "wineserver")
        self.server = server if os.path.exists(server) else (shutil.which("wineserver") or
                                                               "wineserver")

    def run(self, argv, timeout=120):
        done = subprocess.run([self.args.wine] + argv, env=wine_env(self.session),
                              stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                              universal_newlines=True, timeout=timeout)
        return done.returncode, done.stdout

    def wait(self, timeout=120):
        """Waits until every Wine program has ended (the uninstaller re-starts itself)."""
        subprocess.run([self.server, "-w"], env=wine_env(self.session), timeout=timeout)

    def reg_add(self, key, value, data):
        name = ["/ve"] if value == "" else ["/v", value]
        code, out = self.run(["reg", "add", key] + name + ["/d", data, "/f", "/reg:32"])
        if code:
            raise SystemExit("reg add %s failed: %s" % (key, out))

    def reg_delete(self, key):
        self.run(["reg", "delete", key, "/f", "/reg:32"])

    def reg_values(self, key):
        code, out = self.run(["reg", "query", key, "/reg:32"])
        if code:
            return None
        values = {}
        for line in out.splitlines():
            m = re.match(r"\s+(\S.*?)\s+(REG_\w+)\s+(.*)$", line)
            if m:
                values[m.group(1)] = m.group(3).strip()
        return values

    def host_path(self, windows_path):
        assert windows_path[:3].upper() == "C:\\"
        return os.path.join(self.drive_c, *windows_path[3:].split("\\"))


def read_ini(path):
    with open(path, "rb") as f:
        text = f.read().decode("utf-8", "replace")
    values = {}
    section = None
    for line in text.splitlines():
        line = line.strip()
        if line.startswith("["):
            section = line.strip("[]")
        elif "=" in line and section:
            key, value = line.split("=", 1)
            values[(section, key.strip())] = value.strip()
    return values


def make_player(wine, folder, ini, plugins=None):
    host = wine.host_path(folder)
    shutil.rmtree(host, ignore_errors=True)
    os.makedirs(host)
    with open(os.path.join(host, "winamp.exe"), "wb") as f:
        f.write(b"MZ not really Winamp")
    if ini is not None:
        with open(os.path.join(host, "winamp.ini"), "wb") as f:
            f.write(ini.replace("\n", "\r\n").encode("ascii"))
    if plugins is not None:
        os.makedirs(os.path.join(host, "Plugins"))
        for name, text in plugins.items():
            with open(os.path.join(host, "Plugins", name), "w") as f:
                f.write(text)
    return host


def listing(folder):
    return sorted(os.listdir(folder)) if os.path.isdir(folder) else None


def case_wine(args):
    sys.path.insert(0, os.path.join(args.source, "tests", "wine"))
    import wine_tests  # the Xvfb display and Wine prefix of the plug-in's own Wine tests

    session_args = argparse.Namespace(work=os.path.join(args.work, "wine"), wine=args.wine,
                                      xvfb=args.xvfb)
    setup = os.path.join(args.work, "tarvelo-setup-amd64.exe")
    readme = os.path.join(args.win32, "installer", "README.txt")
    done = subprocess.run(
        [args.makensis, "-V2", "-NOCD", "-DTARGET_AMD64", "-DVERSION=1.0.0.0",
         "-DPRODUCT_VERSION=1.0", "-DDLL=" + built_dll(args), "-DREADME=" + readme,
         "-DWEB_ADDRESS=https://tarvelo.example/", "-DOUTFILE=" + setup,
         os.path.join(args.source, "installer", "tarvelo.nsi")],
        stdout=subprocess.PIPE, stderr=subprocess.STDOUT, universal_newlines=True, timeout=300)
    if not equal(done.returncode, 0, "makensis of the 64-bit test installer: %s" % done.stdout):
        return
    wine_tests.start(session_args)
    try:
        with open(os.path.join(session_args.work, "session.json")) as f:
            session = json.load(f)
        wine_scenarios(args, Wine(args, session), setup)
    finally:
        wine_tests.stop(session_args)


def wine_scenarios(args, wine, setup):
    shutil.copy(setup, wine.host_path("C:\\tarvelo-setup.exe"))
    player_key = r"HKCU\Software\Winamp"
    player_uninstall = r"HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\Winamp"
    for key in (player_key, player_uninstall, UNINSTALL_KEY):
        wine.reg_delete(key)

    # 1. Winamp known only from its uninstall entry (a quoted path with spaces), no Plugins
    #    folder yet and no visualiser chosen.
    first = make_player(wine, "C:\\Old Winamp", "[Winamp]\nvolume=200\n")
    wine.reg_add(player_uninstall, "UninstallString", '"C:\\Old Winamp\\UninstWA.exe"')
    code, out = wine.run(["C:\\tarvelo-setup.exe", "/S"], timeout=180)
    wine.wait()
    equal(code, 0, "silent install, Winamp from its uninstall entry (%s)" % out[-300:])
    equal(listing(os.path.join(first, "Plugins")), sorted(INSTALLED),
          "Plugins folder made and filled from the uninstall entry's folder")
    ini = read_ini(os.path.join(first, "winamp.ini"))
    equal((ini.get(("Winamp", "visplugin_name")), ini.get(("Winamp", "visplugin_num")),
           ini.get(("Winamp", "volume"))), ("vis_tarvelo.dll", "0", "200"),
          "Winamp's settings after the first install")
    entry = wine.reg_values(UNINSTALL_KEY) or {}
    equal(entry.get("UninstallString"),
          '"C:\\Old Winamp\\Plugins\\vis_tarvelo_uninstall.exe"', "UninstallString")
    equal(entry.get("InstallLocation"), "C:\\Old Winamp\\Plugins", "InstallLocation")
    check(entry.get("DisplayName", "").startswith("Tarvelo Visualizer"), "DisplayName")
    equal(entry.get("DisplayVersion"), "1.0", "DisplayVersion")
    with open(os.path.join(first, "Plugins", "vis_tarvelo.dll"), "rb") as a, \
            open(built_dll(args), "rb") as b:
        check(a.read() == b.read(), "the installed DLL differs from the built one")

    code, out = wine.run(["C:\\Old Winamp\\Plugins\\vis_tarvelo_uninstall.exe", "/S"])
    wine.wait()
    equal(code, 0, "silent uninstall (%s)" % out[-300:])
    equal(listing(first), ["winamp.exe", "winamp.ini"],
          "Winamp's folder after uninstalling: the Plugins folder it made is gone")
    ini = read_ini(os.path.join(first, "winamp.ini"))
    equal(sorted(ini.items()), [(("Winamp", "volume"), "200")],
          "Winamp's settings after uninstalling: no visualiser named, as before")
    equal(wine.reg_values(UNINSTALL_KEY), None, "uninstall entry after uninstalling")

    # 2. Winamp's own key wins over its uninstall entry; Plugins exists with someone else's
    #    plug-in; another visualiser was chosen; the user's settings appear while installed.
    second = make_player(wine, "C:\\Apps\\Winamp",
                         "[Winamp]\nvisplugin_name=vis_other.dll\nvisplugin_num=2\n",
                         plugins={"vis_other.dll": "other"})
    wine.reg_add(player_key, "", "C:\\Apps\\Winamp")
    code, out = wine.run(["C:\\tarvelo-setup.exe", "/S"], timeout=180)
    wine.wait()
    equal(code, 0, "silent install, Winamp from its own key (%s)" % out[-300:])
    equal(listing(os.path.join(second, "Plugins")), sorted(INSTALLED + ["vis_other.dll"]),
          "Plugins folder of the folder in Winamp's own key")
    check(not os.path.exists(os.path.join(first, "Plugins")),
          "installed into the uninstall entry's folder although Winamp's own key names another")
    ini = read_ini(os.path.join(second, "winamp.ini"))
    equal((ini.get(("Winamp", "visplugin_name")), ini.get(("Winamp", "visplugin_num"))),
          ("vis_tarvelo.dll", "0"), "Winamp's settings after the second install")

    with open(os.path.join(second, "Plugins", "korvan.ini"), "w") as f:
        f.write("[Tarvelo Visualizer]\r\nAnimation_Id=7\r\n")
    code, out = wine.run(["C:\\Apps\\Winamp\\Plugins\\vis_tarvelo_uninstall.exe", "/S"])
    wine.wait()
    equal(code, 0, "silent uninstall (%s)" % out[-300:])
    equal(listing(os.path.join(second, "Plugins")), ["korvan.ini", "vis_other.dll"],
          "Plugins folder after uninstalling: the user's settings and the other plug-in stay")
    ini = read_ini(os.path.join(second, "winamp.ini"))
    equal((ini.get(("Winamp", "visplugin_name")), ini.get(("Winamp", "visplugin_num"))),
          ("vis_other.dll", "2"), "Winamp's settings after uninstalling: the old visualiser")
    equal(wine.reg_values(UNINSTALL_KEY), None, "uninstall entry after the second uninstall")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--work", required=True)
    parser.add_argument("--source", required=True)
    parser.add_argument("--win32")
    parser.add_argument("--sevenzip", default="7z")
    parser.add_argument("--makensis", default="makensis")
    parser.add_argument("--wine", default="wine64")
    parser.add_argument("--xvfb", default="Xvfb")
    parser.add_argument("case", choices=["unpack", "script", "wine"])
    args = parser.parse_args()
    os.makedirs(args.work, exist_ok=True)
    {"unpack": case_unpack, "script": case_script, "wine": case_wine}[args.case](args)
    if failures:
        print("%d check(s) failed" % len(failures))
        return 1
    print("%s: all checks passed" % args.case)
    return 0


if __name__ == "__main__":
    sys.exit(main())
