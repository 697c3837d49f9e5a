#!/usr/bin/env bash
# Time from exec to the main window being mapped, median of N runs, beside the same figure for a
# Qt Widgets program that only shows an empty window, measured in the same run, for the same program
# showing one line of text (the font database any window with text loads before it maps), and for
# audacious (GTK interface) when it is installed (scripts/install-deps bench).
# The map is not the end of start-up when the GUI thread goes on working after it, so each program is
# also timed until its window answers at once, in runs of their own (mapwait --answered): from the
# map on it is sent one _NET_WM_PING at a time for a second, which the GUI thread answers, and the
# figure is when the last ping that took over 20 ms came back (the map when none did).
# Target: ks2 over the minimal window with its line of text <= 1.1x, in wall time and in CPU time
# until mapped and in wall time until answering at once (a window with no text at all loads no
# fonts, which no window of ours can do without); exit 1 on a miss, and a run that never mapped its
# window or never answered leaves its row without a figure, a miss. Against audacious the aim is
# <= 0.5x, printed with its verdict but not counted: that peer is not always installed.
# Usage: bench/startup.sh [path/to/ks2] [runs]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
bin=${1:-$here/../build/ks2}
runs=${2:-15}
work=$(mktemp -d)
bus_pid=""
trap '[ -n "$bus_pid" ] && kill $bus_pid; "$here/../scripts/desktop-session" stop "$work/desk"; rm -rf "$work"' EXIT

gcc -O2 -o "$work/mapwait" "$here/mapwait.c" $(pkg-config --cflags --libs xcb)
g++ -O2 -fPIC -std=c++20 -o "$work/minimal" "$here/minimal_window.cpp" $(pkg-config --cflags --libs Qt6Widgets)
cp "$bin" "$work/ks2"
source "$here/verdicts.sh"

