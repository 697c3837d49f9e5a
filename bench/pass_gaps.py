#!/usr/bin/env python3
"""Records a PulseAudio source and measures the silences between passes of a repeating medium.

Usage: pass_gaps.py <source> <ready-file> <pass-ms> <gaps-wanted> <timeout-seconds>
Writes <ready-file> once recording runs. Cuts the recording into 10 ms frames, each sound (a sample
louder than -40 dBFS) or silence, and waits for the first sound. From there on every silence between
two sounds is one gap; a stretch of sound much longer than one pass holds passes that followed each
other with no audible gap, counted as gaps of 0 ms. Stops after <gaps-wanted> gaps, or at the
timeout, and prints one line per run ("sound <ms>" or "silence <ms>", with the wall-clock time it
began) and then "gaps <ms> <ms> ...".
"""
import array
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


def hidden_gaps(frames):
    # A sound run of n passes held n - 1 restarts that left no silence.
    return max(round(frames * 10 / pass_ms) - 1, 0)


deadline = time.time() + timeout
try:
    while time.time() < deadline:
        frame = read_frame()
        if frame is None:
            break
        now = time.time()
        loud = max(abs(s) for s in array.array("h", frame)) > 328
        if not runs and not loud:
            continue
        if runs and runs[-1][0] == loud:
            runs[-1][1] += 1
        else:
            if runs and loud:  # a silence between two sounds has just ended
                gaps.extend([0] * hidden_gaps(runs[-2][1]))
                gaps.append(runs[-1][1] * 10)
            runs.append([loud, 1, now])
        if len(gaps) + (hidden_gaps(runs[-1][1]) if loud else 0) >= wanted:
            break
finally:
    rec.kill()
if runs and runs[-1][0]:
    gaps.extend([0] * hidden_gaps(runs[-1][1]))
for loud, frames, start in runs:
    print("%s %d %.3f" % ("sound" if loud else "silence", frames * 10, start))
print("gaps " + " ".join(str(g) for g in gaps[:wanted]))
