#!/usr/bin/env python3
"""Runs the Windows plug-in under Wine through vishost.exe and checks what it did.

  wine_tests.py --work DIR --win64 DIR --wine WINE64 --xvfb XVFB start|stop|case NAME
  wine_tests.py list

`start` launches a private Xvfb display and makes a fresh Wine prefix under DIR; each case
then runs vishost.exe with the win64 vis_tarvelo.dll in a folder of its own and checks the
JSON report, the settings file and the screenshots; `stop` ends Wine and the display.
Every Wine run has a time limit, and the host answers message boxes itself.
"""
import argparse
import glob
import json
import os
import shutil
import signal
import subprocess
import sys
import time

SECTION = "Tarvelo Visualizer"
KEYS = ["Screen_x", "Screen_y", "Window_Screen_width", "Window_Screen_height",
        "Full_Screen_width", "Full_Screen_height", "Frame_Rate", "Show_Res", "Show_Fps",
        "Show_Animation", "Show_Effect", "Show_Help", "Animation_Id", "Effect_Id"]
DEFAULTS = [50, 50, 640, 480, 640, 480, 0, 1, 1, 1, 1, 1, 0, 0]
WEB_ADDRESS = "https://tarvelo.example/"
YELLOW = (255, 255, 0)
VK = {"esc": 0x1B, "space": 0x20, "pgup": 0x21, "pgdn": 0x22, "up": 0x26, "down": 0x28,
      "enter": 0x0D, "F": 0x46, "H": 0x48, "M": 0x4D, "R": 0x52, "Z": 0x5A, "num0": 0x60,
      "F1": 0x70, "F5": 0x74, "F6": 0x75, "F7": 0x76, "F8": 0x77}

CASES = {}


def case(fn):
    CASES[fn.__name__] = fn
    return fn


class CheckFailed(Exception):
    pass


