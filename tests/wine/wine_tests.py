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
            # Only Wine's notes on what this machine lacks (a missing X extension or library
            # changes what reaches the screen); they go to the log shown when a case fails.
            "WINEDEBUG": "-all,err+winediag",
            # No crash debugger (it would wait for a human), no downloads of Mono or Gecko.
            "WINEDLLOVERRIDES": "winedbg.exe=d;mscoree=d;mshtml=d",
            "TARVELO_LAUNCH_LOG": self.winpath(os.path.join(self.dir, "launches.txt")),
        })
        env.update(extra or {})
        return env

    def wine(self, argv, timeout=150, extra_env=None, readonly_dir=None, cwd=None):
        command = [self.args.wine] + argv
        method = readonly_method() if readonly_dir else None
        # Root writes anywhere. Wine's server opens the files, so whatever stops root has to
        # hold for a server started afresh for this run.
        restart_server = method in ("namespace", "capabilities")
        if restart_server:
            self.wineserver("-k")
        if method == "namespace":
            # The folder read-only in a mount namespace of its own.
            command = ["unshare", "-m", "sh", "-c",
                       'mount --bind "$0" "$0" && mount -o remount,bind,ro "$0" && shift && '
                       'exec "$@"', readonly_dir, "--"] + command
        elif method == "capabilities":
            # Where no mount namespace can be made (a chroot, whose root is no mount point):
            # root without the right to override file permissions meets the folder's mode.
            os.chmod(readonly_dir, 0o555)
            command = ["setpriv", "--inh-caps=-all",
                       "--bounding-set=-dac_override,-dac_read_search,-fowner", "--"] + command
        elif method == "chmod":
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
            if restart_server:
                self.wineserver("-w")
                self.wineserver("-k")  # the next run's server starts with every right again
            if method in ("capabilities", "chmod"):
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


_READONLY_METHOD = []


