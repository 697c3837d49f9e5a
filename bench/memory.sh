#!/usr/bin/env bash
# Memory while playing: resident set size (VmRSS) and proportional set size (Pss of smaps_rollup)
# of the whole process some seconds after its sound starts, for a 60-s WAV, MP3, AVI (MPEG-4 video,
# MP3 sound) and MIDI file, for ks2, audacious (GTK interface) and gst-play-1.0, all in one run on a
# private X display (IceWM, tray), sound server and session bus. Also the idle window beside a Qt
# Widgets program that only shows an empty window. Medians of the runs; ratios are ks2's figure
# over the peer's. Also counts the libav lines in each process's /proc/<pid>/maps.
# Targets: ks2/audacious RSS <= 1.1x for WAV and MP3, <= 0.8x for MIDI (rendered with the desktop's
# default General MIDI soundfont, named in the output: the bench set installs the large FluidR3 one,
# which the player must not hold whole); no libav maps in ks2 for WAV, MP3 and MIDI. AVI is held to its floor instead: GStreamer's one MPEG-4 Part 2 decoder (libav's) maps
# libraries of its own that audacious never loads, so the floor is ks2's WAV figure plus what AVI
# costs gst-play-1.0 over WAV; ks2/floor RSS <= 1.0x, with the floor printed beside audacious.
# Exit 1 on a miss; a player that never sounded leaves its rows without a figure, a miss.
# Usage: bench/memory.sh [path/to/ks2] [runs] [seconds into playback]
# Needs the test and bench package sets: scripts/install-deps build run test bench
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
repo=$(cd "$here/.." && pwd)
bin=$(realpath "${1:-$repo/build/ks2}")
runs=${2:-3}
at=${3:-10}
soundfont=/usr/share/sounds/sf2/TimGM6mb.sf2

missing=""
for tool in audacious gst-play-1.0 Xvfb icewm xdotool xwininfo pactl dbus-daemon ffmpeg sox g++ pkg-config; do
  command -v "$tool" >/dev/null || missing="$missing $tool"
done
[ -f "$soundfont" ] || missing="$missing $soundfont"
if [ -n "$missing" ]; then
  echo "memory.sh: missing:$missing" >&2
  echo "install them with: bash scripts/install-deps build run test bench" >&2
  exit 2
fi
[ -x "$bin" ] || { echo "memory.sh: no ks2 at $bin (build it first)" >&2; exit 2; }

work=$(mktemp -d)
bus_pid="" PID=""
cleanup() {
  [ -n "$PID" ] && kill -9 "$PID" 2>/dev/null || true
  [ -n "$bus_pid" ] && kill "$bus_pid" 2>/dev/null || true
  [ -f "$work/sound/pid" ] && "$repo/scripts/sound-server" stop "$work/sound" >/dev/null || true
  "$repo/scripts/desktop-session" stop "$work/desk" >/dev/null 2>&1 || true
  rm -rf "$work"
}
trap cleanup EXIT

g++ -O2 -fPIC -std=c++20 -o "$work/minimal" "$here/minimal_window.cpp" $(pkg-config --cflags --libs Qt6Widgets)
mkdir -p "$work/app"
cp "$bin" "$work/app/ks2"
cp "$(dirname "$bin")/ks2engine.so" "$work/app/"  # the engine module, found beside the program

echo "making 60-s media..." >&2
bash "$repo/tests/fixtures/make-media.sh" "$work/gen" 60 tone.wav tone.mp3 tune.mid
ffmpeg -hide_banner -loglevel error -nostdin -y -f lavfi -i "testsrc=size=320x240:rate=25:duration=60" \
  -f lavfi -i "sine=frequency=440:sample_rate=44100:duration=60" -c:v mpeg4 -c:a libmp3lame -b:a 128k \
  -ac 2 -shortest "$work/gen/clip.avi"
formats=(WAV:tone.wav MP3:tone.mp3 AVI:clip.avi MIDI:tune.mid)

"$repo/scripts/desktop-session" start "$work/desk" >/dev/null
# shellcheck disable=SC1091
source "$work/desk/env"
export DISPLAY
"$repo/scripts/sound-server" start "$work/sound" >/dev/null
# shellcheck disable=SC1091
source "$work/sound/env"
export PULSE_SERVER
# A desktop has a session bus; without one each toolkit would try to start its own.
dbus-daemon --session --nofork --print-address=3 3>"$work/bus" 2>/dev/null &
bus_pid=$!
for _ in $(seq 50); do [ -s "$work/bus" ] && break; sleep 0.1; done
DBUS_SESSION_BUS_ADDRESS=$(head -1 "$work/bus")
export DBUS_SESSION_BUS_ADDRESS
export XDG_RUNTIME_DIR="$work/run"
mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"