class Context:
    def __init__(self, args, name):
        self.args = args
        self.name = name
        self.failures = []
        with open(os.path.join(args.work, "session.json")) as f:
            self.session = json.load(f)
        self.dir = os.path.join(args.work, "cases", name)
        shutil.rmtree(self.dir, ignore_errors=True)
        os.makedirs(self.dir)
        self.vishost = os.path.join(args.win64, "apps", "vishost", "vishost.exe")
        self.dll = os.path.join(args.win64, "src", "plugin", "vis_tarvelo.dll")
        self.skin_dir = os.path.join(args.win64, "src", "plugin", "skin")
        shutil.copy(self.vishost, self.dir)
        shutil.copy(self.dll, self.dir)
        self.clear_user_settings()

    # --- checks ---
    def check(self, condition, message):
        if not condition:
            self.failures.append(message)
            print("FAIL:", message)
        return condition

    def equal(self, got, want, what):
        return self.check(got == want, "%s: got %r, want %r" % (what, got, want))

    # --- Wine ---
    def env(self, extra=None):
        env = dict(os.environ)
        env.update({
            "DISPLAY": self.session["display"],
            "WINEPREFIX": self.session["prefix"],
            "WINEDEBUG": "-all",
            # No crash debugger (it would wait for a human), no downloads of Mono or Gecko.
            "WINEDLLOVERRIDES": "winedbg.exe=d;mscoree=d;mshtml=d",
            "TARVELO_LAUNCH_LOG": self.winpath(os.path.join(self.dir, "launches.txt")),
        })
        env.update(extra or {})
        return env

    def wine(self, argv, timeout=150, extra_env=None, readonly_dir=None, cwd=None):
        command = [self.args.wine] + argv
        namespaced = readonly_dir and os.geteuid() == 0
        if namespaced:
            # Root writes anywhere, so make the folder read-only in a mount namespace of its own.
            # Wine's server opens the files, so it has to start inside that namespace too.
            self.wineserver("-k")
            command = ["unshare", "-m", "sh", "-c",
                       'mount --bind "$0" "$0" && mount -o remount,bind,ro "$0" && shift && '
                       'exec "$@"', readonly_dir, "--"] + command
        elif readonly_dir:
            os.chmod(readonly_dir, 0o555)
        # Output goes to a file: programs the plug-in starts may keep a pipe open.
        log_path = os.path.join(self.dir, "wine_output.txt")
        try:
            with open(log_path, "ab") as log:
                proc = subprocess.Popen(command, cwd=cwd or self.dir, env=self.env(extra_env),
                                        stdout=log, stderr=subprocess.STDOUT,
                                        start_new_session=True)
                try:
                    proc.wait(timeout=timeout)
                except subprocess.TimeoutExpired:
                    os.killpg(proc.pid, signal.SIGKILL)
                    proc.wait()
                    self.check(False, "wine run timed out: %s" % " ".join(argv))
            return proc.returncode
        finally:
            if namespaced:
                self.wineserver("-w")
            elif readonly_dir:
                os.chmod(readonly_dir, 0o755)

    def wineserver(self, flag):
        try:
            subprocess.run([wineserver_path(self.args), flag], env=self.env(), timeout=60,
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        except (OSError, subprocess.TimeoutExpired):
            self.check(False, "wineserver %s did not finish" % flag)

    def run(self, frames, script=(), shots=(), desktop=None, extra=(), label="run",
            extra_env=None, folder=None, readonly=False):
        folder = folder or self.dir
        script_path = os.path.join(self.dir, label + "_script.txt")
        with open(script_path, "w") as f:
            for line in script:
                f.write(line + "\n")
        report = os.path.join(self.dir, label + "_report.json")
        if os.path.exists(report):
            os.remove(report)
        argv = [self.winpath(os.path.join(folder, "vishost.exe")),
                "--dll", self.winpath(os.path.join(folder, "vis_tarvelo.dll")),
                "--frames", str(frames), "--script", self.winpath(script_path),
                "--report", self.winpath(report), "--timeout", "100"] + list(extra)
        for frame in shots:
            argv += ["--shot", "%d:%s" % (frame, self.winpath(self.shot_path(label, frame)))]
        if desktop:
            argv = ["explorer", "/desktop=tarvelo,%s" % desktop] + argv
        # The working folder stays outside `folder`: Wine opens paths under its current
        # folder through a handle taken before the folder was made read-only.
        self.wine(argv, extra_env=extra_env, readonly_dir=folder if readonly else None)
        if not self.check(os.path.exists(report), "%s: vishost wrote no report" % label):
            raise CheckFailed()
        with open(report) as f:
            data = json.load(f)
        for frame in shots:  # PNG copies for people looking at the results
            path = self.shot_path(label, frame)
            if os.path.exists(path):
                from PIL import Image
                Image.open(path).convert("RGB").save(path[:-4] + ".png")
        return data

    @staticmethod
    def winpath(path):
        return "Z:" + os.path.abspath(path).replace("/", "\\")

    def shot_path(self, label, frame):
        return os.path.join(self.dir, "%s_frame%d.bmp" % (label, frame))

    def user_settings_dirs(self):
        return glob.glob(os.path.join(self.session["prefix"], "drive_c", "users", "*",
                                      "AppData", "Roaming", "Tarvelo"))

    def clear_user_settings(self):
        for d in self.user_settings_dirs():
            shutil.rmtree(d, ignore_errors=True)

    # --- files ---
    def write_ini(self, text, folder=None):
        with open(os.path.join(folder or self.dir, "korvan.ini"), "w", newline="") as f:
            f.write(text.replace("\n", "\r\n"))

    def read_ini(self, path=None):
        path = path or os.path.join(self.dir, "korvan.ini")
        if not self.check(os.path.exists(path), "no settings file at %s" % path):
            raise CheckFailed()
        with open(path, "rb") as f:
            return f.read().decode("latin-1")

    def settings(self, text):
        values, section = {}, None
        for line in text.splitlines():
            s = line.strip()
            if s.startswith("["):
                section = s.strip("[]")
            elif section == SECTION and "=" in s and not s.startswith(";"):
                k, v = s.split("=", 1)
                values[k.strip()] = v.strip()
        return values

    def image(self, label, frame):
        from PIL import Image
        path = self.shot_path(label, frame)
        if not self.check(os.path.exists(path), "no screenshot %s" % path):
            raise CheckFailed()
        return Image.open(path).convert("RGB")


# --- helpers for reports and pictures ---

def rect(report, label):
    for r in report["rects"]:
        if r["label"] == label:
            return r
    return None


def count_colour(img, box, colour, tolerance=0):
    x0, y0, x1, y1 = box
    px = img.load()
    n = 0
    for y in range(y0, y1):
        for x in range(x0, x1):
            p = px[x, y]
            if all(abs(p[i] - colour[i]) <= tolerance for i in range(3)):
                n += 1
    return n


def count_not_black(img, box):
    x0, y0, x1, y1 = box
    px = img.load()
    return sum(1 for y in range(y0, y1) for x in range(x0, x1) if px[x, y] != (0, 0, 0))


def same_pixels(ctx, img, box, skin_id, at, what):
    """The screenshot's box equals the skin bitmap's area starting at `at`."""
    from PIL import Image
    skin = Image.open(os.path.join(ctx.skin_dir, "skin_%d.bmp" % skin_id)).convert("RGB")
    x0, y0, x1, y1 = box
    got = img.crop(box)
    want = skin.crop((at[0], at[1], at[0] + x1 - x0, at[1] + y1 - y0))
    ctx.check(list(got.getdata()) == list(want.getdata()),
              "%s: screen pixels differ from skin bitmap %d" % (what, skin_id))


def menu_item(items, text):
    for item in items:
        if item["text"] == text:
            return item
    return None


def checked_ids(items):
    return [i["id"] for i in items if i["checked"]]


def expect_window(ctx, r, what, x, y, w, h, region):
    if not ctx.check(r is not None and r["alive"], "%s: no window" % what):
        return
    ctx.equal((r["x"], r["y"], r["width"], r["height"]), (x, y, w, h), what + " rectangle")
    ctx.equal(r["hasRegion"], region, what + " has a rounded region")


# --- cases ---

@case
def records(ctx):
    """Header and module values as loaded; Config before Init starts the tool and the run
    still works."""
    shutil.copy(ctx.vishost, os.path.join(ctx.dir, "TVL ScreenSaver Maker.exe"))
    r = ctx.run(5, extra=["--config-before-init"])
    h, m = r.get("header", {}), r.get("module", {})
    ctx.equal(h.get("version"), 0x101, "header version")
    ctx.equal(h.get("description"), "Tarvelo Visualizer v1.0", "header description")
    ctx.equal(h.get("module0Same"), True, "getModule(0) gives the same record each time")
    ctx.equal(h.get("module1Null"), True, "getModule(1) is null")
    ctx.equal(m.get("description"), "Tarvelo Visualizer", "module description")
    for key, want in [("sRate", 0), ("nCh", 0), ("latencyMs", 0), ("delayMs", 0),
                      ("spectrumNch", 2), ("waveformNch", 2), ("userDataNull", True),
                      ("hwndParentNull", True), ("hasEntryPoints", True)]:
        ctx.equal(m.get(key), want, "module " + key)
    ctx.equal(r["initResult"], 0, "Init after Config")
    ctx.equal(r["exit"], "frames-done", "exit path")
    ctx.equal(r["renderNonZero"], 0, "Render results")
    log = open(os.path.join(ctx.dir, "launches.txt")).read() if os.path.exists(
        os.path.join(ctx.dir, "launches.txt")) else ""
    ctx.check("TVL ScreenSaver Maker.exe" in log,
              "Config did not start the screen-saver tool (launch log %r)" % log)


@case
def no_settings_file(ctx):
    """Defaults: the window at (50, 50), 690 x 530, the skin, rounded corners, buttons and the
    status lines; all fourteen keys written in order at Quit."""
    r = ctx.run(40, shots=[30])
    expect_window(ctx, rect(r, "afterInit"), "window after Init", 50, 50, 690, 530, True)
    ctx.equal(r["exit"], "frames-done", "exit path")
    want = "[%s]\r\n" % SECTION + "".join(
        "%s=%d\r\n" % (k, v) for k, v in zip(KEYS, DEFAULTS))
    ctx.equal(ctx.read_ini(), want, "settings file written at Quit")
    img = ctx.image("run", 30)
    ctx.equal(img.size, (690, 530), "screenshot size")
    # Skin pieces where they belong: a top edge tile, the grip corner, the right edge.
    same_pixels(ctx, img, (170, 0, 190, 25), 113, (0, 0), "top edge tile")
    same_pixels(ctx, img, (665, 505, 681, 521), 110, (5, 5), "resize grip")
    same_pixels(ctx, img, (665, 30, 690, 50), 114, (0, 0), "right edge tile")
    same_pixels(ctx, img, (0, 490, 25, 500), 115, (0, 0), "left edge cut piece")
    # Rounded corners: the region leaves out the outermost corner pixels.
    from PIL import Image
    corner = Image.open(os.path.join(ctx.skin_dir, "skin_104.bmp")).convert("RGB")
    for (x, y) in [(0, 0), (1, 1), (689, 0), (0, 529), (689, 529)]:
        ctx.check(img.getpixel((x, y)) != corner.getpixel((12, 0)),
                  "corner pixel (%d, %d) shows the frame: no rounded region" % (x, y))
    ctx.equal(img.getpixel((12, 0)), corner.getpixel((12, 0)), "frame pixel next to a corner")
    # Buttons: the logo, full-screen and close images in their places.
    same_pixels(ctx, img, (30, 5, 165, 20), 120, (0, 0), "logo button")
    same_pixels(ctx, img, (654, 8, 664, 19), 126, (0, 0), "full-screen button")
    same_pixels(ctx, img, (669, 8, 679, 19), 123, (0, 0), "close button")
    # Yellow status lines over the picture, in the top-left block.
    ctx.check(count_colour(img, (25, 25, 281, 281), YELLOW) > 400,
              "no yellow status text in the picture")
    ctx.check(count_colour(img, (35 + 90, 35, 35 + 150, 48), YELLOW) > 10,
              "no frame-rate line at (100, 10)")


@case
def hand_edited_settings(ctx):
    """A cap the menu does not offer, a width over the limit, a negative position, and lines
    of others' that must survive."""
    ctx.write_ini("; notes of my own\n[Other Plugin]\nKey=value\n\n[Tarvelo Visualizer]\n"
                  "Screen_x=-30\nScreen_y=-20\nWindow_Screen_width=2000\nFrame_Rate=20\n"
                  "Custom=keep me\n")
    r = ctx.run(90, script=["10 key %d" % VK["M"], "20 rclick 300 300", "30 rect mid"])
    after = rect(r, "afterInit")
    ctx.equal((after["x"], after["y"]), (-30, -20), "window position from the file")
    ctx.check(after["clientWidth"] - 50 <= 1024, "picture wider than 1024: %r" % after)
    text = ctx.read_ini()
    s = ctx.settings(text)
    ctx.equal(s.get("Window_Screen_width"), "1024", "width clamped at the first size message")
    ctx.equal((s.get("Screen_x"), s.get("Screen_y")), ("-30", "-20"), "negative position saved")
    ctx.equal(s.get("Frame_Rate"), "20", "M leaves a cap the menu does not offer")
    for kept in ["; notes of my own", "[Other Plugin]", "Key=value", "Custom=keep me"]:
        ctx.check(kept in text, "line %r of the file was lost" % kept)
    # Keys the file had keep their places; the others follow in file order.
    ctx.equal([k for k in (line.split("=")[0] for line in text.splitlines()) if k in KEYS],
              ["Screen_x", "Screen_y", "Window_Screen_width", "Frame_Rate"] +
              [k for k in KEYS if k not in ("Screen_x", "Screen_y", "Window_Screen_width",
                                            "Frame_Rate")], "keys in the file")
    d = r["delayMs"]
    ctx.check(max(d) > 0, "a cap of 20 fps never raised delayMs: %r" % d[:20])
    ctx.check(all(abs(b - a) <= 1 for a, b in zip(d, d[1:])), "delayMs moved by more than 1")
    ctx.equal(len(r["menus"]), 1, "popup menus seen")
    if r["menus"]:
        rates = menu_item(r["menus"][0], "Fra&meRate")["items"]
        ctx.equal(checked_ids(rates), [], "no frame-rate item checked for a cap of 20")


@case
def keys(ctx):
    """The key table; unused keys and every key-up but F1's reach the host; Escape ends the
    run and the settings are saved."""
    steps = [("down", None), ("up", None), ("up", None), ("pgup", None), ("pgdn", None),
             ("pgdn", None), ("F", None), ("F5", None), ("F6", None), ("R", None),
             ("H", None), ("F1", None), ("M", None), ("M", None), ("Z", None), ("num0", None)]
    script = ["%d key %d" % (5 + i, VK[k]) for i, (k, _) in enumerate(steps)]
    script += ["30 rclick 200 200", "40 key %d" % VK["esc"]]
    r = ctx.run(200, script=script)
    ctx.equal(r["exit"], "quit-message", "Escape ends the run")
    ctx.check(len(r["delayMs"]) <= 42, "frames after Escape: %d" % len(r["delayMs"]))
    s = ctx.settings(ctx.read_ini())
    want = {"Animation_Id": "109", "Effect_Id": "1", "Show_Fps": "0", "Show_Animation": "0",
            "Show_Effect": "0", "Show_Res": "0", "Show_Help": "1", "Frame_Rate": "33"}
    for k, v in want.items():
        ctx.equal(s.get(k), v, "saved " + k)
    fw = [(f["msg"], f["wParam"]) for f in r["forwarded"]]
    for vk in (VK["Z"], VK["num0"]):
        ctx.check(("WM_KEYDOWN", vk) in fw and ("WM_KEYUP", vk) in fw,
                  "key 0x%X not passed to the host: %r" % (vk, fw))
    handled = [VK[k] for k, _ in steps if k not in ("Z", "num0")]
    for vk in handled:
        ctx.check(("WM_KEYDOWN", vk) not in fw, "handled key 0x%X reached the host" % vk)
        if vk != VK["F1"]:
            ctx.check(("WM_KEYUP", vk) in fw, "key-up 0x%X not passed to the host" % vk)
    ctx.check(all(w != VK["F1"] for _, w in fw), "F1 reached the host: %r" % fw)
    if ctx.equal(len(r["menus"]), 1, "popup menus seen"):
        anims = menu_item(r["menus"][0], "A&nimations")["items"]
        ctx.equal(checked_ids(anims), [42109], "radio mark after the arrows")


@case
def commands_and_menu(ctx):
    """Menu commands, the menu's items and marks, and the close button."""
    script = ["5 command 40016", "6 command 40019", "7 command 40019", "8 command 40010",
              "9 command 42005", "10 command 43007", "11 command 40004", "12 command 40020",
              "13 command 40020", "15 rclick 300 300", "20 button 3 outside", "25 rect alive",
              "30 button 3 inside"]
    r = ctx.run(200, script=script)
    ctx.equal(r["exit"], "quit-message", "the close button ends the run")
    ctx.equal(rect(r, "alive")["alive"], True, "releasing outside the close button")
    s = ctx.settings(ctx.read_ini())
    want = {"Frame_Rate": "15", "Full_Screen_width": "800", "Full_Screen_height": "600",
            "Animation_Id": "5", "Effect_Id": "7", "Show_Res": "0", "Show_Help": "1"}
    for k, v in want.items():
        ctx.equal(s.get(k), v, "saved " + k)
    if not ctx.equal(len(r["menus"]), 1, "popup menus seen"):
        return
    menu = r["menus"][0]
    texts = [i["text"] for i in menu]
    ctx.equal(texts, ["Full Screen\tAlt+Enter", "Full Screen Resolution", "", "A&nimations",
                      "&Effects", "Fra&meRate", "", "Show Help\tF1", "Show Animation\tF5",
                      "Show Effect\tF6", "Show FrameRate\tF7", "Show Resolution\tF8", "",
                      "&About", "Visit Tarvelo\tSpaceBar", "", "Make ScreenSaver", "Exit\tEsc"],
              "popup menu items")
    ids = {i["text"]: i["id"] for i in menu if not i["items"]}
    for text, want_id in [("Full Screen\tAlt+Enter", 40001), ("Show Help\tF1", 40020),
                          ("Show Animation\tF5", 40021), ("Show Effect\tF6", 40022),
                          ("Show FrameRate\tF7", 40003), ("Show Resolution\tF8", 40004),
                          ("&About", 40006), ("Visit Tarvelo\tSpaceBar", 40007),
                          ("Make ScreenSaver", 40023), ("Exit\tEsc", 40005)]:
        ctx.equal(ids.get(text), want_id, "command of " + text)
    res = menu_item(menu, "Full Screen Resolution")["items"]
    ctx.equal([(i["text"], i["id"]) for i in res],
              [("320 x 240", 40002), ("512 x 384", 40012), ("640 x 480", 40009),
               ("800 x 600", 40010), ("1024 x 768", 40011)], "resolution items")
    ctx.equal(checked_ids(res), [40010], "resolution mark")
    rates = menu_item(menu, "Fra&meRate")["items"]
    ctx.equal([(i["text"], i["id"]) for i in rates],
              [("Max Speed", 40015), ("50 frame/sec", 40016), ("33.3  frame/sec", 40017),
               ("25 frame/sec", 40018), ("15 frame/sec", 40019)], "frame-rate items")
    ctx.equal(checked_ids(rates), [40019], "frame-rate mark")
    ctx.equal(checked_ids(menu), [40020, 40021, 40022, 40003], "switch marks")
    anims = menu_item(menu, "A&nimations")["items"]
    ctx.equal([i["id"] for i in anims], list(range(42000, 42110)), "animation commands")
    ctx.equal(anims[0]["text"], "Random", "first animation")
    ctx.equal(checked_ids(anims), [42005], "animation radio mark")
    ctx.check(anims[5]["radio"], "animation mark is not a radio mark")
    effects = menu_item(menu, "&Effects")["items"]
    ctx.equal([i["id"] for i in effects], list(range(43000, 43043)), "effect commands")
    ctx.equal(checked_ids(effects), [43007], "effect radio mark")


@case
def status_overlay(ctx):
    """With every switch off the lines show for 512 frames and then vanish; with a picture
    that is only carried over (no animation, picture kept), any text that had leaked into
    the frame would still be there at frame 512."""
    ctx.write_ini("[Tarvelo Visualizer]\nShow_Res=0\nShow_Fps=0\nShow_Animation=0\n"
                  "Show_Effect=0\nShow_Help=0\nAnimation_Id=500\nEffect_Id=500\n")
    r = ctx.run(514, shots=[511, 512], extra=["--silence"])
    ctx.equal(r["framesRendered"], 514, "frames")
    picture = (25, 25, 665, 505)
    last = ctx.image("run", 511)
    ctx.check(count_colour(last, picture, YELLOW) > 400, "frame 511 shows no status lines")
    after = ctx.image("run", 512)
    ctx.equal(count_not_black(after, picture), 0,
              "frame 512: status text fed into the next frame's source")


@case
def resize(ctx):
    """Sizes given from outside: the picture follows the client area, clamped to 1024 x 768,
    with the skin, buttons and region redone."""
    r = ctx.run(60, script=["5 resize 900 700", "8 rect mid", "12 resize 1200 900",
                            "15 rect big"], shots=[10, 17])
    expect_window(ctx, rect(r, "mid"), "after 900 x 700", 50, 50, 900, 700, True)
    expect_window(ctx, rect(r, "big"), "after 1200 x 900", 50, 50, 1200, 900, True)
    s = ctx.settings(ctx.read_ini())
    ctx.equal((s.get("Window_Screen_width"), s.get("Window_Screen_height")), ("1024", "768"),
              "saved windowed size, clamped")
    for frame, (w, h) in [(10, (900, 700)), (17, (1200, 900))]:
        img = ctx.image("run", frame)
        ctx.equal(img.size, (w, h), "screenshot size")
        same_pixels(ctx, img, (30, 5, 165, 20), 120, (0, 0), "logo button at %d" % w)
        same_pixels(ctx, img, (w - 36, 8, w - 26, 19), 126, (0, 0), "full-screen button at %d" % w)
        same_pixels(ctx, img, (w - 21, 8, w - 11, 19), 123, (0, 0), "close button at %d" % w)
        same_pixels(ctx, img, (w - 25, h - 25, w - 10, h - 10), 110, (5, 5), "grip at %d" % w)
        ctx.check(count_colour(img, (25, 25, 281, 281), YELLOW) > 400, "no status text")
    big = ctx.image("run", 17)
    # The picture stops at 1024 x 768; the black fill lies between it and the frame.
    ctx.check(count_colour(big, (35, 35, 200, 50), YELLOW) > 10, "resolution line")
    ctx.equal(count_not_black(big, (25 + 1024, 25, 1200 - 25, 900 - 25)), 0,
              "the area right of a 1024-wide picture")


def fullscreen_script():
    return ["5 syskey %d" % VK["enter"], "8 rclick 100 100", "10 rect fs",
            "14 key %d" % VK["esc"], "20 rect back", "22 dblclick 300 300", "26 rect fs2",
            "28 syskey %d" % VK["enter"], "32 rect back2", "35 key %d" % VK["esc"]]


@case
def fullscreen_virtual_desktop(ctx):
    """Inside a Wine virtual desktop the 640 x 480 x 32 mode is granted."""
    r = ctx.run(200, script=fullscreen_script(), shots=[12], desktop="1024x768")
    ctx.equal(r["messageBoxes"], [], "message boxes")
    for label in ("fs", "fs2"):
        fs = rect(r, label)
        expect_window(ctx, fs, label, 0, 0, 640, 480, False)
        ctx.equal((fs["screenWidth"], fs["screenHeight"], fs["screenBits"]), (640, 480, 32),
                  label + " display mode")
    for label in ("back", "back2"):
        b = rect(r, label)
        expect_window(ctx, b, label, 50, 50, 690, 530, True)
        ctx.equal((b["screenWidth"], b["screenHeight"]), (1024, 768), label + " desktop mode")
    ctx.equal(r["menus"], [], "the right button does nothing in full screen")
    ctx.equal(r["exit"], "quit-message", "Escape in the window ends the run")
    img = ctx.image("run", 12)
    ctx.check(count_colour(img, (0, 0, 256, 240), YELLOW) > 400,
              "no status text on the full-screen picture")
    ctx.equal(count_colour(img, (0, 0, 640, 8), YELLOW), 0, "text above y = 10")


@case
def fullscreen_refused(ctx):
    """Outside a virtual desktop the mode change is refused: the message box, then the
    picture in the frameless window at (0, 0) until full screen is left."""
    r = ctx.run(200, script=fullscreen_script())
    boxes = [(b["caption"], b["text"]) for b in r["messageBoxes"]]
    ctx.equal(boxes, [("Korvan", "SetDisplayMode FAILED")] * 2, "message boxes")
    for label in ("fs", "fs2"):
        expect_window(ctx, rect(r, label), label, 0, 0, 640, 480, False)
    for label in ("back", "back2"):
        expect_window(ctx, rect(r, label), label, 50, 50, 690, 530, True)
    ctx.equal(r["menus"], [], "the right button does nothing in the fallback state")
    ctx.equal(r["exit"], "quit-message", "Escape in the window ends the run")
    s = ctx.settings(ctx.read_ini())
    ctx.equal((s.get("Screen_x"), s.get("Screen_y")), ("50", "50"),
              "the fallback's (0, 0) is not saved as the window position")


def browser_paths(ctx):
    drive = os.path.join(ctx.session["prefix"], "drive_c")
    return [os.path.join(drive, "windows", "system32", "iexplore.exe"),
            os.path.join(drive, "Program Files", "Internet Explorer", "iexplore.exe")]


@case
def about_and_web_page(ctx):
    """The About box text; Space and the logo button open the web page in the browser
    program (a stand-in iexplore.exe here)."""
    # The stand-in takes the place of the prefix's own browser program.
    for p in browser_paths(ctx):
        os.makedirs(os.path.dirname(p), exist_ok=True)
        shutil.copy(ctx.vishost, p)
    r = ctx.run(40, script=["5 command 40006", "10 key %d" % VK["space"],
                            "15 button 0 inside"],
                extra_env={"WINEDLLOVERRIDES": "winedbg.exe=d;mscoree=d;mshtml=d;iexplore.exe=n"})
    boxes = r["messageBoxes"]
    if ctx.equal(len(boxes), 1, "message boxes"):
        ctx.equal(boxes[0]["caption"], "About Tarvelo Visualizer", "About caption")
        text = boxes[0]["text"].replace("\r\n", "\n")
        ctx.check(text.startswith("Tarvelo Visualizer\nFast and Beautiful Music Visualizer\n"
                                  "No 3D accelerator is required.\n"
                                  "Over 5000 Effects are combined."),
                  "About text: %r" % text)
    log = open(os.path.join(ctx.dir, "launches.txt")).read().splitlines() if os.path.exists(
        os.path.join(ctx.dir, "launches.txt")) else []
    browser = [l for l in log if l.lower().split("|")[0].endswith("iexplore.exe")]
    ctx.equal(len(browser), 2, "browser starts (log %r)" % log)
    ctx.check(all(WEB_ADDRESS in l for l in browser), "web address not passed: %r" % browser)


@case
def web_page_without_browser(ctx):
    """Where the browser program is missing the system's handler for web addresses opens
    the page (here a stand-in registered for https in this prefix)."""
    for p in browser_paths(ctx):
        if os.path.exists(p):
            os.remove(p)
    handler = os.path.join(ctx.dir, "handler.exe")
    shutil.copy(ctx.vishost, handler)
    for scheme in ("http", "https"):
        ctx.wine(["reg", "add", "HKCR\\%s\\shell\\open\\command" % scheme, "/ve", "/d",
                  '"%s" "%%1"' % ctx.winpath(handler), "/f"], timeout=60)
    ctx.wine(["reg", "delete", "HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\"
              "App Paths\\IEXPLORE.EXE", "/f"], timeout=60)
    ctx.run(20, script=["5 key %d" % VK["space"]])
    time.sleep(1)
    log = open(os.path.join(ctx.dir, "launches.txt")).read() if os.path.exists(
        os.path.join(ctx.dir, "launches.txt")) else ""
    ctx.check("handler.exe" in log and WEB_ADDRESS in log,
              "the web address did not reach the system's handler: %r" % log)


@case
def screen_saver_tool(ctx):
    """The tool's command line from the registry: an unquoted program path with spaces is
    quoted, so a program on a shorter path is not started instead."""
    tools = os.path.join(ctx.dir, "Tool Folder")
    os.makedirs(tools)
    shutil.copy(ctx.vishost, os.path.join(tools, "maker tool.exe"))
    shutil.copy(ctx.vishost, os.path.join(ctx.dir, "Tool.exe"))  # the decoy
    line = ctx.winpath(os.path.join(tools, "maker tool.exe"))
    ctx.wine(["reg", "add", "HKCU\\Software\\Tarvelo\\Tarvelo Visualizer Plug-in", "/v",
              "InstallString", "/d", line, "/f"], timeout=60)
    try:
        r = ctx.run(40, script=["5 command 40023"])
    finally:
        ctx.wine(["reg", "delete", "HKCU\\Software\\Tarvelo", "/f"], timeout=60)
    ctx.equal(r["exit"], "quit-message", "Make ScreenSaver ends the run")
    log = open(os.path.join(ctx.dir, "launches.txt")).read() if os.path.exists(
        os.path.join(ctx.dir, "launches.txt")) else ""
    ctx.check("maker tool.exe" in log, "the tool was not started: %r" % log)
    ctx.check("Tool.exe|" not in log, "the decoy on the shorter path was started: %r" % log)


@case
def config_from_host_thread(ctx):
    """Config on the host's thread closes the window through its own thread and starts the
    tool (the default command line, found beside the host)."""
    shutil.copy(ctx.vishost, os.path.join(ctx.dir, "TVL ScreenSaver Maker.exe"))
    r = ctx.run(200, script=["10 config"])
    ctx.equal(r["exit"], "quit-message", "the window closed and the run ended")
    ctx.check(len(r["delayMs"]) < 60, "the run went on after Config: %d frames" %
              len(r["delayMs"]))
    log = open(os.path.join(ctx.dir, "launches.txt")).read() if os.path.exists(
        os.path.join(ctx.dir, "launches.txt")) else ""
    ctx.check("TVL ScreenSaver Maker.exe" in log, "the tool was not started: %r" % log)
    ctx.check(os.path.exists(os.path.join(ctx.dir, "korvan.ini")), "settings not saved")


@case
def settings_in_read_only_folder(ctx):
    """The library's folder cannot be written: the settings go to the user's folder, and
    that copy is preferred on the next run."""
    folder = os.path.join(ctx.dir, "plugins")
    os.makedirs(folder)
    shutil.copy(ctx.vishost, folder)
    shutil.copy(ctx.dll, folder)
    ctx.run(20, script=["5 command 40016"], folder=folder, readonly=True, label="first")
    ctx.check(not os.path.exists(os.path.join(folder, "korvan.ini")),
              "a settings file appeared in the read-only folder")
    copies = [os.path.join(d, "korvan.ini") for d in ctx.user_settings_dirs()]
    if not ctx.equal(len(copies), 1, "user settings copies"):
        return
    ctx.equal(ctx.settings(ctx.read_ini(copies[0])).get("Frame_Rate"), "50", "first run saved")
    # M steps 50 to 33 only if the second run read the user's copy.
    ctx.run(20, script=["5 key %d" % VK["M"]], folder=folder, readonly=True, label="second")
    s = ctx.settings(ctx.read_ini(copies[0]))
    ctx.equal(s.get("Frame_Rate"), "33", "second run started from the user's copy")
    ctx.equal(sorted(s), sorted(KEYS), "all keys in the user's copy")
    ctx.clear_user_settings()


@case
def type_through_gdi(ctx):
    """Matrix and Text_Add over Black draw their type with GDI: green digits on black in a
    grid of cells, then one word a frame, added at half its colour."""
    ctx.write_ini("[Tarvelo Visualizer]\nAnimation_Id=37\nEffect_Id=20\n")
    shots = [60, 105, 110, 115, 120, 125]
    r = ctx.run(130, script=["70 command 42108"], shots=shots)
    us = r.get("renderUs", [])
    if len(us) > 71:  # for the note only: timings are measured in benchmarks, not checked
        print("Render: Matrix first frame %d us, Text_Add first frame %d us, median %d us"
              % (us[0], us[71], sorted(us)[len(us) // 2]))

    # The picture is at (25, 25); the status lines stay in its top-left 256 x 256 block.
    def lit_pixels(frame):
        px = ctx.image("run", frame).load()
        return [(x, y, px[x, y]) for y in range(25, 505) for x in range(25, 665)
                if px[x, y] != (0, 0, 0) and (x >= 25 + 256 or y >= 25 + 256)]

    digits = lit_pixels(60)
    ctx.check(len(digits) > 500, "Matrix: %d lit pixels outside the status block" % len(digits))
    ctx.equal([p for p in digits if p[2][0] or p[2][2]][:3], [], "Matrix pixels not pure green")
    ctx.check(len({(x - 25) // 16 for x, _, _ in digits}) >= 10, "Matrix: digits in few columns")
    # Each frame's word lands at a random place and size; five frames show some of them.
    words = [p for frame in shots[1:] for p in lit_pixels(frame)]
    ctx.check(len(words) > 100, "Text_Add: %d lit pixels in five frames" % len(words))
    ctx.equal([p for p in words if max(p[2]) > 0x7F][:3], [],
              "Text_Add pixels brighter than half of any colour")


# --- session ---

def start(args):
    os.makedirs(args.work, exist_ok=True)
    stop(args, quiet=True)
    prefix = os.path.join(args.work, "prefix")
    shutil.rmtree(prefix, ignore_errors=True)
    shutil.rmtree(os.path.join(args.work, "cases"), ignore_errors=True)
    read_fd, write_fd = os.pipe()
    xvfb = subprocess.Popen([args.xvfb, "-displayfd", str(write_fd), "-screen", "0",
                             "1280x1024x24", "-nolisten", "tcp"], pass_fds=[write_fd],
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                            start_new_session=True)
    os.close(write_fd)
    number = b""
    deadline = time.time() + 30
    while not number.endswith(b"\n") and time.time() < deadline:
        chunk = os.read(read_fd, 16)
        if not chunk:
            break
        number += chunk
    os.close(read_fd)
    if not number.strip():
        xvfb.kill()
        sys.exit("Xvfb did not start")
    session = {"display": ":" + number.decode().strip(), "xvfb": xvfb.pid, "prefix": prefix}
    with open(os.path.join(args.work, "session.json"), "w") as f:
        json.dump(session, f)
    env = dict(os.environ, DISPLAY=session["display"], WINEPREFIX=prefix, WINEDEBUG="-all",
               WINEDLLOVERRIDES="winedbg.exe=d;mscoree=d;mshtml=d")
    wineboot = os.path.join(os.path.dirname(args.wine), "wineboot")
    boot = [args.wine, "wineboot", "-i"]
    try:
        subprocess.run(boot, env=env, timeout=240, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL, check=True)
        subprocess.run([args.wine, "cmd", "/c", "exit"], env=env, timeout=60,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    except (subprocess.TimeoutExpired, subprocess.CalledProcessError) as e:
        sys.exit("the Wine prefix could not be made: %s" % e)
    del wineboot
    print("Xvfb on %s, prefix %s" % (session["display"], prefix))


def wineserver_path(args):
    beside = os.path.join(os.path.dirname(args.wine), "wineserver")
    return beside if os.path.exists(beside) else (shutil.which("wineserver") or "wineserver")


def stop(args, quiet=False):
    path = os.path.join(args.work, "session.json")
    if not os.path.exists(path):
        return
    with open(path) as f:
        session = json.load(f)
    env = dict(os.environ, DISPLAY=session["display"], WINEPREFIX=session["prefix"])
    try:
        subprocess.run([wineserver_path(args), "-k"], env=env, timeout=30, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL)
    except (OSError, subprocess.TimeoutExpired):
        pass
    try:
        os.kill(session["xvfb"], signal.SIGTERM)
    except ProcessLookupError:
        pass
    os.remove(path)
    if not quiet:
        print("Wine and Xvfb stopped")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--work")
    parser.add_argument("--win64")
    parser.add_argument("--wine", default="wine64")
    parser.add_argument("--xvfb", default="Xvfb")
    parser.add_argument("action", choices=["start", "stop", "case", "list"])
    parser.add_argument("name", nargs="?")
    args = parser.parse_args()
    if args.action == "list":
        print("\n".join(CASES))
        return 0
    if args.action == "start":
        start(args)
        return 0
    if args.action == "stop":
        stop(args)
        return 0
    if args.name not in CASES:
        sys.exit("no case %r" % args.name)
    ctx = Context(args, args.name)
    try:
        CASES[args.name](ctx)
    except CheckFailed:
        pass
    if ctx.failures:
        print("%d check(s) failed in %s (files in %s)" % (len(ctx.failures), args.name, ctx.dir))
        return 1
    print("%s: all checks passed" % args.name)
    return 0


if __name__ == "__main__":
    sys.exit(main())
