#!/usr/bin/env bash
# Soak: an hour of repeat play of a 1-second WAV, then 10 000 play/pause/stop cycles, all through
# the main window's handlers with the real GStreamer engine, sound going to a private null sink.
# The figure is the resident set size at the end against its value after the first minute of the
# same run (target: within 5 %); threads and open descriptors are shown beside it.
#
# Usage: bench/soak.sh [build dir] [minutes] [cycles]     (defaults: build, 60, 10000)
# It takes minutes + about cycles/10 seconds; run it in the background, e.g.
#   nohup bench/soak.sh build-hard >/tmp/ks2-soak.txt 2>&1 &
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=${1:-$here/../build}
minutes=${2:-60}
cycles=${3:-10000}
work=$(mktemp -d /tmp/ks2soak.XXXXXX)
trap '"$here/../scripts/sound-server" stop "$work/sound" || true; rm -rf "$work"' EXIT

cmake --build "$build" -j2 --target bench_soak >/dev/null
bin=$(find "$build" -name bench_soak -type f -perm -u+x | head -1)
[ -n "$bin" ] || { echo "soak: bench_soak was not built in $build" >&2; exit 1; }

mkdir -p "$work/media" "$work/run"
chmod 700 "$work/run"
export XDG_RUNTIME_DIR="$work/run"
sox -n -r 44100 -c 2 -b 16 "$work/media/a.wav" synth 1 sine 440 gain -6
sox -n -r 44100 -c 2 -b 16 "$work/media/b.wav" synth 1 sine 660 gain -6
"$here/../scripts/sound-server" start "$work/sound" >/dev/null
set -a
# shellcheck disable=SC1091
source "$work/sound/env"
set +a

echo "soak: $minutes min of repeat play, then $cycles play/pause/stop cycles ($(date -Is))"
"$bin" "$work/media" "$minutes" "$cycles" | tee "$work/log"

field() { sed -n "s/.* $1=\([^ ]*\).*/\1/p"; }
ref_line=$(grep -m1 '^sample repeat ' "$work/log" || true)
repeat_line=$(grep '^sample repeat ' "$work/log" | tail -1 || true)
end_line=$(grep '^sample cycles ' "$work/log" | tail -1 || true)
[ -n "$end_line" ] || end_line=$repeat_line
[ -n "$ref_line" ] || { echo "soak: no sample after the first minute" >&2; exit 1; }
ref=$(field rss_kb <<<"$ref_line")
echo
echo "resident set size (reference: after the first minute of repeat play):"
printf '  after 1 min:            %8d kB  threads %s, fds %s\n' "$ref" "$(field threads <<<"$ref_line")" \
  "$(field fds <<<"$ref_line")"
for row in "end of repeat play:$repeat_line" "end of the cycles:$end_line"; do
  line=${row#*:}
  rss=$(field rss_kb <<<"$line")
  printf '  %-22s %8d kB  threads %s, fds %s, ratio %s\n' "${row%%:*}" "$rss" "$(field threads <<<"$line")" \
    "$(field fds <<<"$line")" "$(awk -v a="$rss" -v b="$ref" 'BEGIN{printf "%.3f", a/b}')"
done
rss=$(field rss_kb <<<"$end_line")
# A repeat that stops coming round leaves nothing playing to measure: say when it stopped, and let
# it fail the verdict whatever the memory did.
stalled=$(awk '/^sample repeat /{split($0, f, " restarts="); split(f[2], r, " "); t=$3
  if (r[1] != last) { grown=t; last=r[1] } } END { if (NR) printf "  repeat restarts: %d, the last of them by %d s of %d s%s\n",
  last, grown, t, (grown < t - 120) ? " (STALLED: the medium stopped coming round)" : "" }' "$work/log")
echo "$stalled"
verdict=$(awk -v a="$rss" -v b="$ref" 'BEGIN{r=a/b; print (r>=0.95 && r<=1.05) ? "within" : "OUTSIDE"}')
case $stalled in *STALLED*) verdict="FAILED (repeat stalled)" ;; esac
awk -v a="$rss" -v b="$ref" -v v="$verdict" 'BEGIN{printf "  end/first-minute %.3f (target 0.95 .. 1.05): %s\n", a/b, v}'
grep '^sample end ' "$work/log" | sed 's/.*cycle_ms=/  mean play-pause-stop cycle: /; s/$/ ms/'
grep '^box ' "$work/log" || echo "  no message boxes"
case $verdict in within) ;; *) exit 1 ;; esac