# shellcheck source=../scripts/wait-until.sh
source "$repo/scripts/wait-until.sh"
source "$here/verdicts.sh"
streams() { "$repo/scripts/sound-server" streams "$work/sound" 2>/dev/null; }
sounding() { [ "$(streams)" -ge 1 ]; }
quiet() { [ "$(streams)" -eq 0 ]; }
window_of() { xdotool search --onlyvisible --pid "$1" --name "$2" 2>/dev/null | head -1; }
has_window() { [ -n "$(window_of "$1" "$2")" ]; }

# A fresh HOME for each start, so no player reuses what an earlier one saved.
fresh_home() {
  rm -rf "$work/home"
  mkdir -p "$work/home/.config/audacious"
  export HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" XDG_CACHE_HOME="$work/home/.cache"
  printf '[amidiplug]\nfsyn_soundfont_file=%s\n' "$soundfont" >"$HOME/.config/audacious/config"
}

# Prints "<rss kB> <pss kB> <libav maps lines>" of a process.
measure() {
  local rss pss libav
  rss=$(awk '/^VmRSS:/{print $2}' "/proc/$1/status")
  pss=$(awk '/^Pss:/{print $2}' "/proc/$1/smaps_rollup")
  libav=$(grep -c libav "/proc/$1/maps" || true)
  echo "$rss $pss $libav"
}

stop_pid() {
  kill "$1" 2>/dev/null || true
  wait_until 5 bash -c "! kill -0 $1" || kill -9 "$1" 2>/dev/null || true
  wait "$1" 2>/dev/null || true
  PID=""
  # The next player must start on a quiet sound server.
  wait_until 10 quiet || true
}

# start <command...>: sets PID.
start() {
  "$@" >>"$work/players.log" 2>&1 &
  PID=$!
}

# After the sound starts, waits the given time and prints the figures; "x" when it never sounded.
after_sound() {
  if wait_until 20 sounding; then
    sleep "$at"
    measure "$PID"
  else
    echo "no sound from: $*" >&2
    echo "x x x"
  fi
  stop_pid "$PID"
}

# ks2 ignores its command line: settings that open the extended filter set, entry 0, on a folder
# holding only the file, and a double click on the first row.
play_ks2() {
  fresh_home
  rm -rf "$work/one"
  mkdir -p "$work/one"
  cp "$1" "$work/one/"
  printf '0\r\n%s\r\n0\r\n1\r\n0\r\n' "$work/one" >"$work/app/ks2.dat"
  start "$work/app/ks2"
  local w=""
  wait_until 20 has_window "$PID" "Kestrune 2" && w=$(window_of "$PID" "Kestrune 2")
  if [ -n "$w" ]; then
    local x y
    read -r x y < <(xwininfo -id "$w" | awk '/Absolute upper-left X/{x=$4} /Absolute upper-left Y/{y=$4} END{print x, y}')
    for _ in 1 2 3; do
      xdotool mousemove $((x + 30)) $((y + 8))
      wait_until 2 bash -c "xdotool getmouselocation | grep -q 'x:$((x + 30)) y:$((y + 8)) '" || true
      xdotool click --repeat 2 --delay 60 1
      wait_until 5 sounding && break
    done
  fi
  after_sound ks2 "$1"
}

play_audacious() {
  fresh_home
  start audacious -G "$1"
  after_sound audacious "$1"
}

play_gst() {
  fresh_home
  start gst-play-1.0 --no-interactive "$1"
  after_sound gst-play-1.0 "$1"
}

# Idle: the window mapped, a few seconds to settle.
idle() {
  fresh_home
  if [ "$1" = ks2 ]; then
    printf '0\r\n%s\r\n0\r\n1\r\n0\r\n' "$work/gen" >"$work/app/ks2.dat"
    start "$work/app/ks2"
    wait_until 20 has_window "$PID" "Kestrune 2" || true
  else
    start "$work/minimal"
    wait_until 20 has_window "$PID" . || true
  fi
  sleep 3
  measure "$PID"
  stop_pid "$PID"
}

: >"$work/results"
for run in $(seq "$runs"); do
  echo "run $run of $runs..." >&2
  for fmt in "${formats[@]}"; do
    name=${fmt%%:*} file="$work/gen/${fmt#*:}"
    for player in ks2 audacious gst; do
      echo "$name $player $(play_$player "$file")" >>"$work/results"
    done
  done
  echo "idle ks2 $(idle ks2)" >>"$work/results"
  echo "idle minimal $(idle minimal)" >>"$work/results"
