#!/usr/bin/env python3
"""Records a PulseAudio source and measures the silences between passes of a repeating medium.

Usage: pass_gaps.py <source> <ready-file> <pass-ms> <gaps-wanted> <timeout-seconds>
Writes <ready-file> once recording runs. Cuts the recording into 10 ms frames, each sound or silence
by its RMS: sound when it holds more than half the energy of a full frame of the tone (the loudest
frame heard so far), so a frame is what fills most of it, and waits for the first sound. From there
on every silence between two sounds is one gap. A stretch of sound as long as n passes held n - 1
restarts with no audible gap, each a gap of 0 ms; one that is not a whole number of passes to the
frame held a pass cut short (or one too many), counted as a gap as long as what is missing (or
over). Stops after <gaps-wanted> gaps, or at the timeout, and prints one line per run ("sound <ms>"
or "silence <ms>", with the wall-clock time it began) and then "gaps <ms> <ms> ...".
"""
import array
import math
import subprocess
import sys
import time

source, ready = sys.argv[1], sys.argv[2]
pass_ms, wanted, timeout = float(sys.argv[3]), int(sys.argv[4]), float(sys.argv[5])
FRAME_BYTES = 882  # 10 ms of mono s16le at 44.1 kHz
rec = subprocess.Popen(
    ["pacat", "--record", "-d", source, "--format=s16le", "--rate=44100", "--channels=1",
     "--raw"], stdout=subprocess.PIPE, bufsize=0)
open(ready, "w").close()

runs = []  # [is_sound, frames, wall-clock start]
gaps = []


def read_frame():
    data = b""
    while len(data) < FRAME_BYTES:
        chunk = rec.stdout.read(FRAME_BYTES - len(data))
        if not chunk:
            return None
        data += chunk
    return data


def whole_passes(frames):
    return round(frames * 10 / pass_ms)


def closed_run_gaps(frames):
    # The restarts a run of sound held, and the miss when it was not a whole number of passes.
    n = whole_passes(frames)
    off = abs(frames * 10 - n * pass_ms)
    return [0] * max(n - 1, 0) + ([round(off)] if off > 10 or n == 0 else [])


def open_run_gaps(frames):
    # A run still sounding: the restarts it has surely held so far.
    return max(int(frames * 10 // pass_ms) - 1, 0)


loudest = 0.0
deadline = time.time() + timeout
try:
    while time.time() < deadline:
        frame = read_frame()
        if frame is None:
            break
        now = time.time()
        samples = array.array("h", frame)
        rms = math.sqrt(sum(s * s for s in samples) / len(samples))
        loudest = max(loudest, rms)
        loud = rms > 328 and rms * rms > loudest * loudest / 2
        if not runs and not loud:
            continue
        if runs and runs[-1][0] == loud:
            runs[-1][1] += 1
        else:
            if runs and loud:  # a silence between two sounds has just ended
                gaps.extend(closed_run_gaps(runs[-2][1]))
                gaps.append(runs[-1][1] * 10)
            runs.append([loud, 1, now])
        if len(gaps) + (open_run_gaps(runs[-1][1]) if loud else 0) >= wanted:
            break
finally:
    rec.kill()
if runs and runs[-1][0]:
    gaps.extend([0] * open_run_gaps(runs[-1][1]))
for loud, frames, start in runs:
    print("%s %d %.3f" % ("sound" if loud else "silence", frames * 10, start))
print("gaps " + " ".join(str(g) for g in gaps[:wanted]))
