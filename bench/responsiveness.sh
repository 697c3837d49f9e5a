#!/usr/bin/env bash
# How long the window stands still while the player works: a prober on a private session bus reads
# the player's PlaybackStatus every 20 ms from one long-lived process (tests/e2e/helpers/
# read_prober.py), and since the program answers those reads from its GUI thread, the longest
# round trip during an action is the longest the window froze in it. Each row drives the real
# window with xdotool at the layout's coordinates, on a bare Xvfb into a private null sink; the idle
# figure is the longest round trip over 3 s of the same run with nothing happening.
# Rows: opening a WAV (the run's first open, which also loads GStreamer's plugins, then another), an
# MP3, a MIDI file (the first MIDI open loads the soundfont, the second another MIDI file), an AVI,
# a RealMedia file cut to 100 bytes (until its error box is up); ten restarts of a 0.7 s WAV with
# repeat on; pause; stop; the close button (until the program has gone). Each open starts stopped.
# Target: longest delay <= 10 ms on every row (one frame at 100 Hz). The reference, from the same run:
# audacious (headless, on the same bus and sink) opening a WAV (its first open) and an MP3 through its
# own media-player interface, read the same way; printed, not held to the target. Exit 1 on a miss or a row
# without a figure. A stall of the machine itself (a CPU that did not run at all, as a virtual CPU
# whose host ran something else) delays any program on that CPU; bench/stallwatch.c notes each one
# with its CPU, and bench/oncpu.c which CPU the program's GUI thread was on (sampled every 2 ms). The
# "longest ms" column is as measured, and the verdict is on "less stalls": each read with the time
# it shared with stalls of the CPU its GUI thread was on taken off (a stall of the other CPU leaves
# the program free to answer, and is no excuse). A row marked "*" rests on a read over the target of
# which more than half was taken off. Exit 1 too when the witness or the sampler is refused a
# real-time priority: late wake-ups could then be mere load, taken off as stalls.
#
# Usage: bench/responsiveness.sh [path/to/ks2]     (default: build/ks2)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
repo=$(cd "$here/.." && pwd)
bin=${1:-$repo/build/ks2}
work=$(mktemp -d /tmp/ks2resp.XXXXXX)
source "$here/player_session.sh"
PY=/usr/bin/python3  # the system's, where Debian's python3-gi lives
PROBER="$repo/tests/e2e/helpers/read_prober.py"
TARGET=10

# A private session bus for the program and the prober.
exec {busfd}< <(exec dbus-daemon --session --nofork --nopidfile --print-address=1 --print-pid=1 2>/dev/null)
read -r -t 10 -u "$busfd" DBUS_SESSION_BUS_ADDRESS || { echo "responsiveness: no session bus" >&2; exit 1; }
read -r -t 10 -u "$busfd" bus_pid || { echo "responsiveness: no session bus" >&2; exit 1; }
export DBUS_SESSION_BUS_ADDRESS
# RESP_KEEP=<dir>: keeps the prober's log and the rows' time spans there, to look into a figure.
keep() { [ -z "${RESP_KEEP:-}" ] || { mkdir -p "$RESP_KEEP" && cp "$work/reads" "$work/rows" "$work/stalls" "$work/gui-cpu" "$RESP_KEEP/"; } 2>/dev/null || true; }
trap 'kill ${prober:-} ${watcher:-} ${sampler:-} 2>/dev/null || true; keep; cleanup; kill "$bus_pid" 2>/dev/null || true' EXIT
source "$repo/scripts/wait-until.sh"

g="$work/gen" m="$work/media"
bash "$repo/tests/fixtures/make-media.sh" "$g" 4 tone.wav tone.mp3 tune.mid clip.avi clip.rm >/dev/null
cp "$g/tone.wav" "$m/1-tone.wav"
cp "$g/tone.wav" "$m/9-tone.wav"  # a second WAV: a double click on the open file does not open it anew
cp "$g/tone.mp3" "$m/2-tone.mp3"
cp "$g/tune.mid" "$m/3-tune.mid"
cp "$g/tune.mid" "$m/4-tune.mid"
cp "$g/clip.avi" "$m/5-clip.avi"
head -c 100 "$g/clip.rm" >"$m/6-cut.rm"
sox -n -r 44100 -c 2 -b 16 "$m/7-short.wav" synth 0.7 sine 440 gain -6
sox -n -r 44100 -c 2 -b 16 "$m/8-long.wav" synth 30 sine 440 gain -6
printf '0\r\n%s\r\n0\r\n1\r\n0\r\n' "$m" >"$work/app/ks2.dat"  # the extended filter, repeat off