def readonly_method():
    """How this machine makes a folder read-only for a Wine run: a private read-only bind
    mount (root in a mount namespace), root without the override capabilities where no
    namespace can be made (in a chroot unshare fails with "cannot change root filesystem
    propagation"), or plain permissions for any other user."""
    if not _READONLY_METHOD:
        method = "chmod"
        if os.geteuid() == 0:
            method = "capabilities"
            forced = os.environ.get("TARVELO_WINE_READONLY")
            if forced in ("namespace", "capabilities"):
                method = forced
            else:
                try:
                    probe = subprocess.run(["unshare", "-m", "true"], timeout=30,
                                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
                    if probe.returncode == 0:
                        method = "namespace"
                except (OSError, subprocess.TimeoutExpired):
                    pass
        _READONLY_METHOD.append(method)
    return _READONLY_METHOD[0]


def wait_for(condition, cap=30.0, step=0.1):
    """Polls until `condition()` holds, for at most `cap` seconds; returns whether it did."""
    deadline = time.time() + cap
    while True:
        if condition():
            return True
        if time.time() > deadline:
            return False
        time.sleep(step)


def launch_log(ctx):
    path = os.path.join(ctx.dir, "launches.txt")
    return open(path).read() if os.path.exists(path) else ""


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
    wait_for(lambda: "TVL ScreenSaver Maker.exe" in launch_log(ctx))
    log = launch_log(ctx)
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
    # The title's first letter is a T: a full bar on top, then only the middle column.
    ink = img.getpixel((44 + 2, 9 + 3))
    rows = ["".join("#" if img.getpixel((44 + x, 9 + y)) == ink else "." for x in range(5))
            for y in range(7)]
    ctx.equal(rows, ["#####"] + ["..#.."] * 6, "the title's T")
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
    that is only carried over (an animation that draws nothing in silence, an effect that
    only fades), any text that had leaked into the frame would still be there at frame
    512."""
    # Dot draws nothing in silence, and FadeOut carries the picture over only slightly
    # darker: any text that leaked into a frame would still show in the next.
    ctx.write_ini("[Tarvelo Visualizer]\nShow_Res=0\nShow_Fps=0\nShow_Animation=0\n"
                  "Show_Effect=0\nShow_Help=0\nAnimation_Id=53\nEffect_Id=25\n")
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
    """Sizes given from outside: the picture follows the client area, with the skin,
    buttons and region redone; a larger size is held to the largest window, 1074 x 818,
    whose picture is the largest, 1024 x 768."""
    r = ctx.run(60, script=["5 resize 900 700", "8 rect mid", "12 resize 1200 900",
                            "15 rect big"], shots=[10, 17])
    expect_window(ctx, rect(r, "mid"), "after 900 x 700", 50, 50, 900, 700, True)
    expect_window(ctx, rect(r, "big"), "after 1200 x 900", 50, 50, 1074, 818, True)
    s = ctx.settings(ctx.read_ini())
    ctx.equal((s.get("Window_Screen_width"), s.get("Window_Screen_height")), ("1024", "768"),
              "saved windowed size")
    for frame, label, (w, h) in [(10, "mid", (900, 700)), (17, "big", (1074, 818))]:
        img = ctx.image("run", frame)
        ctx.equal(img.size, (w, h), "screenshot size")
        skin_on_screen(ctx, img, rect(r, label), "at %d" % w)
        ctx.check(count_colour(img, (25, 25, 281, 281), YELLOW) > 400, "no status text")
    big = ctx.image("run", 17)
    ctx.check(count_colour(big, (35, 35, 200, 50), YELLOW) > 10, "resolution line")


def skin_on_screen(ctx, img, r, what):
    """The logo plate, the buttons and the resize grip in the screenshot `img` of the window
    whose rectangle is `r`, each where it lies on the screen (an earlier test may have left
    the display smaller than the window)."""
    w, h = img.size
    pieces = [((30, 5, 165, 20), 120, (0, 0), "logo plate"),
              ((w - 36, 8, w - 26, 19), 126, (0, 0), "full-screen button"),
              ((w - 21, 8, w - 11, 19), 123, (0, 0), "close button"),
              ((w - 25, h - 25, w - 10, h - 10), 110, (5, 5), "resize grip")]
    for box, skin_id, at, name in pieces:
        if r is None or (r["x"] + box[2] <= r["screenWidth"] and
                         r["y"] + box[3] <= r["screenHeight"]):
            same_pixels(ctx, img, box, skin_id, at, "%s %s" % (name, what))


def fullscreen_script(mode=None):
    """Into full screen and out twice. With `mode` (a display mode that will be granted) the
    rectangles and shots wait until the display change has finished: on a busy machine the
    virtual desktop takes its new size well after the call that asked for it."""
    def settle(frame, screen, window):
        lines = []
        if mode:
            lines.append("%d waitscreen %d %d" % ((frame,) + screen))
        lines.append("%d waitwindow %d %d %d %d" % ((frame,) + window))
        return lines
    full = (0, 0) + (mode or (640, 480))
    desktop = (1024, 768)
    return (["5 syskey %d" % VK["enter"], "8 rclick 100 100"] +
            settle(9, mode or (0, 0), full) + ["10 rect fs", "14 key %d" % VK["esc"]] +
            settle(19, desktop, (50, 50, 690, 530)) +
            ["20 rect back", "22 dblclick 300 300"] + settle(25, mode or (0, 0), full) +
            ["26 rect fs2", "28 syskey %d" % VK["enter"]] +
            settle(31, desktop, (50, 50, 690, 530)) +
            ["32 rect back2", "35 key %d" % VK["esc"]])


@case
def fullscreen_virtual_desktop(ctx):
    """Inside a Wine virtual desktop the 640 x 480 x 32 mode is granted."""
    r = ctx.run(200, script=fullscreen_script((640, 480)), shots=[12], desktop="1024x768")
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
    picture alone in the frameless window at (0, 0), with no skin and no buttons, until
    full screen is left."""
    r = ctx.run(200, script=fullscreen_script(), shots=[12])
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
    img = ctx.image("run", 12)
    ctx.equal(img.size, (640, 480), "fallback screenshot size")
    # The picture starts at (0, 0): its frame-rate line at (100, 10), nothing yellow above.
    ctx.check(count_colour(img, (90, 10, 160, 23), YELLOW) > 10,
              "no frame-rate line at (100, 10): the picture is not at (0, 0)")
    ctx.equal(count_colour(img, (0, 0, 640, 8), YELLOW), 0, "text above y = 10")
    # No skin left along the top and left, no logo button.
    for skin_id, box, at in [(104, (0, 0, 170, 25), (0, 0)), (113, (170, 0, 190, 25), (0, 0)),
                             (115, (0, 30, 25, 50), (0, 0)), (120, (30, 5, 165, 20), (0, 0))]:
        from PIL import Image
        skin = Image.open(os.path.join(ctx.skin_dir, "skin_%d.bmp" % skin_id)).convert("RGB")
        want = list(skin.crop((at[0], at[1], at[0] + box[2] - box[0],
                               at[1] + box[3] - box[1])).getdata())
        got = list(img.crop(box).getdata())
        alike = sum(1 for a, b in zip(got, want) if a == b and a != (0, 0, 0))
        ctx.check(alike < len(want) // 20,
                  "skin bitmap %d still shows at %r (%d of %d pixels)" %
                  (skin_id, box, alike, len(want)))


def windowed_rect_ok(ctx, r, what):
    """A windowed visualizer window: alive, skinned (rounded region), inside the held sizes."""
    if not ctx.check(r is not None and r["alive"], "%s: no window" % what):
        return
    ctx.check(250 <= r["width"] <= 1074 and 200 <= r["height"] <= 818,
              "%s: window size %dx%d outside 250x200 to 1074x818" % (what, r["width"],
                                                                    r["height"]))
    ctx.equal(r["hasRegion"], True, what + " has a rounded region")


@case
def fullscreen_round_trip_then_resize(ctx):
    """Resize, full screen, back, resize again (the order that once left the thread blocked
    in a button's move inside the size message), with the mode refused and granted: the
    run renders every frame and the window ends at the last size with its skin."""
    for label, desktop in (("refused", None), ("granted", "1024x768")):
        script = ["5 resize 250 300", "6 rect first", "8 syskey %d" % VK["enter"],
                  "9 waitwindow 0 0 %s" % ("640 480" if desktop else "200 250"), "12 syskey %d" % VK["enter"],
                  "13 waitwindow 50 50 250 300", "16 resize 290 432", "18 rect after",
                  "24 resize 700 500", "26 rect later"]
        r = ctx.run(40, script=script, desktop=desktop, label=label)
        ctx.equal((r["exit"], r["framesRendered"]), ("frames-done", 40), label + ": the run")
        expect_window(ctx, rect(r, "first"), label + " first resize", 50, 50, 250, 300, True)
        expect_window(ctx, rect(r, "after"), label + " resize after full screen", 50, 50,
                      290, 432, True)
        expect_window(ctx, rect(r, "later"), label + " another resize", 50, 50, 700, 500, True)
        s = ctx.settings(ctx.read_ini())
        ctx.equal((s.get("Window_Screen_width"), s.get("Window_Screen_height")), ("650", "450"),
                  label + ": windowed size saved")


def fuzz_script(seed, frames):
    """Resizes (some far outside the held sizes), moves and full-screen toggles by key and
    double click, at random frames from a fixed seed."""
    import random
    rng = random.Random(seed)
    lines = []
    for frame in range(3, frames - 3):
        roll = rng.random()
        if roll < 0.35:
            lines.append("%d resize %d %d" % (frame, rng.randint(-50, 1400), rng.randint(-50, 1100)))
        elif roll < 0.45:
            lines.append("%d move %d %d" % (frame, rng.randint(0, 400), rng.randint(0, 300)))
        elif roll < 0.55:
            lines.append("%d syskey %d" % (frame, VK["enter"]))
        elif roll < 0.60:
            lines.append("%d dblclick 300 300" % frame)
    lines.append("%d rect end" % (frames - 2))
    return lines


@case
def fullscreen_and_resize_fuzz(ctx):
    """A long mixed run of resizes, moves and full-screen toggles, with the mode refused and
    granted: it runs to its end, and the window it leaves is a sound one."""
    for label, desktop, seed, frames in (("refused", None, 27, 250),
                                         ("granted", "1024x768", 72, 200)):
        script = fuzz_script(seed, frames)
        r = ctx.run(frames, script=script, desktop=desktop, label=label,
                    extra=["--ignore-delay"])
        ctx.equal((r["exit"], r["framesRendered"]), ("frames-done", frames), label + ": the run")
        end = rect(r, "end")
        if ctx.check(end is not None and end["alive"], label + ": no window at the end"):
            if end["hasRegion"]:
                windowed_rect_ok(ctx, end, label + " at the end")
        s = ctx.settings(ctx.read_ini())
        w, h = int(s.get("Window_Screen_width")), int(s.get("Window_Screen_height"))
        ctx.check(200 <= w <= 1024 and 150 <= h <= 768, "%s: saved size %dx%d" % (label, w, h))


def skin_buttons_shown(ctx, img, what):
    """The logo plate, the full-screen and the close button show their normal images."""
    w = img.size[0]
    same_pixels(ctx, img, (30, 5, 165, 20), 120, (0, 0), what + ": logo plate")
    same_pixels(ctx, img, (w - 36, 8, w - 26, 19), 126, (0, 0), what + ": full-screen button")
    same_pixels(ctx, img, (w - 21, 8, w - 11, 19), 123, (0, 0), what + ": close button")


@case
def skin_after_full_screen(ctx):
    """Back from full screen (the mode refused, and granted in a virtual desktop), by key and
    by the full-screen button: the whole skin is there again, the title plate and the
    buttons' normal images included."""
    for label, desktop, full in (("refused", None, (0, 0, 640, 480)),
                                 ("granted", "1024x768", (0, 0, 640, 480))):
        script = ["5 syskey %d" % VK["enter"], "6 waitwindow %d %d %d %d" % full,
                  "10 syskey %d" % VK["enter"], "11 waitwindow 50 50 690 530",
                  "20 button 2 inside", "21 waitwindow %d %d %d %d" % full,
                  "25 syskey %d" % VK["enter"], "26 waitwindow 50 50 690 530"]
        r = ctx.run(40, script=script, desktop=desktop, label=label, shots=[3, 15, 30])
        ctx.equal((r["exit"], r["framesRendered"]), ("frames-done", 40), label + ": the run")
        for frame, what in ((3, "before"), (15, "after the key"), (30, "after the button")):
            img = ctx.image(label, frame)
            if ctx.equal(img.size, (690, 530), "%s %s: screenshot size" % (label, what)):
                skin_buttons_shown(ctx, img, "%s %s" % (label, what))
                same_pixels(ctx, img, (170, 0, 190, 25), 113, (0, 0),
                            "%s %s: top edge tile" % (label, what))


@case
def largest_window_held(ctx):
    """Sizes forced on the window from outside are held to 1074 x 818 as they are to
    250 x 200: no window without a picture, no black rows under the picture."""
    r = ctx.run(40, script=["5 resize 5000 5000", "6 rect huge", "10 resize 1075 819",
                            "11 rect just", "15 resize 952 893", "16 rect tall",
                            "20 resize 1074 818", "21 rect largest", "25 resize 700 500",
                            "26 rect back"], shots=[8, 18])
    ctx.equal((r["exit"], r["framesRendered"]), ("frames-done", 40), "the run")
    for label, size in (("huge", (1074, 818)), ("just", (1074, 818)), ("tall", (952, 818)),
                        ("largest", (1074, 818)), ("back", (700, 500))):
        expect_window(ctx, rect(r, label), label, 50, 50, size[0], size[1], True)
    for frame, label, (w, h) in ((8, "huge", (1074, 818)), (18, "tall", (952, 818))):
        img = ctx.image("run", frame)
        if ctx.equal(img.size, (w, h), "screenshot size at frame %d" % frame):
            skin_on_screen(ctx, img, rect(r, label), "at %d x %d" % (w, h))
            ctx.check(count_colour(img, (25, 25, 281, 281), YELLOW) > 400,
                      "no status text at %d x %d" % (w, h))


@case
def quit_without_init(ctx):
    """A Quit with no Init before it writes nothing: the user's file beside the library
    stays as it was, and no file appears where there was none."""
    ctx.write_ini("; mine\n[Tarvelo Visualizer]\nFrame_Rate=15\nEffect_Id=9\n")
    ini = os.path.join(ctx.dir, "korvan.ini")
    before = open(ini, "rb").read()
    stamp = os.stat(ini).st_mtime_ns
    time.sleep(0.05)
    r = ctx.run(0, extra=["--quit-without-init", "--runs", "0"], label="with_file")
    ctx.equal(r["exit"], "none", "no run")
    ctx.equal((open(ini, "rb").read(), os.stat(ini).st_mtime_ns), (before, stamp),
              "the settings file after Quit without Init")
    os.remove(ini)
    ctx.run(0, extra=["--quit-without-init", "--runs", "0"], label="without_file")
    ctx.check(not os.path.exists(ini), "Quit without Init wrote a settings file")
    ctx.equal(ctx.user_settings_dirs(), [], "Quit without Init made the user's settings folder")
    # A Quit before the first Init leaves the later run whole.
    ctx.write_ini("[Tarvelo Visualizer]\nFrame_Rate=15\n")
    r = ctx.run(20, script=["5 key %d" % VK["M"]], extra=["--quit-without-init"], label="then")
    ctx.equal((r["initResult"], r["exit"], r["framesRendered"]), (0, "frames-done", 20),
              "the run after it")
    ctx.equal(ctx.settings(ctx.read_ini()).get("Frame_Rate"), "0", "the run's change saved")


@case
def init_twice_without_quit(ctx):
    """A second Init while the run goes on shows no message box and takes no second window;
    Quit leaves no window of the library behind, so freeing it is safe; a later run works."""
    r = ctx.run(30, extra=["--init-twice", "--runs", "2"], shots=[20], label="twice")
    ctx.equal(r["messageBoxes"], [], "message boxes")
    ctx.equal(r["initResult"], 0, "first Init")
    ctx.check(r["secondInit"] in (0, 1), "second Init result %r" % r["secondInit"])
    ctx.equal((r["exit"], r["runFrames"]), ("frames-done", [30, 30]), "the runs")
    ctx.equal(r["windowsAfterQuit"], [0, 0], "the library's windows left after each Quit")
    ctx.check("library freed" in r["log"], "the host did not get past freeing the library")
    img = ctx.image("twice", 20)
    ctx.check(count_colour(img, (25, 25, 281, 281), YELLOW) > 400,
              "the window shown is not the one the frames go to")
    ctx.check(os.path.exists(os.path.join(ctx.dir, "korvan.ini")), "settings not saved")


@case
def tiny_and_huge_sizes(ctx):
    """Sizes that once crashed the host: a picture 1 pixel wide or of negative size from the
    file or forced on the window from outside, a height whose + 50 overflows, and a
    full-screen mode larger than the frame buffers. The window holds its smallest size,
    the values are clamped (and saved clamped), and full screen asks for 1024 x 768."""
    ctx.write_ini("[Tarvelo Visualizer]\nWindow_Screen_width=1\nWindow_Screen_height=-40\n")
    r = ctx.run(30, script=["5 resize 100 80", "6 rect small", "10 resize 1 1", "11 rect tiny",
                            "14 resize -20 -20", "15 rect negative"], shots=[20], label="small")
    ctx.equal((r["exit"], r["framesRendered"]), ("frames-done", 30), "small sizes: the run")
    for label in ("afterInit", "small", "tiny", "negative"):
        w = rect(r, label)
        if ctx.check(w is not None and w["alive"], "no window at %s" % label):
            ctx.equal((w["width"], w["height"]), (250, 200), "window size at " + label)
    s = ctx.settings(ctx.read_ini())
    ctx.equal((s.get("Window_Screen_width"), s.get("Window_Screen_height")), ("200", "150"),
              "smallest picture saved")
    img = ctx.image("small", 20)
    ctx.equal(img.size, (250, 200), "screenshot of the smallest window")
    ctx.check(count_colour(img, (25, 25, 225, 175), YELLOW) > 100,
              "no status text in the smallest picture")

    ctx.write_ini("[Tarvelo Visualizer]\nWindow_Screen_width=-640\n"
                  "Window_Screen_height=2147483640\n")
    r = ctx.run(10, label="overflow")
    ctx.equal((r["exit"], r["framesRendered"]), ("frames-done", 10), "huge height: the run")
    w = rect(r, "afterInit")
    ctx.equal((w["width"], w["height"]), (250, 818), "window for a negative width and a huge "
              "height")
    s = ctx.settings(ctx.read_ini())
    ctx.equal((s.get("Window_Screen_width"), s.get("Window_Screen_height")), ("200", "768"),
              "clamped sizes saved")

    ctx.write_ini("[Tarvelo Visualizer]\nFull_Screen_width=1280\nFull_Screen_height=1024\n")
    r = ctx.run(40, script=["5 syskey %d" % VK["enter"], "9 waitscreen 1024 768",
                            "9 waitwindow 0 0 1024 768", "10 rect fs", "14 key %d" % VK["esc"],
                            "19 waitwindow 50 50 690 530", "20 rect back",
                            "24 key %d" % VK["esc"]],
                shots=[12], desktop="1024x768", label="full")
    ctx.equal(r["messageBoxes"], [], "message boxes")
    ctx.equal(r["exit"], "quit-message", "full screen 1280 x 1024: the run")
    fs = rect(r, "fs")
    expect_window(ctx, fs, "full screen", 0, 0, 1024, 768, False)
    ctx.equal((fs["screenWidth"], fs["screenHeight"]), (1024, 768), "display mode")
    expect_window(ctx, rect(r, "back"), "back in the window", 50, 50, 690, 530, True)
    s = ctx.settings(ctx.read_ini())
    ctx.equal((s.get("Full_Screen_width"), s.get("Full_Screen_height")), ("1024", "768"),
              "full-screen size saved clamped")
    img = ctx.image("full", 12)
    ctx.check(count_colour(img, (0, 0, 256, 240), YELLOW) > 400,
              "no status text on the 1024 x 768 picture")


@case
def hostile_values(ctx):
    """Values that once made the plug-in unusable: a window far off every screen, a height
    whose + 50 overflows, indices outside the catalogues (the keys must land inside), a
    negative frame rate."""
    ctx.write_ini("[Tarvelo Visualizer]\nScreen_x=2147483600\nScreen_y=-2147483600\n"
                  "Window_Screen_height=2147483640\nAnimation_Id=2147483647\nEffect_Id=-7\n"
                  "Frame_Rate=-5\n")
    r = ctx.run(40, script=["5 rect placed", "6 key %d" % VK["down"], "7 key %d" % VK["pgup"]],
                shots=[20])
    ctx.equal((r["exit"], r["framesRendered"]), ("frames-done", 40), "the run")
    w = rect(r, "placed")
    ctx.equal((w["width"], w["height"]), (690, 818), "window size")
    # On the screen as far as it fits: wholly, or from the screen's corner where it is
    # larger than the screen (the test's screen may be 768 rows high).
    for at, size, screen in [("x", "width", "screenWidth"), ("y", "height", "screenHeight")]:
        ctx.check(w[at] >= 0 and (w[at] + w[size] <= w[screen] or w[at] == 0),
                  "window not on the screen along %s: %r" % (at, w))
    s = ctx.settings(ctx.read_ini())
    ctx.equal((s.get("Screen_x"), s.get("Screen_y")), (str(w["x"]), str(w["y"])),
              "the position on screen saved")
    ctx.equal(s.get("Window_Screen_height"), "768", "height saved")
    ctx.equal(s.get("Animation_Id"), "1", "Down from the default entry")
    ctx.equal(s.get("Effect_Id"), "42", "Page Up from the default entry")
    ctx.equal(s.get("Frame_Rate"), "0", "a negative cap is no cap")
    ctx.equal(max(r["delayMs"]), 0, "delayMs with no cap")
    img = ctx.image("run", 20)
    ctx.check(count_colour(img, (25, 25, 281, 281), YELLOW) > 400, "no status text")


def utf16le(text):
    return b"\xff\xfe" + text.encode("utf-16-le")


@case
def settings_files_as_editors_save_them(ctx):
    """A byte-order mark, Notepad's "Unicode" (UTF-16) and CR line endings: the values are
    read, and the file is written back in its own encoding and line endings with one
    section."""
    body = "; mine\r\n[Other]\r\nKey=7\r\n[Tarvelo Visualizer]\r\nEffect_Id=3\r\n"
    forms = [("bom", b"\xef\xbb\xbf" + body.encode(), b"\xef\xbb\xbf", "\r\n", "utf-8-sig"),
             ("utf16", utf16le(body), b"\xff\xfe", "\r\n", "utf-16"),
             ("cr", body.replace("\r\n", "\r").encode(), b"; mine\r[", "\r", "latin-1")]
    for label, data, prefix, newline, codec in forms:
        with open(os.path.join(ctx.dir, "korvan.ini"), "wb") as f:
            f.write(data)
        r = ctx.run(20, script=["5 key %d" % VK["pgdn"]], label=label)
        ctx.equal(r["exit"], "frames-done", label + ": the run")
        with open(os.path.join(ctx.dir, "korvan.ini"), "rb") as f:
            raw = f.read()
        ctx.check(raw.startswith(prefix), "%s: the file lost its form: %r" % (label, raw[:12]))
        text = raw.decode(codec, errors="replace")
        ctx.check("Effect_Id=4" + newline in text, "%s: the value was ignored: %r" %
                  (label, text))
        ctx.check("Key=7" + newline in text, "%s: another section was lost" % label)
        ctx.equal(text.count("[Tarvelo Visualizer]"), 1, label + ": sections")
        ctx.equal(text.count(newline), 4 + 14, label + ": lines ending as the file's did")
        if newline == "\r":
            ctx.check("\n" not in text, "cr: LF endings appeared")


@case
def settings_never_lost(ctx):
    """A file of 17 MB and a file held open by another program cannot be read: neither is
    overwritten, the settings go to the user's copy; once the file beside the library can
    be written again, whichever copy was written last wins."""
    ini = os.path.join(ctx.dir, "korvan.ini")
    with open(ini, "wb") as f:
        f.write(b"[Tarvelo Visualizer]\r\nFrame_Rate=15\r\n" + b";" * (17 << 20))
    big = os.stat(ini)
    ctx.run(20, script=["5 key %d" % VK["M"]], label="big")
    now = os.stat(ini)
    ctx.equal((now.st_size, now.st_mtime_ns), (big.st_size, big.st_mtime_ns),
              "the 17 MB file was rewritten")
    # Neither run knew the user's values: only what they changed is kept, apart from the
    # settings, and no user's copy appears that would win over the user's file.
    ctx.equal(user_copies(ctx), [], "user's copies after the big file's run")
    ctx.equal(kept_changes(ctx), {"Frame_Rate": "50"}, "the big file's run's change")

    # Held open without sharing: the file cannot be read.
    ctx.write_ini("; mine\n[Tarvelo Visualizer]\nFrame_Rate=15\n")
    held = open(ini, "rb").read()
    ctx.run(20, script=["5 key %d" % VK["M"]], label="held",
            extra=["--hold", ctx.winpath(ini)])
    ctx.equal(open(ini, "rb").read(), held, "the held file was overwritten")
    ctx.equal(user_copies(ctx), [], "user's copies after the held file's run")
    ctx.equal(kept_changes(ctx), {"Frame_Rate": "33"},
              "the held file's run started from the kept change and kept its own")

    # Free again: the kept change goes over the file's values, the save beside the library.
    ctx.run(20, script=["5 key %d" % VK["M"]], label="free")
    text = ctx.read_ini()
    ctx.equal(ctx.settings(text).get("Frame_Rate"), "25", "saved beside the library")
    ctx.check("; mine" in text, "the file's own lines were lost")
    ctx.equal(kept_changes(ctx), None, "the changes file after they were merged")
    # Now the file beside the library is the newer one.
    ctx.run(20, script=["5 key %d" % VK["M"]], label="again")
    ctx.equal(ctx.settings(ctx.read_ini()).get("Frame_Rate"), "15",
              "the newer file beside the library was ignored")
    ctx.clear_user_settings()


def user_copies(ctx):
    return [p for d in ctx.user_settings_dirs() for p in [os.path.join(d, "korvan.ini")]
            if os.path.exists(p)]


def kept_changes(ctx):
    """The keys of the changes file in the user's folder, or None without one."""
    for d in ctx.user_settings_dirs():
        path = os.path.join(d, "korvan-changes.ini")
        if os.path.exists(path):
            return ctx.settings(ctx.read_ini(path))
    return None


USER_FILE = ("; mine\n[Tarvelo Visualizer]\nWindow_Screen_width=400\n"
             "Window_Screen_height=300\nFrame_Rate=15\nShow_Help=0\nAnimation_Id=12\n"
             "Effect_Id=9\n")
USER_VALUES = {"Window_Screen_width": "400", "Window_Screen_height": "300",
               "Frame_Rate": "15", "Show_Help": "0", "Animation_Id": "12", "Effect_Id": "9"}


@case
def settings_held_at_start(ctx):
    """The user's file held open by another program while the run starts: a short hold is
    waited out; a long one leaves the run on defaults, but only what the user changed in
    it reaches the file (at once when it is free by Quit, else at the next start), and the
    defaults never replace the user's values."""
    ini = os.path.join(ctx.dir, "korvan.ini")
    # Held for a moment: the run reads the file once it is free.
    ctx.write_ini(USER_FILE)
    r = ctx.run(10, extra=["--hold", ctx.winpath(ini), "--hold-ms", "300"], label="moment")
    expect_window(ctx, rect(r, "afterInit"), "window after a short hold", 50, 50, 450, 350,
                  True)
    s = ctx.settings(ctx.read_ini())
    ctx.equal({k: s.get(k) for k in USER_VALUES}, USER_VALUES, "values after a short hold")

    # Held through the whole run, F5 pressed: the file stays, the change is kept apart.
    ctx.write_ini(USER_FILE)
    held = open(ini, "rb").read()
    r = ctx.run(20, script=["5 key %d" % VK["F5"]], label="held",
                extra=["--hold", ctx.winpath(ini)])
    ctx.equal(r["messageBoxes"], [], "message boxes")
    ctx.equal(open(ini, "rb").read(), held, "the held file was written")
    ctx.equal(user_copies(ctx), [], "user's copies after the held run")
    ctx.equal(kept_changes(ctx), {"Show_Animation": "0"}, "changes kept by the held run")
    # The next start reads the user's file, with the change over it.
    r = ctx.run(10, label="next")
    expect_window(ctx, rect(r, "afterInit"), "window at the next start", 50, 50, 450, 350,
                  True)
    text = ctx.read_ini()
    s = ctx.settings(text)
    want = dict(USER_VALUES, Show_Animation="0")
    ctx.equal({k: s.get(k) for k in want}, want, "values after the next start")
    ctx.check("; mine" in text, "the file's own lines were lost")
    ctx.equal(kept_changes(ctx), None, "the changes file after the merge")
    ctx.equal(user_copies(ctx), [], "user's copies after the merge")

    # Held at the start and let go during the run: the change goes straight into the file.
    ctx.write_ini(USER_FILE)
    ctx.run(20, script=["5 key %d" % VK["F6"], "8 unhold"], label="released",
            extra=["--hold", ctx.winpath(ini)])
    s = ctx.settings(ctx.read_ini())
    want = dict(USER_VALUES, Show_Effect="0")
    ctx.equal({k: s.get(k) for k in want}, want, "values when the file was free by Quit")
    ctx.equal(kept_changes(ctx), None, "the changes file when the file was free by Quit")
    ctx.clear_user_settings()


@case
def host_calling_sequences(ctx):
    """A host that never waits the delay asked for, then calls Init again on the same
    thread: the delay never exceeds one frame at the cap, and the second run renders all
    its frames."""
    ctx.write_ini("[Tarvelo Visualizer]\nFrame_Rate=50\nEffect_Id=20\nAnimation_Id=53\n"
                  "Window_Screen_width=200\nWindow_Screen_height=150\n")
    r = ctx.run(150, extra=["--runs", "2", "--ignore-delay"])
    ctx.equal(r["runFrames"], [150, 150], "frames of each run")
    ctx.equal(r["exit"], "frames-done", "exit path of the last run")
    d = r["delayMs"]
    ctx.check(max(d) <= 20, "delayMs past one frame at 50 fps: %d" % max(d))
    ctx.check(max(d) > 0, "delayMs never grew although the host never waited")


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
    def browser_lines():
        return [l for l in launch_log(ctx).splitlines()
                if l.lower().split("|")[0].endswith("iexplore.exe")]
    wait_for(lambda: len(browser_lines()) >= 2)
    log = launch_log(ctx).splitlines()
    browser = browser_lines()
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
    # The handler is a process of its own and may write its line after the host has ended.
    wait_for(lambda: "handler.exe" in launch_log(ctx) and WEB_ADDRESS in launch_log(ctx))
    log = launch_log(ctx)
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
    wait_for(lambda: "maker tool.exe" in launch_log(ctx))
    log = launch_log(ctx)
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
    wait_for(lambda: "TVL ScreenSaver Maker.exe" in launch_log(ctx))
    log = launch_log(ctx)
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
    # The folder can be written again: the user's copy, the newer, is read once and the
    # settings go beside the library; from then on that file is the newer and is read.
    ctx.run(20, script=["5 key %d" % VK["M"]], folder=folder, label="third")
    beside = os.path.join(folder, "korvan.ini")
    ctx.equal(ctx.settings(ctx.read_ini(beside)).get("Frame_Rate"), "25",
              "third run started from the user's copy and saved beside the library")
    ctx.run(20, script=["5 key %d" % VK["M"]], folder=folder, label="fourth")
    ctx.equal(ctx.settings(ctx.read_ini(beside)).get("Frame_Rate"), "15",
              "fourth run ignored the file beside the library")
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


def show_logs(ctx, lines=40):
    """What the host and Wine said during a failed case: vishost's own log from each report
    and the end of Wine's output."""
    for report in sorted(glob.glob(os.path.join(ctx.dir, "*_report.json"))):
        try:
            with open(report) as f:
                log = json.load(f).get("log", [])
        except (OSError, ValueError) as e:
            log = ["(unreadable: %s)" % e]
        print("--- vishost log, %s:" % os.path.basename(report))
        for line in log[-lines:]:
            print("  " + line)
    path = os.path.join(ctx.dir, "wine_output.txt")
    if os.path.exists(path):
        with open(path, "rb") as f:
            tail = f.read().decode("utf-8", "replace").splitlines()[-lines:]
        print("--- end of Wine's output (%s):" % path)
        for line in tail:
            print("  " + line)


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
        show_logs(ctx)
        print("%d check(s) failed in %s (files in %s)" % (len(ctx.failures), args.name, ctx.dir))
        return 1
    print("%s: all checks passed" % args.name)
    return 0


if __name__ == "__main__":
    sys.exit(main())
