#!/usr/bin/env python3
"""How long the player's event loop keeps a desktop waiting: one long-lived process on the session
bus reads the player's PlaybackStatus every 20 ms (the next read once the last has answered) and
logs each read's round trip. The program answers property reads from its GUI thread, so a read's
delay is how long the window stood still; one process for all reads keeps spawn costs out of it.

  read_prober.py probe <log> [interval ms] [bus name]
      Reads the player on the bus name given (default: this program's). Appends "read <wall start s> <delay ms> ok|err" for each read, and "seeked <wall s>" for each
      Seeked signal (the player restarting its medium), until killed. A read the bus refuses at once
      (no player yet, or gone) is logged "err" with its short delay; one cut off by the player's
      exit is logged "err" with the time it waited.
  read_prober.py longest <log> <t0> <t1> [stalls oncpu]
      Prints the longest delay in ms of the reads that were waiting at any moment in [t0, t1]
      (wall seconds), then the number of those reads; "none 0" when no read was. Given the log of
      bench/stallwatch (the machine's own stalls, "stall <wall start s> <ms> <cpu>") and that of
      bench/oncpu for the player's GUI thread ("on <wall s> <cpu>", the processor it was on from
      then), prints third the longest delay once each read's overlap with stalls is taken off it,
      counting only the time a stall and the read shared while the GUI thread was on the stalled
      processor: a stall of that processor delays any program on it, which no program can answer
      through, while a stall of another leaves it free to answer. Fourth, the longest delay of the
      reads that had more than half taken off (0.0 when none had): a figure that rests on them
      rests on the witness more than on the program.
  read_prober.py seeks <log> <t0>
      Prints how many Seeked signals came after t0.
  read_prober.py answered <log> <t0> <t1>
      Prints how many reads began at t0 or later and were answered (ok) by t1 (wall seconds).
"""
import sys
import time

NAME = "org.mpris.MediaPlayer2.kestrune2"
PATH = "/org/mpris/MediaPlayer2"
PLAYER = "org.mpris.MediaPlayer2.Player"


def probe(log_path, interval_ms, name=NAME):
    from gi.repository import Gio, GLib

    bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
    log = open(log_path, "a", buffering=1)
    state = {"busy": False}

    def on_seeked(*_):
        log.write("seeked %.6f\n" % time.time())

    bus.signal_subscribe(None, PLAYER, "Seeked", PATH, None, Gio.DBusSignalFlags.NONE, on_seeked)

    def done(conn, result, started):
        wall, mono = started
        outcome = "ok"
        try:
            conn.call_finish(result)
        except GLib.Error:
            outcome = "err"
        log.write("read %.6f %.3f %s\n" % (wall, (time.monotonic() - mono) * 1000.0, outcome))
        state["busy"] = False

    def tick():
        if not state["busy"]:
            state["busy"] = True
            started = (time.time(), time.monotonic())
            bus.call(name, PATH, "org.freedesktop.DBus.Properties", "Get",
                     GLib.Variant("(ss)", (PLAYER, "PlaybackStatus")), GLib.VariantType("(v)"),
                     Gio.DBusCallFlags.NO_AUTO_START, 600000, None, done, started)
        return True

    GLib.timeout_add(interval_ms, tick)
    tick()
    GLib.MainLoop().run()


def reads(log_path):
    with open(log_path) as f:
        for line in f:
            p = line.split()
            if len(p) == 4 and p[0] == "read":
                yield float(p[1]), float(p[2]), p[3]


def stalls(path):
    with open(path) as f:
        for line in f:
            p = line.split()
            if len(p) == 4 and p[0] == "stall":
                yield float(p[1]), float(p[2]) / 1000.0, int(p[3])


def placements(path):
    """The GUI thread's processor as spans (from, to, cpu); before the first sample it is unknown."""
    with open(path) as f:
        ons = [(float(p[1]), int(p[2])) for p in (line.split() for line in f) if len(p) == 3 and p[0] == "on"]
    return [(t, ons[i + 1][0] if i + 1 < len(ons) else float("inf"), cpu) for i, (t, cpu) in enumerate(ons)]


def shared(a0, a1, b0, b1):
    return max(0.0, min(a1, b1) - max(a0, b0))


def longest(log_path, t0, t1, stalls_path=None, oncpu_path=None):
    hits = [(s, d) for s, d, _ in reads(log_path) if s <= t1 and s + d / 1000.0 >= t0]
    if not hits:
        print("none 0" + (" none none" if stalls_path else ""))
        return
    line = "%.1f %d" % (max(d for _, d in hits), len(hits))
    if stalls_path:
        known = list(stalls(stalls_path))
        spans = placements(oncpu_path) if oncpu_path else []

        def taken_off(s, d):
            end = s + d / 1000.0
            return 1000.0 * sum(shared(max(s, a), min(end, a + n), f, t)
                                for a, n, stalled in known if shared(s, end, a, a + n) > 0
                                for f, t, cpu in spans if cpu == stalled)

        less = [(d, d - taken_off(s, d)) for s, d in hits]
        line += " %.1f %.1f" % (max(r for _, r in less), max([d for d, r in less if r < d / 2] + [0.0]))
    print(line)


def answered(log_path, t0, t1):
    print(sum(1 for s, d, outcome in reads(log_path) if outcome == "ok" and s >= t0 and s + d / 1000.0 <= t1))


def seeks(log_path, t0):
    with open(log_path) as f:
        print(sum(1 for line in f if line.startswith("seeked ") and float(line.split()[1]) > t0))


if __name__ == "__main__":
    cmd = sys.argv[1] if len(sys.argv) > 1 else ""
    if cmd == "probe":
        probe(sys.argv[2], int(sys.argv[3]) if len(sys.argv) > 3 else 20, *sys.argv[4:5])
    elif cmd == "longest":
        longest(sys.argv[2], float(sys.argv[3]), float(sys.argv[4]), *sys.argv[5:7])
    elif cmd == "answered":
        answered(sys.argv[2], float(sys.argv[3]), float(sys.argv[4]))
    elif cmd == "seeks":
        seeks(sys.argv[2], float(sys.argv[3]))
    else:
        sys.exit(__doc__)