NAME=org.mpris.MediaPlayer2.kestrune2
prop() {
  gdbus call --session --dest $NAME --object-path /org/mpris/MediaPlayer2 \
    --method org.freedesktop.DBus.Properties.Get org.mpris.MediaPlayer2.Player "$1" 2>/dev/null
}
status_is() { [ "$(prop PlaybackStatus)" = "(<'$1'>,)" ]; }
title_is() { [[ $(prop Metadata) == *"'xesam:title': <'$1'>"* ]]; }
on_bus() {
  gdbus call --session --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus \
    --method org.freedesktop.DBus.NameHasOwner $NAME | grep -q true
}
now() { date +%s.%N; }
windows() { xdotool search --onlyvisible --pid "$app" --name '^Kestrune 2$' 2>/dev/null || true; }
box_up() { [ "$(windows | wc -l)" -gt 1 ]; }
gone() { ! kill -0 "$app" 2>/dev/null; }
# Answered: a read made after this moment has come back.
answered_since() { awk -v t="$1" '$1 == "read" && $2 > t { f = 1 } END { exit !f }' "$work/reads"; }
settle() {
  local t
  t=$(now)
  wait_until 30 answered_since "$t" || true
  sleep 0.3
}

(cd "$work" && exec "$work/app/ks2" ) &
app=$!
wait_until 10 bash -c "xdotool search --onlyvisible --name '^Kestrune 2$'" ||
  { echo "responsiveness: the player's window never appeared" >&2; exit 1; }
wait_until 10 on_bus || { echo "responsiveness: the player is not on the session bus" >&2; exit 1; }
sleep 1
w=$(windows | head -n1)
read -r ox oy < <(xwininfo -id "$w" | awk '/Absolute upper-left X/{x=$4} /Absolute upper-left Y/{y=$4} END{print x, y}')
at() { xdotool mousemove $((ox + $1)) $((oy + $2)) click 1; }
# File rows are 12 px high from the list's top edge.
open_row() { xdotool mousemove $((ox + 30)) $((oy + 8 + 12 * $1)) click --repeat 2 --delay 80 1; }
PLAY="28 153" PAUSE="76 153" STOP="124 153" REPEAT="28 177" CLOSE="172 177"

gcc -O2 -pthread -o "$work/stallwatch" "$here/stallwatch.c"
gcc -O2 -o "$work/oncpu" "$here/oncpu.c"
"$work/stallwatch" "$work/stalls" &
watcher=$!
witness_up() { grep -q '^watching' "$work/stalls" 2>/dev/null || ! kill -0 "$watcher" 2>/dev/null; }
wait_until 10 witness_up
grep -q '^watching' "$work/stalls" 2>/dev/null || {
  echo "responsiveness: the stall witness has no real-time priority (it needs CAP_SYS_NICE or an RLIMIT_RTPRIO of 50)" >&2
  exit 1
}
# sampled(<log>, <pid>): the processor of that process's main thread, logged from now on.
sampled() {
  "$work/oncpu" "$1" "$2" &
  sampler="${sampler:-} $!"
  wait_until 10 grep -q '^on ' "$1" ||
    { echo "responsiveness: no processor sampled for the GUI thread (no real-time priority?)" >&2; exit 1; }
}
sampled "$work/gui-cpu" "$app"
"$PY" "$PROBER" probe "$work/reads" 20 &
prober=$!
wait_until 10 grep -q ' ok$' "$work/reads" || { echo "responsiveness: the prober got no answer" >&2; exit 1; }
sleep 1