# Where the machine has two processors or more, the X server and the session bus run on the first
# and each program timed on the last: left to float, the program's threads and the servers meet on
# one processor in some runs and not in others, and the medians of two programs land in different
# ones of these cases from one run of the benchmark to the next.
cpus=$(awk '/^Cpus_allowed_list/ {print $2}' /proc/self/status)
server_cpu=${cpus%%[-,]*} program_cpu=${cpus##*[-,]}
pin=()
if [ -n "$cpus" ] && [ "$server_cpu" != "$program_cpu" ] && command -v taskset >/dev/null; then
  pin=(taskset -c "$server_cpu")
  export MAPWAIT_CPU=$program_cpu
fi

# No window manager: the map request goes straight to the server, so only the program is timed.
mkdir -p "$work/desk"
# -noreset: the server must not restart (and refuse connections) each time the last client leaves.
"${pin[@]}" Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp -noreset 3>"$work/desk/num" >/dev/null 2>&1 &
echo $! >"$work/desk/pids"
# A loaded machine can take seconds to bring the server up.
for _ in $(seq 300); do [ -s "$work/desk/num" ] && break; sleep 0.1; done
[ -s "$work/desk/num" ] || { echo "startup.sh: Xvfb did not start" >&2; exit 1; }
export DISPLAY=":$(cat "$work/desk/num")"
export XDG_RUNTIME_DIR="$work/run" HOME="$work/home"
mkdir -p "$XDG_RUNTIME_DIR" "$HOME" && chmod 700 "$XDG_RUNTIME_DIR"
# A session bus as on a desktop, so the media-player interface is published and counted too.
read -r DBUS_SESSION_BUS_ADDRESS bus_pid < <("${pin[@]}" dbus-daemon --session --fork --nopidfile --print-address=1 \
  --print-pid=1 2>/dev/null | paste -s -d' ')
export DBUS_SESSION_BUS_ADDRESS

median() { sort -n | awk '{a[NR]=$1} END{print (NR%2 ? a[(NR+1)/2] : (a[NR/2]+a[NR/2+1])/2)}'; }
# Medians of a results file: wall time (column 1) and CPU time (column 2); "none" for both when a run never
# mapped its window (mapwait's -1) or is missing.
column() {
  if awk -v c="$2" -v n="$runs" '$1 < 0 { bad = 1 } { print $c } END { exit bad || NR != n }' "$1" >"$1.col"; then
    median <"$1.col"
  else
    echo none
  fi
}
wall() { column "$1" 1; }
cpu() { column "$1" 2; }

# Warm the caches once for each, then alternate so both see the same machine state.
peer=""
command -v audacious >/dev/null && peer=1
"$work/mapwait" "$work/minimal" >/dev/null || true
"$work/mapwait" "$work/minimal" --text >/dev/null || true
"$work/mapwait" "$work/ks2" >/dev/null || true
[ -z "$peer" ] || "$work/mapwait" audacious -G >/dev/null 2>&1 || true
for f in a b c t; do : >"$work/$f"; : >"$work/$f--answered"; done
# A run that never maps its window counts as no figure, not as the end of the benchmark.
for _ in $(seq "$runs"); do
  for mode in "" --answered; do
    "$work/mapwait" $mode "$work/minimal" >>"$work/a$mode" || true
    "$work/mapwait" $mode "$work/minimal" --text >>"$work/t$mode" || true
    (cd "$work" && "$work/mapwait" $mode "$work/ks2") >>"$work/b$mode" || true
    [ -z "$peer" ] || "$work/mapwait" $mode audacious -G 2>/dev/null >>"$work/c$mode" || true
  done
done
ref=$(wall "$work/a") ref_cpu=$(cpu "$work/a") ref_ans=$(wall "$work/a--answered")
ks2=$(wall "$work/b") ks2_cpu=$(cpu "$work/b") ks2_ans=$(wall "$work/b--answered")
text=$(wall "$work/t") text_cpu=$(cpu "$work/t") text_ans=$(wall "$work/t--answered")
ratio() {
  if [ "$1" = none ] || [ "$2" = none ]; then echo none; else awk -v a="$1" -v b="$2" 'BEGIN{if (b > 0) printf "%.2f", a/b; else print "none"}'; fi
}
echo "start-up to mapped window, median of $runs runs (wall ms, CPU ms until mapped; wall ms until answering" \
  "at once)${MAPWAIT_CPU:+, programs on processor $MAPWAIT_CPU, servers on $server_cpu}:"
echo "  minimal Qt window: ${ref} ms, CPU ${ref_cpu} ms; answering ${ref_ans} ms"
echo "  ks2:               ${ks2} ms, CPU ${ks2_cpu} ms; answering ${ks2_ans} ms"
echo "  minimal with text: ${text} ms, CPU ${text_cpu} ms; answering ${text_ans} ms"
echo "  ks2 against the empty window: $(ratio "$ks2" "$ref")x, CPU $(ratio "$ks2_cpu" "$ref_cpu")x," \
  "answering $(ratio "$ks2_ans" "$ref_ans")x (not counted)"
aud=none aud_cpu=none aud_ans=none
if [ -n "$peer" ]; then
  aud=$(wall "$work/c") aud_cpu=$(cpu "$work/c") aud_ans=$(wall "$work/c--answered")
  echo "  audacious (GTK):   ${aud} ms, CPU ${aud_cpu} ms; answering ${aud_ans} ms"
else
  echo "  (audacious not installed: bash scripts/install-deps bench)"
fi
# The aim against the peer first, in a table of its own, so it counts for nothing.
echo "aim against the peer, not counted:"
verdict "ks2 / audacious, wall" "$(ratio "$ks2" "$aud")" "<=" 0.5 x
verdict "ks2 / audacious, CPU" "$(ratio "$ks2_cpu" "$aud_cpu")" "<=" 0.5 x
verdict "ks2 / audacious, answering" "$(ratio "$ks2_ans" "$aud_ans")" "<=" 0.5 x
verdicts startup-aim || true
echo "targets:"
VERDICT_ROWS=()
verdict "ks2 / Qt window with text, wall" "$(ratio "$ks2" "$text")" "<=" 1.1 x
verdict "ks2 / Qt window with text, CPU" "$(ratio "$ks2_cpu" "$text_cpu")" "<=" 1.1 x
verdict "ks2 / Qt window with text, answering" "$(ratio "$ks2_ans" "$text_ans")" "<=" 1.1 x
verdicts startup
