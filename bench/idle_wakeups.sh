#!/usr/bin/env bash
# Wake-ups of the idle program (nothing playing, timer off): voluntary context switches per second
# over all its threads, beside the same figure for a Qt program that only shows an empty window.
# Target: ks2 < 1 wake-up per second; exit 1 on a miss, or when it died before the count ended.
# Usage: bench/idle_wakeups.sh [path/to/ks2] [seconds]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
bin=${1:-$here/../build/ks2}
secs=${2:-20}
work=$(mktemp -d)
trap 'kill $pids 2>/dev/null || true; "$here/../scripts/desktop-session" stop "$work/desk"; rm -rf "$work"' EXIT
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

# Voluntary context switches summed over the threads of a process; "none" once it has ended (gone,
# or a zombie not reaped yet).
switches() {
  if ! kill -0 "$1" 2>/dev/null || grep -q '^State:.*zombie' "/proc/$1/status" 2>/dev/null; then
    echo none
    return
  fi
  cat /proc/"$1"/task/*/status 2>/dev/null | awk '/^voluntary_ctxt_switches/{s+=$2} END{print s+0}'
}
# per_second <before> <after>
per_second() {
  if [ "$1" = none ] || [ "$2" = none ]; then echo none; else awk -v a="$1" -v b="$2" -v s="$secs" 'BEGIN{printf "%.2f", (b - a) / s}'; fi
}

(cd "$work" && exec "$work/ks2") & k=$!
"$work/minimal" & m=$!
pids="$k $m $bus_pid"
sleep 3  # let both settle after mapping
k0=$(switches $k) m0=$(switches $m)
sleep "$secs"
k1=$(switches $k) m1=$(switches $m)
echo "idle wake-ups over $secs s (voluntary context switches per second):"
echo "  minimal Qt window: $(per_second "$m0" "$m1")/s"
verdict "ks2 idle wake-ups" "$(per_second "$k0" "$k1")" "<" 1 /s
verdicts idle_wakeups