: >"$work/rows"
# row <label> <t0> <t1> [ok]: the longest delay of the reads waiting in [t0, t1]; no figure unless
# the action was seen to do what it should ("ok").
row() {
  local fig=none count less=none halved=0
  [ "${4:-}" = ok ] &&
    read -r fig count less halved < <("$PY" "$PROBER" longest "$work/reads" "$2" "$3" "$work/stalls" "$work/gui-cpu")
  printf '%s|%s|%s|%s|%s|%s\n' "$1" "$fig" "$2" "$3" "$less" "$halved" >>"$work/rows"
}

t0=$(now); sleep 3; t1=$(now)
read -r _ _ idle _ < <("$PY" "$PROBER" longest "$work/reads" "$t0" "$t1" "$work/stalls" "$work/gui-cpu")

# open <label> <row> <title>: a double click, until the file plays and a second after.
open() {
  local t0 t1 ok=""
  t0=$(now)
  open_row "$2"
  wait_until 20 title_is "$3" && wait_until 20 status_is Playing && ok=ok
  sleep 1
  t1=$(now)
  row "$1" "$t0" "$t1" $ok
  at $STOP
  wait_until 10 status_is Stopped || true
  silent
  settle
}
open "open a 4 s WAV (the run's first open)" 0 1-tone.wav
open "open another 4 s WAV" 8 9-tone.wav
open "open an MP3" 1 2-tone.mp3
open "open a MIDI file (first)" 2 3-tune.mid
open "open a MIDI file (second)" 3 4-tune.mid
open "open an AVI (MPEG-4, PCM)" 4 5-clip.avi

# The cut RealMedia file: until its error box is up, and a moment after.
t0=$(now)
open_row 5
ok=""
wait_until 20 box_up && ok=ok
sleep 0.3
t1=$(now)
row "open a RealMedia file cut to 100 B" "$t0" "$t1" $ok
if box_up; then
  b=$(windows | grep -v "^$w$" | head -n1)
  xdotool windowfocus --sync "$b" key Return 2>/dev/null || xdotool key Return
  wait_until 10 bash -c "! xdotool search --onlyvisible --pid $app --name '^Kestrune 2$' | grep -q '^$b$'" || true
fi
settle

# Ten restarts of a 0.7 s WAV with repeat on, counted by the player's Seeked signals.
at $REPEAT
settle
open_row 6
ok=""
if wait_until 20 title_is 7-short.wav && wait_until 20 status_is Playing; then
  t0=$(now)
  restarts() { [ "$("$PY" "$PROBER" seeks "$work/reads" "$t0")" -ge 10 ]; }
  wait_until 40 restarts && ok=ok
  sleep 0.3
  t1=$(now)
fi
row "ten repeat restarts of a 0.7 s WAV" "${t0:-0}" "${t1:-0}" $ok
at $REPEAT
at $STOP
wait_until 10 status_is Stopped || true
silent
settle

# Pause and stop, each with a long WAV playing.
# A button pressed, the status it must lead to, timed with a second of calm either side.
button_row() {
  local name=$1 button=$2 status=$3 t0 t1 ok=""
  sleep 1
  t0=$(now)
  at $button  # two words: x and y
  wait_until 10 status_is "$status" && ok=ok
  sleep 1
  t1=$(now)
  row "$name" "$t0" "$t1" $ok
}
open_row 7
wait_until 20 title_is 8-long.wav && wait_until 20 status_is Playing || true
button_row "pause" "$PAUSE" Paused
at $PLAY
wait_until 10 status_is Playing || true
button_row "stop" "$STOP" Stopped
settle

# The close button: saves and quits; reads cut off by the exit count with what they waited.
t0=$(now)
at $CLOSE
ok=""
wait_until 30 gone && ok=ok
sleep 0.2
t1=$(now)
row "the close button" "$t0" "$t1" $ok
kill "$prober" 2>/dev/null || true

