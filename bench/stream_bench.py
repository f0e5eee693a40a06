#!/usr/bin/env python3
"""How long tarvelo takes to its first frame, and its peak memory, on long files.

Usage: bench/stream_bench.py TARVELO [MINUTES ...]   (default: 1 60)

Writes a stereo 44.1 kHz 16-bit WAV of each length (a tone, in a scratch folder), then runs
each verb the way a user would and measures, per run, the wall time to the first frame and
the peak resident memory:
  play     play FILE --quit-after 1, SDL's dummy drivers (first frame: the whole run)
  render   render FILE --frames 1 --raw -  (one frame to /dev/null)
  render5  render FILE --seconds 5 -o OUT.mp4  (a 5 s video: the whole run)
  gallery  gallery FILE -a 0 --seconds 0.1 --columns 9 -o OUT.png (43 pictures)
"""
import os
import resource
import struct
import subprocess
import sys
import tempfile
import time


def write_wav(path, minutes):
    rate, channels = 44100, 2
    frames = rate * 60 * minutes
    data_bytes = frames * channels * 2
    with open(path, "wb") as f:
        f.write(b"RIFF" + struct.pack("<I", 36 + data_bytes) + b"WAVE")
        f.write(b"fmt " + struct.pack("<IHHIIHH", 16, 1, channels, rate, rate * channels * 2,
                                      channels * 2, 16))
        f.write(b"data" + struct.pack("<I", data_bytes))
        # One second of a 440 Hz-ish square-ish wave, repeated.
        second = bytearray()
        for i in range(rate):
            v = 8000 if (i // 50) % 2 else -8000
            second += struct.pack("<hh", v, v)
        for _ in range(60 * minutes):
            f.write(second)


def run(argv, env):
    """Wall seconds and peak resident MiB of one child run."""
    start = time.monotonic()
    pid = os.fork()
    if pid == 0:
        devnull = os.open(os.devnull, os.O_WRONLY)
        os.dup2(devnull, 1)
        os.dup2(devnull, 2)
        os.execve(argv[0], argv, env)
    _, status, usage = os.wait4(pid, 0)
    seconds = time.monotonic() - start
    if os.waitstatus_to_exitcode(status) != 0:
        return seconds, usage.ru_maxrss / 1024.0, "failed"
    return seconds, usage.ru_maxrss / 1024.0, ""


def main():
    if len(sys.argv) < 2:
        print(__doc__)
        return 2
    tarvelo = os.path.abspath(sys.argv[1])
    lengths = [int(m) for m in sys.argv[2:]] or [1, 60]
    env = dict(os.environ, SDL_VIDEODRIVER="dummy", SDL_AUDIODRIVER="dummy")
    with tempfile.TemporaryDirectory(prefix="tarvelo-stream-bench-") as scratch:
        env["XDG_CONFIG_HOME"] = scratch
        print(f"{'file':>8} {'verb':>8} {'seconds':>8} {'peak MiB':>9}")
        for minutes in lengths:
            wav = os.path.join(scratch, f"{minutes}min.wav")
            write_wav(wav, minutes)
            runs = {
                "play": [tarvelo, "play", wav, "--quit-after", "1"],
                "render": [tarvelo, "render", wav, "--frames", "1", "--size", "200x150",
                           "--raw", "-"],
                "render5": [tarvelo, "render", wav, "--seconds", "5", "--size", "320x240", "-o",
                            os.path.join(scratch, "out.mp4")],
                "gallery": [tarvelo, "gallery", wav, "-a", "0", "--seconds", "0.1",
                            "--columns", "9", "-o", os.path.join(scratch, "sheet.png")],
            }
            for verb, argv in runs.items():
                seconds, mib, note = run(argv, env)
                print(f"{minutes:>5}min {verb:>8} {seconds:>8.2f} {mib:>9.1f} {note}", flush=True)
            os.remove(wav)
    return 0


if __name__ == "__main__":
    sys.exit(main())
