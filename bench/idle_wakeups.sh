#!/usr/bin/env bash
# The idle program (nothing playing, timer off): wake-ups, as context switches of both kinds per
# second over all its threads (a thread that sleeps and wakes makes voluntary ones; one that never
# sleeps is taken off the processor and makes involuntary ones instead), and the processor time it
# uses, in milliseconds per second; beside the same figures for a Qt program that only shows an
# empty window.
# Those two are read from the threads alive at each end of the count, so a thread that starts and
# ends in between is not in them; two more figures see it. The processor time of the whole process
# (utime + stime of /proc/<pid>/stat, which keeps the time of threads that have ended; in steps of
# 10 ms, 0.5 ms/s over the default 20 s), and the tasks it starts: the kernel's fork tracepoint
# (sched:sched_process_fork, hit for a new thread and a new process alike), counted by perf in the
# process and in every task it starts however briefly that lives (perf stat -p follows them, and
# keeps an ended task's count). The tracepoint is found by name in tracefs, which perf gets in a
# mount namespace of its own where none is mounted (so this needs root; without it no count).
# Then the engine paused in the last 0.3 s of a repeating file (the next pass may already wait at the
# sinks' door then), driven by bench/playfile.cpp as the window drives it, into a private null sink.
# Targets: ks2 < 1 wake-up per second and < 1 ms of processor time per second, for its live threads
# and for the whole process, and no task started; the paused engine's own threads no wake-up at all,
# and < 2 per second with the sound server client's thread (a poll of any kind would show: the engine
# once polled every 5 ms there); exit 1 on a miss, or when it died before the count ended.
# Usage: bench/idle_wakeups.sh [path/to/ks2] [seconds]
#   the paused row builds its driver against the ks2core library of the build tree ks2 lies in
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
bin=${1:-$here/../build/ks2}
secs=${2:-20}
work=$(mktemp -d)
build=$(cd "$(dirname "$bin")" && pwd)
trap 'kill $pids 2>/dev/null || true; "$here/../scripts/desktop-session" stop "$work/desk"
  "$here/../scripts/sound-server" stop "$work/sound"; rm -rf "$work"' EXIT
pids=""
source "$here/verdicts.sh"

g++ -O2 -fPIC -std=c++20 -o "$work/minimal" "$here/minimal_window.cpp" $(pkg-config --cflags --libs Qt6Widgets)
cp "$bin" "$work/ks2"
"$here/../scripts/desktop-session" start "$work/desk" >/dev/null
source "$work/desk/env"
export DISPLAY XDG_RUNTIME_DIR="$work/run" HOME="$work/home"
mkdir -p "$XDG_RUNTIME_DIR" "$HOME" && chmod 700 "$XDG_RUNTIME_DIR"
# A session bus as on a desktop, so the media-player interface is published and counted too.
read -r DBUS_SESSION_BUS_ADDRESS bus_pid < <(dbus-daemon --session --fork --nopidfile --print-address=1 \
  --print-pid=1 2>/dev/null | paste -s -d' ')
export DBUS_SESSION_BUS_ADDRESS