# The reference: audacious, headless, with a home of its own, read the same way on its media-player
# interface while it opens the WAV (its first open) and then the MP3.
: >"$work/refrows"
if command -v audacious >/dev/null; then
  AUD=org.mpris.MediaPlayer2.audacious
  aud_prop() {
    gdbus call --session --dest $AUD --object-path /org/mpris/MediaPlayer2 \
      --method org.freedesktop.DBus.Properties.Get org.mpris.MediaPlayer2.Player "$1" 2>/dev/null
  }
  aud_playing() { [ "$(aud_prop PlaybackStatus)" = "(<'Playing'>,)" ]; }
  aud_stopped() { [ "$(aud_prop PlaybackStatus)" = "(<'Stopped'>,)" ]; }
  # Handed to the running instance, which opens and plays it, as a desktop's "open with" does.
  aud_open() {
    HOME="$work/aud" XDG_CONFIG_HOME="$work/aud/.config" XDG_CACHE_HOME="$work/aud/.cache" \
      audacious "$m/$1" >>"$work/aud.log" 2>&1
  }
  mkdir -p "$work/aud/.config/audacious"
  HOME="$work/aud" XDG_CONFIG_HOME="$work/aud/.config" XDG_CACHE_HOME="$work/aud/.cache" \
    audacious -H >"$work/aud.log" 2>&1 &
  aud=$!
  if wait_until 20 aud_stopped; then
    sampled "$work/aud-gui-cpu" "$aud"
    "$PY" "$PROBER" probe "$work/aud-reads" 20 $AUD &
    prober=$!
    wait_until 10 grep -q ' ok$' "$work/aud-reads" && sleep 1
    for f in 1-tone.wav 2-tone.mp3; do
      t0=$(now)
      aud_open "$f"
      ok=""
      wait_until 20 aud_playing && ok=ok
      sleep 1
      t1=$(now)
      fig=none less=none
      [ -n "$ok" ] &&
        read -r fig _ less _ < <("$PY" "$PROBER" longest "$work/aud-reads" "$t0" "$t1" "$work/stalls" "$work/aud-gui-cpu")
      printf '%s|%s|%s\n' "audacious: open ${f#*-}" "$fig" "$less" >>"$work/refrows"
      gdbus call --session --dest $AUD --object-path /org/mpris/MediaPlayer2 \
        --method org.mpris.MediaPlayer2.Player.Stop >/dev/null 2>&1 || true
      wait_until 10 aud_stopped || true
      silent
    done
  fi
  kill "$aud" 2>/dev/null || true
fi

echo "longest D-Bus property read delay (a read every 20 ms) while the window works:"
printf '  %-36s %11s %12s %8s %9s  %s\n' "row" "longest ms" "less stalls" "idle ms" "target" "result"
missed=0 marked=0
while IFS='|' read -r label fig _ _ less halved; do
  result=MET
  if [ "$less" = none ] || [ "$idle" = none ] || awk -v f="$less" -v t=$TARGET 'BEGIN{exit !(f > t)}'; then
    result=MISSED
    missed=$((missed + 1))
  fi
  if awk -v h="${halved:-0}" -v t=$TARGET 'BEGIN{exit !(h > t)}'; then
    less="$less*"
    marked=$((marked + 1))
  fi
  printf '  %-36s %11s %12s %8s %9s  %s\n' "$label" "$fig" "$less" "$idle" "<= $TARGET" "$result"
done <"$work/rows"
while IFS='|' read -r label fig less; do
  printf '  %-36s %11s %12s %8s %9s  %s\n' "$label" "$fig" "$less" "" "" "(reference)"
done <"$work/refrows"
[ -s "$work/refrows" ] || echo "  audacious: no reference (not installed: bash scripts/install-deps bench)"
[ "$marked" -eq 0 ] || echo "  * more than half of a read over the target was taken off as a stall of the GUI thread's CPU"
stalled=$(awk '$1 == "stall" { n++; c[$4]++; if ($3 > m) m = $3 }
  END { printf "%d, the longest %.1f ms", n, m; for (k in c) printf "; CPU %s: %d", k, c[k] }' "$work/stalls")
echo "the machine's own stalls during the run (bench/stallwatch.c): $stalled"
[ "$missed" -eq 0 ] || { echo "responsiveness: $missed of $(wc -l <"$work/rows") rows MISSED" >&2; exit 1; }
