#!/usr/bin/env python3
"""Frame hashes of one build against another's: the same pixels from every build.

  compare_builds.py native  --work DIR --replay NATIVE_REPLAY --sound-tool SOUND_TOOL SUITE
  compare_builds.py compare --work DIR --replay OTHER_REPLAY [--wine WINE64] --label L SUITE
  compare_builds.py wineboot --work DIR --wine WINE64
  compare_builds.py golden  --work DIR --file GOLDEN [--update] SUITE

`native` writes the demo track's sound arrays (once) and the native build's hashes of a
suite; `golden` holds them to the digests kept in the source tree, one a pair, so any change
of pixels shows, named by pair (`--update` writes the digests anew after an intended change); `compare` runs another build's tarvelo_replay (a clang build, or the Windows x86-64
build under Wine) on the same sound and suite and fails on the first differing frames,
naming the pairs and frames.
"""
import argparse
import hashlib
import os
import subprocess
import sys

FPS = 50
SEED = 1
# Catalogue indices: Blur (effect 21) under every animation, Spectrum3DHeartSurface
# (animation 77) over every effect, Random (animation 0) over Random (effect 1).
BLUR, HEART = 21, 77
ANIMATIONS = [f"{a},{BLUR}" for a in range(110)]
EFFECTS = [f"{HEART},{e}" for e in range(43)]

SUITES = {
    "animations_641": ((641, 479), 300, ANIMATIONS),
    "animations_1024": ((1024, 768), 300, ANIMATIONS),
    "effects_641": ((641, 479), 300, EFFECTS),
    "effects_1024": ((1024, 768), 300, EFFECTS),
    "random_3000": ((641, 479), 3000, ["0,1"]),
}
SOUND_FRAMES = max(frames for _, frames, _ in SUITES.values())


def replay_args(suite):
    (w, h), frames, jobs = SUITES[suite]
    return ["sound.bin", str(w), str(h), str(FPS), str(SEED), str(frames)] + jobs


def ensure_sound(work, sound_tool):
    path = os.path.join(work, "sound.bin")
    if os.path.exists(path) and os.path.getsize(path) == SOUND_FRAMES * 2304:
        return
    tmp = path + f".tmp{os.getpid()}"
    subprocess.run([sound_tool, tmp, str(FPS), str(SOUND_FRAMES)], check=True)
    os.replace(tmp, path)


def run_replay(command, work, env=None):
    done = subprocess.run(command, cwd=work, env=env, stdout=subprocess.PIPE,
                          stderr=subprocess.PIPE, text=True)
    if done.returncode != 0:
        sys.stderr.write(done.stderr[-4000:])
        raise SystemExit(f"{command[0]} ended with {done.returncode}")
    return done.stdout.splitlines()


def pair_digests(lines):
    """A digest of each pair's frame hashes, in the order the pairs ran."""
    digests = {}
    for line in lines:
        a, e, _, h = line.split()
        digests.setdefault((a, e), hashlib.sha256()).update(h.encode() + b"\n")
    return {pair: d.hexdigest()[:16] for pair, d in digests.items()}


def golden(reference, suite, path, update):
    with open(reference) as f:
        got = pair_digests(f.read().splitlines())
    kept = {}
    others = []
    if os.path.exists(path):
        with open(path) as f:
            for line in f:
                fields = line.split()
                if len(fields) == 4 and fields[0] == suite:
                    kept[(fields[1], fields[2])] = fields[3]
                elif line.strip():
                    others.append(line.rstrip("\n"))
    if update:
        lines = others + [f"{suite} {a} {e} {d}" for (a, e), d in got.items()]
        with open(path, "w") as f:
            f.write("\n".join(sorted(lines, key=lambda l: l.split()[0])) + "\n")
        print(f"{suite}: {len(got)} pair digests written")
        return 0
    changed = [pair for pair in got if kept.get(pair) != got[pair]]
    missing = [pair for pair in kept if pair not in got]
    print(f"{suite}: {len(got) - len(changed)} of {len(got)} pairs draw their kept frames")
    for a, e in changed:
        print(f"  animation {a}, effect {e}: digest {got[(a, e)]}, kept {kept.get((a, e), 'none')}")
    for a, e in missing:
        print(f"  animation {a}, effect {e}: kept but not drawn")
    return 1 if changed or missing else 0


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("mode", choices=["native", "compare", "wineboot", "golden", "list"])
    parser.add_argument("suite", nargs="?")
    parser.add_argument("--work")
    parser.add_argument("--replay")
    parser.add_argument("--sound-tool")
    parser.add_argument("--wine")
    parser.add_argument("--label", default="other")
    parser.add_argument("--file")
    parser.add_argument("--update", action="store_true")
    args = parser.parse_args()
    if args.mode == "list":
        print("\n".join(SUITES))
        return 0
    if args.mode == "wineboot":
        # A fresh prefix, made once before the suites run side by side in it.
        os.makedirs(args.work, exist_ok=True)
        env = dict(os.environ, WINEPREFIX=os.path.join(args.work, "wineprefix"),
                   WINEDEBUG="-all", WINEDLLOVERRIDES="winedbg.exe=d;mscoree=d;mshtml=d")
        subprocess.run([args.wine, "wineboot", "-i"], env=env, check=True,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=240)
        subprocess.run([os.path.join(os.path.dirname(args.wine), "wineserver"), "-w"],
                       env=env, timeout=120)
        return 0
    if args.suite not in SUITES:
        raise SystemExit(f"unknown suite {args.suite}")
    os.makedirs(args.work, exist_ok=True)
    reference = os.path.join(args.work, f"native_{args.suite}.txt")

    if args.mode == "native":
        ensure_sound(args.work, args.sound_tool)
        lines = run_replay([args.replay] + replay_args(args.suite), args.work)
        with open(reference + ".tmp", "w") as f:
            f.write("\n".join(lines) + "\n")
        os.replace(reference + ".tmp", reference)
        print(f"{args.suite}: {len(lines)} native frame hashes")
        return 0

    if args.mode == "golden":
        return golden(reference, args.suite, args.file, args.update)

    with open(reference) as f:
        want = f.read().splitlines()
    env = None
    command = [args.replay] + replay_args(args.suite)
    if args.wine:
        prefix = os.path.join(args.work, "wineprefix")
        env = dict(os.environ, WINEPREFIX=prefix, WINEDEBUG="-all",
                   WINEDLLOVERRIDES="winedbg.exe=d;mscoree=d;mshtml=d")
        command = [args.wine] + command
    got = run_replay(command, args.work, env)
    if len(got) != len(want):
        raise SystemExit(f"{args.label} gave {len(got)} frame hashes, native {len(want)}")
    differ = [(w, g) for w, g in zip(want, got) if w != g]
    pairs = sorted({tuple(w.split()[:2]) for w, _ in differ})
    print(f"{args.suite}: {len(want) - len(differ)} of {len(want)} frames the same in the "
          f"native and {args.label} builds")
    if differ:
        for w, g in differ[:20]:
            a, e, frame, _ = w.split()
            print(f"  animation {a}, effect {e}, frame {frame}: native {w.split()[3]}, "
                  f"{args.label} {g.split()[3]}")
        print(f"  {len(differ)} frames differ in {len(pairs)} pairs: "
              + " ".join(f"{a},{e}" for a, e in pairs))
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
