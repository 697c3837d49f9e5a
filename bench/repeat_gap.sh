#!/usr/bin/env bash
# The silence a user hears between passes of a WAV played with repeat on, for files of 0.1, 0.3 and
# 1 second: the program starts with repeat on in its settings file, the file's row is double-clicked
# in the real window, and the private null sink's monitor is recorded in 10 ms frames judged by RMS
# (bench/pass_gaps.py: a run of sound as long as n passes holds n - 1 gaps of 0 ms, and a pass cut
# short is a miss). The reference, from the same run and sink: audacious repeating the 1-second file
# (headless, repeat on in a settings file of its own), measured the same way; and how long a fresh
# gst-play-1.0 takes from exec to its first sample. Target, for each file: the next pass follows the
# last sample of the one before, median gap <= 10 ms and the largest <= 20 ms (one and two 10 ms
# frames). Exit 1 on a miss, or when fewer passes than asked came round.
#
# Usage: bench/repeat_gap.sh [path/to/ks2] [gaps]     (defaults: build/ks2, 10)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
repo=$(cd "$here/.." && pwd)
bin=${1:-$repo/build/ks2}
wanted=${2:-10}
work=$(mktemp -d /tmp/ks2gap.XXXXXX)
source "$here/player_session.sh"
source "$here/verdicts.sh"
sox -n -r 44100 -c 2 -b 16 "$work/media/a.wav" synth 1 sine 440 gain -6
for secs in 0.1 0.3 1; do
  mkdir -p "$work/media/$secs"
  sox -n -r 44100 -c 2 -b 16 "$work/media/$secs/a.wav" synth "$secs" sine 440 gain -6
done
median() { sort -n | awk '{a[NR]=$1} END{if (NR) print (NR%2 ? a[(NR+1)/2] : (a[NR/2]+a[NR/2+1])/2); else print "none"}'; }

# The floor: gst-play-1.0 from exec to its first sample, five runs (the first also warms the registry).
: >"$work/ref"
for i in 0 1 2 3 4 5; do
  rm -f "$work/ready"
  python3 "$here/first_sample.py" k2null.monitor "$work/ready" 10 >"$work/first" &
  rec=$!
  while [ ! -e "$work/ready" ]; do sleep 0.01; done
  sleep 0.3  # the recorder is streaming
  t0=$(date +%s.%N)
  gst-play-1.0 --no-interactive -q "$work/media/a.wav" >/dev/null 2>&1 &
  g=$!
  wait $rec
  kill $g 2>/dev/null || true
  wait $g 2>/dev/null || true
  silent
  [ $i -gt 0 ] && awk -v a="$(cat "$work/first")" -v b="$t0" \
    'BEGIN{ if (a == "none") print "none"; else printf "%.1f\n", (a - b) * 1000 }' >>"$work/ref"
done

# The reference: audacious repeating the file, headless, on the same sink.
peer=none peer_largest=none
if command -v audacious >/dev/null; then
  mkdir -p "$work/aud/.config/audacious"
  printf '[audacious]\nrepeat=TRUE\n' >"$work/aud/.config/audacious/config"
  rm -f "$work/ready"
  python3 "$here/pass_gaps.py" k2null.monitor "$work/ready" 1000 "$wanted" $((wanted * 4 + 20)) >"$work/peer" &
  rec=$!
  while [ ! -e "$work/ready" ]; do sleep 0.01; done
  sleep 0.3
  HOME="$work/aud" XDG_CONFIG_HOME="$work/aud/.config" XDG_CACHE_HOME="$work/aud/.cache" \
    DBUS_SESSION_BUS_ADDRESS= audacious -H "$work/media/a.wav" >"$work/aud.log" 2>&1 &
  aud=$!
  wait $rec
  kill $aud 2>/dev/null || true
  wait $aud 2>/dev/null || true
  silent
  pg=$(sed -n 's/^gaps //p' "$work/peer")
  if [ "$(wc -w <<<"$pg")" -ge "$wanted" ]; then
    peer=$(tr ' ' '\n' <<<"$pg" | median)
    peer_largest=$(tr ' ' '\n' <<<"$pg" | sort -n | tail -n1)
  fi
fi

# ks2 repeating the file of `secs` seconds; its gaps in $work/runs.$secs.
ks2_gaps() {
  local secs=$1 w ox oy pass_ms
  pass_ms=$(awk -v s="$secs" 'BEGIN{print s * 1000}')
  printf '0\r\n%s\r\n1\r\n0\r\n0\r\n' "$work/media/$secs" >"$work/app/ks2.dat"  # repeat on
  (cd "$work" && exec "$work/app/ks2") &
  app=$!
  for _ in $(seq 100); do xdotool search --onlyvisible --name '^Kestrune 2$' >/dev/null 2>&1 && break; sleep 0.1; done
  sleep 1
  w=$(xdotool search --onlyvisible --name '^Kestrune 2$' | head -n1)
  read -r ox oy < <(xwininfo -id "$w" | awk '/Absolute upper-left X/{x=$4} /Absolute upper-left Y/{y=$4} END{print x, y}')
  rm -f "$work/ready"
  python3 "$here/pass_gaps.py" k2null.monitor "$work/ready" "$pass_ms" "$wanted" $((wanted * 4 + 20)) \
    >"$work/runs.$secs" &
  rec=$!
  while [ ! -e "$work/ready" ]; do sleep 0.01; done
  sleep 0.3
  xdotool mousemove $((ox + 30)) $((oy + 8)) click --repeat 2 --delay 80 1  # the row of a.wav
  wait $rec
  kill -9 $app 2>/dev/null || true
  wait $app 2>/dev/null || true
  silent
}

r=$(grep -v none "$work/ref" | median)
echo "gst-play-1.0 from exec to its first sample, median of 5: $r ms ($(tr '\n' ' ' <"$work/ref")ms)"
if [ "$peer" = none ]; then
  echo "audacious, the 1 s file repeating: no figure (not installed: bash scripts/install-deps bench)"
else
  echo "audacious, the 1 s file repeating: median gap $peer ms, largest $peer_largest ms ($(tr '\n' ' ' <<<"${pg:-}")ms)"
fi
for secs in 0.1 0.3 1; do
  ks2_gaps "$secs"
  gaps=$(sed -n 's/^gaps //p' "$work/runs.$secs")
  n=$(wc -w <<<"$gaps")
  echo "passes of a $secs s WAV with repeat on (sound and silence in ms, 10 ms frames):"
  grep -v '^gaps' "$work/runs.$secs" | awk '{printf "%s%s %s", (NR > 1 ? ", " : "  "), $1, $2} END{print ""}' |
    fold -s -w 100
  echo "  gaps: ${gaps:-none}"
  # Fewer passes than asked is no figure: the repeat stalled, and a median of the rest would hide it.
  g=none largest=none
  if [ "$n" -ge "$wanted" ]; then
    g=$(tr ' ' '\n' <<<"$gaps" | median)
    largest=$(tr ' ' '\n' <<<"$gaps" | sort -n | tail -n1)
  else
    echo "repeat_gap: only $n of $wanted passes of the $secs s file came round" >&2
  fi
  verdict "$secs s file: median gap" "$g" "<=" 10 " ms"
  verdict "$secs s file: largest gap" "$largest" "<=" 20 " ms"
done
echo "gaps between passes (audacious beside ks2, the 1 s file: median $peer ms, largest $peer_largest ms):"
verdicts repeat_gap