# "<context switches> <processor time in ns>" summed over the threads of a process, less those whose
# name is the second argument, if any; "none" once it has ended (gone, or a zombie not reaped yet).
counts() {
  if ! kill -0 "$1" 2>/dev/null || grep -q '^State:.*zombie' "/proc/$1/status" 2>/dev/null; then
    echo none
    return
  fi
  local switches=0 ns=0 t
  for t in /proc/"$1"/task/*; do
    [ -n "${2:-}" ] && [ "$(cat "$t/comm" 2>/dev/null)" = "$2" ] && continue
    switches=$((switches + $(awk '/^(voluntary|nonvoluntary)_ctxt_switches/{s+=$2} END{print s+0}' "$t/status" 2>/dev/null || echo 0)))
    # schedstat's first field: the time the thread has run, in nanoseconds (the tick-based figures of
    # stat count in 10-ms steps).
    ns=$((ns + $(awk '{print $1}' "$t/schedstat" 2>/dev/null || echo 0)))
  done
  echo "$switches $ns"
}
# "<processor time in ns>" of the whole process, threads that have ended included (utime + stime of
# stat, fields 14 and 15, in clock ticks; the fields are counted after the name, which may hold
# spaces); "none" once it has ended.
process_time() {
  local stat
  if ! stat=$(cat "/proc/$1/stat" 2>/dev/null) || grep -q '^State:.*zombie' "/proc/$1/status" 2>/dev/null; then
    echo none
    return
  fi
  awk -v hz="$(getconf CLK_TCK)" '{print ($12 + $13) * 1e9 / hz}' <<<"${stat##*) }"
}
# start_count <pid> <file>: counts the tasks (threads and processes) that the process and its tasks
# start over the next $secs seconds, into <file> once done, "none" if perf could not count. A
# "<not counted>" means the process never ran in that time, so it started none.
start_count() {
  (
    # shellcheck disable=SC2016
    unshare --mount --propagation private sh -c 'mountpoint -q /sys/kernel/tracing ||
      mount -t tracefs nodev /sys/kernel/tracing || exit 1
      exec perf stat -x, -e sched:sched_process_fork -p "$1" -- sleep "$2"' sh "$1" "$secs" >/dev/null 2>"$2.perf"
    awk -F, '$3 == "sched:sched_process_fork" { n = ($1 == "<not counted>" ? 0 : $1) }
      END { print (n ~ /^[0-9]+$/ ? n : "none") }' "$2.perf" >"$2"
  ) &
  counting="$counting $!"
}
# per_second <before> <after> <field: 1 switches, 2 ns> <divisor>, over the span last counted
per_second() {
  if [ "$1" = none ] || [ "$2" = none ]; then
    echo none
  else
    awk -v a="$1" -v b="$2" -v f="$3" -v d="$4" -v s="$span" \
      'BEGIN{split(a, x, " "); split(b, y, " "); printf "%.2f", (y[f] - x[f]) / d / s}'
  fi
}
now() { date +%s.%N; }
since() { awk -v a="$1" -v b="$(now)" 'BEGIN{printf "%.2f", b - a}'; }

(cd "$work" && exec "$work/ks2") & k=$!
"$work/minimal" & m=$!
pids="$k $m $bus_pid"
sleep 3  # let both settle after mapping
counting=""
t0=$(now)
k0=$(counts $k) m0=$(counts $m) kp0=$(process_time $k) mp0=$(process_time $m)
start_count $k "$work/k.started"
start_count $m "$work/m.started"
sleep "$secs"
# shellcheck disable=SC2086
wait $counting
k1=$(counts $k) m1=$(counts $m) kp1=$(process_time $k) mp1=$(process_time $m)
span=$(since "$t0")
echo "idle over $span s (context switches per second and processor time in ms per second of the live" \
  "threads; processor time of the whole process; tasks started):"
echo "  minimal Qt window: $(per_second "$m0" "$m1" 1 1)/s, $(per_second "$m0" "$m1" 2 1e6) ms/s;" \
  "$(per_second "$mp0" "$mp1" 1 1e6) ms/s; $(cat "$work/m.started")"
echo "  ks2:               $(per_second "$k0" "$k1" 1 1)/s, $(per_second "$k0" "$k1" 2 1e6) ms/s;" \
  "$(per_second "$kp0" "$kp1" 1 1e6) ms/s; $(cat "$work/k.started")"
[ "$(cat "$work/k.started")" != none ] || sed 's/^/  perf: /' "$work/k.started.perf" >&2
verdict "ks2 idle wake-ups" "$(per_second "$k0" "$k1" 1 1)" "<" 1 /s
verdict "ks2 idle processor time" "$(per_second "$k0" "$k1" 2 1e6)" "<" 1 ms/s
verdict "ks2 idle processor time, whole process" "$(per_second "$kp0" "$kp1" 1 1e6)" "<" 1 ms/s
verdict "ks2 idle tasks started" "$(cat "$work/k.started")" "<=" 0

# The engine paused near the end of a repeating file.
libs=$(sed 's/.*libks2core\.a//' "$build/CMakeFiles/ks2.dir/link.txt")
# shellcheck disable=SC2046,SC2086
g++ -O2 -fPIC -std=c++20 -I"$here/../src" $(pkg-config --cflags Qt6Widgets) -o "$work/playfile" \
  "$here/playfile.cpp" "$build/libks2core.a" $libs
cp "$build/ks2engine.so" "$work/"  # the engine module, found beside the program
bash "$here/../tests/fixtures/make-media.sh" "$work/media" 2 tone.wav
"$here/../scripts/sound-server" start "$work/sound" >/dev/null
paused=none
(
  # shellcheck disable=SC1091
  source "$work/sound/env"
  export PULSE_SERVER QT_QPA_PLATFORM=offscreen
  exec "$work/playfile" --pause-before-end 300 "$work/media/tone.wav" >"$work/paused.out"
) & p=$!
pids="$pids $p"
for _ in $(seq 100); do grep -q paused "$work/paused.out" 2>/dev/null && break; sleep 0.1; done
if grep -q paused "$work/paused.out" 2>/dev/null; then
  sleep 1
  # The sound server's client library keeps its own thread ("threaded-ml"), which asks the server
  # for the stream's timing about once a second even while it is corked: shown apart, the
  # engine's own threads held to none.
  t0=$(now)
  p0=$(counts $p) o0=$(counts $p threaded-ml)
  sleep "$secs"
  p1=$(counts $p) o1=$(counts $p threaded-ml)
  span=$(since "$t0")
  paused=$(per_second "$p0" "$p1" 1 1)
  own=$(per_second "$o0" "$o1" 1 1)
  echo "  engine paused in the last 0.3 s of a repeating file: $paused/s, $(per_second "$p0" "$p1" 2 1e6) ms/s" \
    "($own/s less the sound server client's thread)"
fi
verdict "paused near a pass's end: own threads" "${own:-none}" "<=" 0 /s
verdict "paused near a pass's end: all threads" "$paused" "<" 2 /s
verdicts idle_wakeups
