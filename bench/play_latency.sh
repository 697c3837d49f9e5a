#!/usr/bin/env bash
# Time from the play click to the first non-silent sample at the sound server, beside gst-play-1.0's
# time from exec to its first sample for the same WAV, into the same private null sink, in one run.
# Each click opens a file other than the one open, so every figure includes the open.
# Target: ks2's median over gst-play-1.0's <= 1.0x. Exit 1 on a miss; a run of either side that gave
# no sound leaves the row without a figure, a miss.
# A MIDI row too: the click on a MIDI file to its first sample, which includes reading the soundfont
# (the desktop's default General MIDI one, named in the output; install the bench set for the large
# FluidR3 one). Target: no more than 3x gst-play-1.0's WAV figure in the same run (150 ms where that
# is 50 ms); gst-play-1.0's own MIDI figure is printed beside it.
# Usage: bench/play_latency.sh [path/to/ks2] [runs]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
repo=$(cd "$here/.." && pwd)
bin=${1:-$repo/build/ks2}
runs=${2:-9}
work=$(mktemp -d)
source "$here/player_session.sh"
source "$here/verdicts.sh"
sox -n -r 44100 -c 2 -b 16 "$work/media/a.wav" synth 3 sine 440 gain -6
cp "$work/media/a.wav" "$work/media/b.wav"
bash "$repo/tests/fixtures/make-media.sh" "$work/gen" 3 tune.mid
cp "$work/gen/tune.mid" "$work/media/c.mid"
cp "$work/gen/tune.mid" "$work/media/d.mid"
printf '0\r\n%s\r\n0\r\n0\r\n0\r\n' "$work/media" >"$work/app/ks2.dat"
measure() {  # measure <command...>: seconds from running the command to the first sample
  rm -f "$work/ready"
  python3 "$here/first_sample.py" k2null.monitor "$work/ready" 10 >"$work/first" &
  local rec=$!
  while [ ! -e "$work/ready" ]; do sleep 0.01; done
  sleep 0.3  # the recorder is streaming
  local t0
  t0=$(date +%s.%N)
  "$@"
  wait $rec
  awk -v a="$(cat "$work/first")" -v b="$t0" 'BEGIN{ if (a == "none") print "none"; else printf "%.1f\n", (a - b) * 1000 }'
}
median() { sort -n | awk '{a[NR]=$1} END{print (NR%2 ? a[(NR+1)/2] : (a[NR/2]+a[NR/2+1])/2)}'; }

(cd "$work" && exec "$work/app/ks2") &
app=$!
for _ in $(seq 100); do xdotool search --onlyvisible --name '^Kestrune 2$' >/dev/null 2>&1 && break; sleep 0.1; done
sleep 1
w=$(xdotool search --onlyvisible --name '^Kestrune 2$' | head -n1)
[ -n "$w" ] || { echo "play_latency: the player's window never appeared" >&2; exit 1; }
read -r ox oy < <(xwininfo -id "$w" | awk '/Absolute upper-left X/{x=$4} /Absolute upper-left Y/{y=$4} END{print x, y}')
at() { xdotool mousemove $((ox + $1)) $((oy + $2)) click 1; }
# File rows are 12 px high from the list's top edge.
row() { at 30 $((8 + 12 * $1)); sleep 0.3; }
play() { at 28 153; }
stop() { at 124 153; silent; }

# One play first, so both sides start with GStreamer's registry and the sound server warm.
row 0; play; sleep 1; stop
gst-play-1.0 --no-interactive -q "$work/media/a.wav" >/dev/null 2>&1 & g=$!; sleep 1; kill $g; silent

: >"$work/ks2"; : >"$work/ref"; : >"$work/ks2_midi"; : >"$work/ref_midi"
gst_play() {  # gst_play <file>: started in the background, its pid in $work/g
  measure bash -c "gst-play-1.0 --no-interactive -q '$1' >/dev/null 2>&1 & echo \$! >'$work/g'"
  kill "$(cat "$work/g")" 2>/dev/null || true
  silent
}
for i in $(seq "$runs"); do
  row $((i % 2))
  measure play >>"$work/ks2"
  stop
  gst_play "$work/media/a.wav" >>"$work/ref"
  row $((2 + i % 2))
  measure play >>"$work/ks2_midi"
  stop
  gst_play "$work/media/c.mid" >>"$work/ref_midi"
done
# A run that gave no sound is a failure, not a figure: a median of the rest would hide it.
figure() {  # figure <side>: the median, or none when any run gave no sound
  local failed
  failed=$(grep -c none "$work/$1" || true)
  if [ "$failed" -gt 0 ] || [ "$(wc -l <"$work/$1")" -ne "$runs" ]; then
    echo "play_latency: $failed of $runs runs of $1 gave no sound at the sink" >&2
    echo none
  else
    median <"$work/$1"
  fi
}
over() { [ "$1" = none ] || [ "$2" = none ] && echo none || awk -v a="$1" -v b="$2" 'BEGIN{if (b > 0) printf "%.2f", a/b; else print "none"}'; }
k=$(figure ks2) r=$(figure ref) km=$(figure ks2_midi) rm=$(figure ref_midi)
echo "first sample at the sound server, median of $runs runs:"
echo "  gst-play-1.0 from exec: WAV ${r} ms, MIDI ${rm} ms"
echo "  ks2 from the play click: WAV ${k} ms, MIDI ${km} ms"
echo "  MIDI soundfont: $(readlink -f /usr/share/sounds/sf2/default-GM.sf2 2>/dev/null || echo none)"
verdict "ks2 / gst-play-1.0 (WAV)" "$(over "$k" "$r")" "<=" 1.0 x
verdict "ks2 MIDI / gst-play-1.0 WAV" "$(over "$km" "$r")" "<=" 3.0 x
verdicts play_latency
