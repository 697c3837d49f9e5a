#!/usr/bin/env python3
"""Records a PulseAudio source and prints the wall-clock time of the first non-silent sample.

Usage: first_sample.py <source> <ready-file> <timeout-seconds>
Writes <ready-file> once recording runs, then prints time.time() of the first chunk holding a sample
louder than -40 dBFS, or "none" after the timeout.
"""
import array
import subprocess
import sys
import time

source, ready, timeout = sys.argv[1], sys.argv[2], float(sys.argv[3])
rec = subprocess.Popen(
    ["pacat", "--record", "-d", source, "--format=s16le", "--rate=44100", "--channels=2",
     "--latency-msec=5", "--raw"], stdout=subprocess.PIPE, bufsize=0)
open(ready, "w").close()
deadline = time.time() + timeout
found = "none"
try:
    while time.time() < deadline:
        chunk = rec.stdout.read(1764)  # 10 ms
        if not chunk:
            break
        now = time.time()
        samples = array.array("h", chunk[: len(chunk) // 2 * 2])
        if samples and max(abs(s) for s in samples) > 328:
            found = "%.6f" % now
            break
finally:
    rec.kill()
print(found)