done

# Median of one column for one row and player; "x" when any run failed.
median() {
  awk -v r="$1" -v p="$2" -v c="$3" '$1 == r && $2 == p { if ($c == "x") bad = 1; v[++n] = $c }
    END { if (bad || !n) { print "x"; exit }
          for (i = 1; i <= n; i++) for (j = i + 1; j <= n; j++) if (v[j] < v[i]) { t = v[i]; v[i] = v[j]; v[j] = t }
          print (n % 2 ? v[(n + 1) / 2] : (v[n / 2] + v[n / 2 + 1]) / 2) }' "$work/results"
}
mb() { [ "$1" = x ] && echo "   -" || awk -v k="$1" 'BEGIN { printf "%5.1f", k / 1024 }'; }
ratio() { { [ "$1" = x ] || [ "$2" = x ]; } && echo "   -" || awk -v a="$1" -v b="$2" 'BEGIN { printf "%4.2fx", a / b }'; }

echo
echo "Memory ${at} s after the sound starts, median of $runs runs, MB (resident set / proportional set)"
printf '%-6s %-13s %-13s %-13s %-21s %-21s %s\n' format ks2 audacious gst-play-1.0 "ks2/audacious" \
  "ks2/gst-play-1.0" "libav maps (ks2 aud gst)"
for fmt in "${formats[@]}"; do
  name=${fmt%%:*}
  for p in ks2 audacious gst; do
    for c in 3 4 5; do eval "${p}_$c=$(median "$name" "$p" "$c")"; done
  done
  # shellcheck disable=SC2154
  printf '%-6s %s / %s  %s / %s  %s / %s  RSS %s PSS %s  RSS %s PSS %s  %s %s %s\n' "$name" \
    "$(mb "$ks2_3")" "$(mb "$ks2_4")" "$(mb "$audacious_3")" "$(mb "$audacious_4")" "$(mb "$gst_3")" \
    "$(mb "$gst_4")" "$(ratio "$ks2_3" "$audacious_3")" "$(ratio "$ks2_4" "$audacious_4")" \
    "$(ratio "$ks2_3" "$gst_3")" "$(ratio "$ks2_4" "$gst_4")" "$ks2_5" "$audacious_5" "$gst_5"
done
# The AVI floor: ks2 playing WAV, plus what the video decoder and its libraries cost the plainest
# GStreamer player (gst-play-1.0 playing AVI over playing WAV).
avi_floor=x
kw=$(median WAV ks2 3) gw=$(median WAV gst 3) ga=$(median AVI gst 3) aa=$(median AVI audacious 3)
if [ "$kw" != x ] && [ "$gw" != x ] && [ "$ga" != x ]; then
  avi_floor=$(awk -v k="$kw" -v a="$ga" -v w="$gw" 'BEGIN { print k + a - w }')
fi
printf 'AVI floor (ks2 WAV + gst-play-1.0 AVI - WAV): %s MB, %s of audacious\n' "$(mb "$avi_floor")" \
  "$(ratio "$avi_floor" "$aa")"
k3=$(median idle ks2 3) k4=$(median idle ks2 4) m3=$(median idle minimal 3) m4=$(median idle minimal 4)
printf 'idle window: ks2 %s / %s, minimal Qt window %s / %s, ratio RSS %s PSS %s\n' "$(mb "$k3")" "$(mb "$k4")" \
  "$(mb "$m3")" "$(mb "$m4")" "$(ratio "$k3" "$m3")" "$(ratio "$k4" "$m4")"
echo "MIDI soundfont: $(readlink -f /usr/share/sounds/sf2/default-GM.sf2 2>/dev/null || echo none)"
echo "targets:"
for fmt in "${formats[@]}"; do
  name=${fmt%%:*}
  k=$(median "$name" ks2 3) a=$(median "$name" audacious 3)
  r=$(ratio "$k" "$a")
  if [ "$name" = AVI ]; then
    verdict "$name: ks2/floor RSS" "$(ratio "$k" "$avi_floor" | tr -d ' x')" "<=" 1.0 x
  elif [ "$name" = MIDI ]; then
    verdict "$name: ks2/audacious RSS" "${r%x}" "<=" 0.8 x
  else
    verdict "$name: ks2/audacious RSS" "${r%x}" "<=" 1.1 x
    verdict "$name: libav maps in ks2" "$(median "$name" ks2 5)" "<=" 0
  fi
done
verdicts memory
