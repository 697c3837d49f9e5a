# Shared helpers for end-to-end tests: a private desktop, a private copy of the program, and
# ways to find and click its windows. Source it; call e2e_setup first.
set -euo pipefail
[ -n "${E2E_TRACE:-}" ] && { PS4='+ $SECONDS '; set -x; }

E2E_BIN=${1:?path to the ks2 binary}
SCRIPTS=${KS2_SCRIPTS:-$(cd "$(dirname "${BASH_SOURCE[0]}")/../../scripts" && pwd)}
E2E_DIR=$(mktemp -d /tmp/ks2e2e.XXXXXX)
E2E_PIDS=()

e2e_cleanup() {
  local pid
  # The accessibility bus launcher's own bus and registry, then the launcher, before the session bus.
  if [ -n "${E2E_A11Y:-}" ]; then
    for pid in $(pgrep -P "$E2E_A11Y" 2>/dev/null) "$E2E_A11Y"; do kill "$pid" 2>/dev/null || true; done
  fi
  for pid in "${E2E_PIDS[@]}"; do
    kill -9 "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
  [ -f "$E2E_DIR/sound/pid" ] && "$SCRIPTS/sound-server" stop "$E2E_DIR/sound" || true
  "$SCRIPTS/desktop-session" stop "$E2E_DIR/desktop" || true
  rm -rf "$E2E_DIR"
}

fail() {
  echo "FAIL: $*" >&2
  [ -n "${DISPLAY:-}" ] && import -window root "/tmp/ks2e2e-failure-$(basename "$0" .sh).png" 2>/dev/null || true
  exit 1
}

# need_root <why>: call before e2e_setup. Not root, the test runs again as root under `sudo -n` when
# that needs no password; else it is skipped (exit 77), or fails where every test must run
# (KS2_NO_SKIPS=1, as in CI).
need_root() {
  [ "$(id -u)" -ne 0 ] || return 0
  if [ -z "${KS2_AS_ROOT:-}" ] && sudo -n true 2>/dev/null; then
    rm -rf "$E2E_DIR"
    local vars=(KS2_AS_ROOT=1) v
    for v in KS2_SCRIPTS KS2_NO_SKIPS ASAN_OPTIONS UBSAN_OPTIONS LSAN_OPTIONS E2E_TRACE; do
      [ -z "${!v:-}" ] || vars+=("$v=${!v}")
    done
    exec sudo -n env "${vars[@]}" bash "$0" "$E2E_BIN"
  fi
  rm -rf "$E2E_DIR"
  [ -z "${KS2_NO_SKIPS:-}" ] || { echo "FAIL: not run, and KS2_NO_SKIPS is set: $*" >&2; exit 1; }
  echo "SKIP: $*"
  exit 77
}

# e2e_setup [--no-tray|--xfce|--gnome|--gnome-wayland|--plasma|--metacity|--openbox] [--sound] [--in-place]:
# desktop, private HOME and runtime dir, the program copied into $APP_DIR (a directory with a
# multi-byte name, so the program must find its own folder by bytes) with the engine module of its
# build beside it, as the build lays them out. --xfce, --gnome, --plasma: that desktop instead of
# IceWM and trayer, with the desktop's own session bus, which the program and the test then share.
# --in-place: the program runs where it is (an installed one, with its own module), nothing copied.
e2e_setup() {
  local desktop="" sound=0 in_place=0
  for a in "$@"; do
    case "$a" in
      --no-tray | --xfce | --gnome | --gnome-wayland | --plasma | --metacity | --openbox) desktop=$a ;;
      --sound) sound=1 ;;
      --in-place) in_place=1 ;;
    esac
  done
  trap e2e_cleanup EXIT
  "$SCRIPTS/desktop-session" start "$E2E_DIR/desktop" $desktop
  # shellcheck disable=SC1091
  source "$E2E_DIR/desktop/env"
  export DISPLAY
  [ -z "${DBUS_SESSION_BUS_ADDRESS:-}" ] || export DBUS_SESSION_BUS_ADDRESS
  [ -z "${DBUS_SYSTEM_BUS_ADDRESS:-}" ] || export DBUS_SYSTEM_BUS_ADDRESS
  [ -z "${XAUTHORITY:-}" ] || export XAUTHORITY WAYLAND_DISPLAY INPUT_DISPLAY
  export HOME="$E2E_DIR/home" XDG_RUNTIME_DIR="$E2E_DIR/run" XDG_CONFIG_HOME="$E2E_DIR/home/.config"
  mkdir -p "$HOME" "$XDG_RUNTIME_DIR"
  chmod 700 "$XDG_RUNTIME_DIR"
  if [ $sound -eq 1 ]; then
    "$SCRIPTS/sound-server" start "$E2E_DIR/sound" >/dev/null
    set -a
    # shellcheck disable=SC1091
    source "$E2E_DIR/sound/env"
    set +a
  fi
  if [ $in_place -eq 1 ]; then
    APP_DIR=$(dirname "$E2E_BIN")
  else
    APP_DIR="$E2E_DIR/プレーヤー/bin"
    mkdir -p "$APP_DIR"
    cp "$E2E_BIN" "$APP_DIR/ks2"
    # The program loads its engine from beside itself on the first open; it knows no build folder.
    cp "$(dirname "$E2E_BIN")/ks2engine.so" "$APP_DIR/"
  fi
  MEDIA_DIR="$E2E_DIR/media"
  mkdir -p "$MEDIA_DIR"
}

# start_app [args...]: starts the program from $MEDIA_DIR; sets APP_PID.
start_app() {
  (cd "$MEDIA_DIR" && exec "$APP_DIR/ks2" "$@") >"$E2E_DIR/app.log" 2>&1 &
  APP_PID=$!
  E2E_PIDS+=("$APP_PID")
}

# shellcheck source=../../scripts/wait-until.sh
source "$SCRIPTS/wait-until.sh"

# Visible top-level windows of a process with the given title (compared as UTF-8 bytes).
windows_named() {
  local w
  for w in $(xdotool search --onlyvisible --pid "$2" --name . 2>/dev/null); do
    is_tray_icon "$w" && continue
    [ "$(xprop -id "$w" _NET_WM_NAME 2>/dev/null | sed -n 's/^_NET_WM_NAME(UTF8_STRING) = "\(.*\)"$/\1/p')" = "$1" ] && echo "$w"
  done
  return 0
}
# The notification-area icon is a window of the program's named as the main window is (the name a
# tray shows); no window manager frames it, unlike the program's windows of that name.
is_tray_icon() { xwininfo -id "$1" 2>/dev/null | grep -q "Override Redirect State: yes"; }
# The program's icon windows (its notification-area icon), by id; shown or not (a tray that hands the
# icon on to a panel of its own, as Plasma's proxy does, keeps it out of sight).
tray_icon_windows() {
  local w
  for w in $(xdotool search --pid "$APP_PID" --name . 2>/dev/null); do
    is_tray_icon "$w" && echo "$w"
  done
  return 0
}
# icon_named <name>: the icon's window carries the name a tray shows for it (as its tip, or its entry).
icon_named() {
  local w
  for w in $(tray_icon_windows); do
    [ "$(xprop -id "$w" _NET_WM_NAME 2>/dev/null)" = "_NET_WM_NAME(UTF8_STRING) = \"$1\"" ] && return 0
  done
  return 1
}
# The titles of the status-notifier items on the session bus (Plasma's XEmbed proxy makes one for the
# icon), one a line.
sni_titles() {
  local item
  for item in $(gdbus call --session --dest org.kde.StatusNotifierWatcher --object-path /StatusNotifierWatcher \
    --method org.freedesktop.DBus.Properties.Get org.kde.StatusNotifierWatcher RegisteredStatusNotifierItems \
    2>/dev/null | grep -o "'[^']*'" | tr -d "'"); do
    gdbus call --session --dest "${item%%/*}" --object-path "/${item#*/}" \
      --method org.freedesktop.DBus.Properties.Get org.kde.StatusNotifierItem Title 2>/dev/null |
      sed -n "s/^(<'\(.*\)'>,)$/\1/p"
  done
}
# shown_named <title>: how many windows of any program are on screen with that title exactly, less
# notification-area icons.
shown_named() {
  local w n=0
  for w in $(xdotool search --onlyvisible --name "^$1\$" 2>/dev/null); do
    is_tray_icon "$w" || n=$((n + 1))
  done
  echo "$n"
}

# wait_window <title> <pid>: prints the window id once it is mapped.
wait_window() {
  local w=""
  for _ in $(seq 100); do
    w=$(windows_named "$1" "$2")
    w=${w%%$'\n'*}
    [ -n "$w" ] && { echo "$w"; return 0; }
    sleep 0.1
  done
  return 1
}

# Client-area origin of a window, in root coordinates: "x y".
client_origin() { xwininfo -id "$1" | awk '/Absolute upper-left X/{x=$4} /Absolute upper-left Y/{y=$4} END{print x, y}'; }

# Input goes to INPUT_DISPLAY where the desktop takes it on a display other than the program's (a
# nested Wayland compositor with the program on its XWayland).
input_xdotool() { DISPLAY=${INPUT_DISPLAY:-$DISPLAY} xdotool "$@"; }

# Moves the pointer and waits until it is there (xdotool's own --sync waits forever when it is already there).
pointer_to() {
  input_xdotool mousemove "$1" "$2"
  wait_until 2 bash -c "DISPLAY=${INPUT_DISPLAY:-$DISPLAY} xdotool getmouselocation | grep -q 'x:$1 y:$2 '"
}

# click_client <window> <x> <y> [button]: a click at client coordinates.
click_client() {
  local o
  o=($(client_origin "$1"))
  pointer_to $((o[0] + $2)) $((o[1] + $3))
  input_xdotool click "${4:-1}"
}

# The layout's button centres, in client coordinates.
BTN_PLAY="28 153"; BTN_PAUSE="76 153"; BTN_STOP="124 153"; BTN_OPTION="172 152"
BTN_REPEAT="28 177"; BTN_REFRESH="76 177"; BTN_ABOUT="124 177"; BTN_CLOSE="172 177"

# wait_exit <pid> <seconds>: sets EXIT_CODE to the process's exit code, or 124 when it is still running.
wait_exit() {
  local deadline=$((SECONDS + $2))
  EXIT_CODE=124
  while kill -0 "$1" 2>/dev/null; do
    [ $SECONDS -lt "$deadline" ] || return 0
    sleep 0.1
  done
  EXIT_CODE=0
  wait "$1" || EXIT_CODE=$?
}

# The program's icon in the notification area: prints "x y" of its centre in root coordinates. The
# tray may give it a cell that is not square (22x30 in a 32-pixel panel, now and then); the icon is the
# program's one window of an icon's size (its others, larger, are passed over with their children):
# named as the main window is, its name does not tell it apart.
tray_icon_centre() {
  xwininfo -root -tree | awk '
    { depth = match($0, /[^ ]/) }
    skip && depth > skip_depth { next }
    { skip = 0 }
    /: \("ks2" "ks2"\)  [0-9]+x[0-9]+/ {
      rest = $0; sub(/.*: \("ks2" "ks2"\) +/, "", rest); split(rest, f, " ")
      split(f[1], s, "[x+]"); w = s[1] + 0; h = s[2] + 0
      if (!done && w >= 8 && w <= 64 && h >= 8 && h <= 64) {
        split(f[2], p, "+"); print p[2] + int(w / 2), p[3] + int(h / 2); done = 1
      } else { skip = 1; skip_depth = depth }
      next
    }'
}

# The program's icon as a tray shows it by a picture of its own (Plasma's, which an XEmbed proxy feeds):
# the centre of the icon's navy fill in the bottom panel, found on the screen.
panel_icon_centre() {
  import -window root -depth 8 -crop 1024x48+0+720 +repage txt:- 2>/dev/null |
    awk -F'[ ,:()]+' 'NR > 1 && $3 < 10 && $4 < 10 && $5 > 85 && $5 < 105 && $1 >= 512 { n++; sx += $1; sy += $2 }
      END { if (n >= 40) print int(sx / n), int(sy / n) + 720 }'
}
# How the tests find the icon: the program's own docked window, unless a test says otherwise; where
# the tray draws a hovered icon otherwise, it is found once (TRAY_AT) before the pointer goes there.
TRAY_LOCATOR=tray_icon_centre
TRAY_AT=""

# click_tray [button] [clicks], or click_tray <button> down|up: a click on the icon, or only the press
# or the release of the button.
click_tray() {
  local xy
  xy=(${TRAY_AT:-$($TRAY_LOCATOR)})
  [ ${#xy[@]} -eq 2 ] || fail "no tray icon"
  pointer_to "${xy[0]}" "${xy[1]}"
  # Separate clicks must not merge into a double click.
  sleep 0.7
  case "${2:-}" in
    down) input_xdotool mousedown "$1" ;;
    up) input_xdotool mouseup "$1" ;;
    *) input_xdotool click ${2:+--repeat $2 --delay 80} "${1:-1}" ;;
  esac
}

viewable() { xwininfo -id "$1" 2>/dev/null | grep -q "IsViewable"; }

# Outer (frame) top-left of a window: "x y".
outer_origin() {
  local o f
  o=($(client_origin "$1"))
  f=($(xprop -id "$1" _NET_FRAME_EXTENTS | sed 's/.*= //; s/,//g'))
  echo $((o[0] - f[0])) $((o[1] - f[2]))
}
hidden() { ! viewable "$1"; }

# centred <window>: the outer frame is centred on the 1024x768 screen.
centred() {
  local cx cy fl fr ft fb
  read -r cx cy < <(client_origin "$1")
  read -r fl fr ft fb < <(xprop -id "$1" _NET_FRAME_EXTENTS | sed 's/.*= //; s/,//g')
  [ -n "$fb" ] && [ $((cx - fl)) -eq $(((1024 - 297 - fl - fr) / 2)) ] && [ $((cy - ft)) -eq $(((768 - 186 - ft - fb) / 2)) ]
}
# check_centred <window> <when>: the window is framed and ends up centred, however late the frame comes.
check_centred() {
  wait_until 10 framed "$1" || fail "no frame extents ($2)"
  wait_until 10 centred "$1" || fail "not centred ($2): client at $(client_origin "$1"), frame $(xprop -id "$1" _NET_FRAME_EXTENTS)"
}

at_origin() { [ "$(client_origin "$1")" = "$2" ]; }
moved_off() { ! at_origin "$1" "$2" && ! centred "$1"; }
# moved_by_user <window> <x> <y>: the window is moved away from where it is, as a user drags it (the
# window manager moves the frame); fails when it does not leave its place, or lands centred.
moved_by_user() {
  local from at=""
  from=$(client_origin "$1")
  xdotool windowmove "$1" "$2" "$3"
  wait_until 5 moved_off "$1" "$from" || fail "the window did not move from $from (asked for $2 $3)"
  # Settled: the window manager may place it in steps.
  while [ "$at" != "$(client_origin "$1")" ]; do
    at=$(client_origin "$1")
    sleep 0.3
  done
}
# stays_in_place_through_the_tray <window> <cycles>: left presses on the tray icon hide and show the
# window; each time it comes back exactly where it was.
stays_in_place_through_the_tray() {
  local at i
  at=$(client_origin "$1")
  for i in $(seq "$2"); do
    click_tray
    wait_until 5 hidden "$1" || fail "cycle $i: a left press on the icon did not hide the window"
    click_tray
    wait_until 5 viewable "$1" || fail "cycle $i: a left press on the icon did not show the window"
    wait_until 2 at_origin "$1" "$at" ||
      fail "cycle $i: the window came back at $(client_origin "$1"), not at $at"
  done
}
tray_ready() { [ -n "$($TRAY_LOCATOR)" ]; }
framed() { xprop -id "$1" _NET_FRAME_EXTENTS 2>/dev/null | grep -q =; }

# e2e_session_bus: a private D-Bus session bus for the program and the test; exports its address.
e2e_session_bus() {
  local line
  exec {_bus_fd}< <(exec dbus-daemon --session --nofork --nopidfile --print-address=1 --print-pid=1 2>"$E2E_DIR/bus.log")
  read -r -t 10 -u "$_bus_fd" DBUS_SESSION_BUS_ADDRESS || fail "no session bus"
  read -r -t 10 -u "$_bus_fd" line || fail "no session bus pid"
  E2E_PIDS+=("$line")
  export DBUS_SESSION_BUS_ADDRESS
}

# e2e_accessibility: the accessibility bus, started from the session bus and switched on, as a screen
# reader would; programs started after it join it. Read it with atspi_probe.py ($ATSPI_PROBE).
ATSPI_PROBE="$(dirname "${BASH_SOURCE[0]}")/atspi_probe.py"
e2e_accessibility() {
  gdbus call --session --dest org.a11y.Bus --object-path /org/a11y/bus \
    --method org.freedesktop.DBus.Properties.Set org.a11y.Status IsEnabled "<true>" >/dev/null ||
    fail "no accessibility bus (at-spi2-core)"
  E2E_A11Y=$(gdbus call --session --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus \
    --method org.freedesktop.DBus.GetConnectionUnixProcessID org.a11y.Bus | tr -dc 0-9)
}

# ends_saved <what>: the program ends with exit code 0 within 10 s, leaving a ks2.dat of five lines
# beside it; the lines (without CR) are in `lines`.
ends_saved() {
  wait_exit "$APP_PID" 10
  [ "$EXIT_CODE" -eq 0 ] || fail "$1: exit code $EXIT_CODE (124: still running)"
  [ -f "$APP_DIR/ks2.dat" ] || fail "no ks2.dat beside the program"
  mapfile -t lines < <(tr -d '\r' <"$APP_DIR/ks2.dat")
  [ "${#lines[@]}" -eq 5 ] || fail "ks2.dat has ${#lines[@]} lines"
}

# bus_has_name <name>: whether a client owns the name on the session bus.
bus_has_name() {
  gdbus call --session --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus \
    --method org.freedesktop.DBus.NameHasOwner "$1" | grep -q true
}

# sound_level [seconds]: RMS amplitude (0..1) of what the private sound server's sink played, or
# "none" when less than a quarter second was recorded: no recording is no proof of silence.
sound_level() {
  local raw="$E2E_DIR/level.raw"
  rm -f "$raw"
  timeout "${1:-0.6}" parec -d k2null.monitor --raw --format=s16le --rate=8000 --channels=1 >"$raw" 2>/dev/null || true
  if [ "$(stat -c %s "$raw" 2>/dev/null || echo 0)" -lt 4000 ]; then
    echo none
    return
  fi
  sox -t raw -r 8000 -e signed -b 16 -c 1 "$raw" -n stat 2>&1 | awk '/^RMS +amplitude/{print $3}'
}
# level_is above|below <threshold>: the level is a number on that side; no reading (none, nan,
# nothing) is neither.
level_is() {
  awk -v l="$(sound_level)" -v side="$1" -v t="$2" 'BEGIN {
    if (l !~ /^[0-9]+(\.[0-9]+)?([eE][-+]?[0-9]+)?$/) exit 1
    exit !(side == "above" ? l + 0 > t : l + 0 < t)
  }'
}
audible() { level_is above 0.05; }
silent() { level_is below 0.005; }

# tone_share <wav> <Hz>: the share of the recording's power (left channel, its last second) at that
# frequency: about 1 for a pure tone of it, near 0 for other sound. Fails on a silent recording.
tone_share() {
  python3 - "$1" "$2" <<'PY'
import math, struct, sys, wave
w = wave.open(sys.argv[1])
rate, ch, width = w.getframerate(), w.getnchannels(), w.getsampwidth()
assert width == 2, width
raw = w.readframes(w.getnframes())
x = struct.unpack("<%dh" % (len(raw) // 2), raw)[::ch][-rate:]
n = len(x)
energy = sum(v * v for v in x)
if n < rate // 2 or energy < n * 100.0 ** 2:
    sys.exit("silent or short recording: %d samples, rms %.0f" % (n, math.sqrt(energy / max(n, 1))))
k = 2 * math.cos(2 * math.pi * float(sys.argv[2]) / rate)
s1 = s2 = 0.0
for v in x:
    s1, s2 = v + k * s1 - s2, s1
power = s1 * s1 + s2 * s2 - k * s1 * s2
print("%.3f" % (power / (energy * n / 2)))
PY
}

# heard_share <Hz>: tone_share of what the private sink plays. The null sink's latency varies with the
# machine's load, so it records 2.5 s at a time, up to five times, until a recording holds sound;
# when none does it prints why and fails.
heard_share() {
  local wav="$E2E_DIR/heard.wav" share
  for _ in 1 2 3 4 5; do
    timeout 2.5 parecord --device=k2null.monitor --file-format=wav "$wav" || true
    share=$(tone_share "$wav" "$1" 2>/dev/null) && { echo "$share"; return 0; }
  done
  tone_share "$wav" "$1" 2>&1 || true
  return 1
}

# at_home <starts> <tray top> <tray bottom> <window manager>: on the desktop e2e_setup brought up, the
# window opens centred at every start (a race with the window manager's framing, so several starts,
# every second one with the window manager held up for a second, as on a busy machine), its icon sits
# in the desktop's own tray (between the given rows of the screen), moved away from the centre as the
# user moves it, three hide/show cycles through the icon bring it back where the user left it each
# time, and a right press on the icon saves the five lines and ends the program.
at_home() {
  local i w xy
  for i in $(seq "$1"); do
    if [ $((i % 2)) -eq 0 ]; then
      pkill -STOP -x "$4"
      start_app
      sleep 1
      pkill -CONT -x "$4"
    else
      start_app
    fi
    w=$(wait_window "Kestrune 2" "$APP_PID") || fail "start $i: no window: $(cat "$E2E_DIR/app.log")"
    check_centred "$w" "start $i"
    [ "$i" -eq "$1" ] && break
    wmctrl -i -c "$w"
    wait_exit "$APP_PID" 10
    [ "$EXIT_CODE" -eq 0 ] || fail "start $i: the window manager's close: exit code $EXIT_CODE (124: still running)"
  done
  pointer_to 300 100
  wait_until 20 tray_ready || fail "no icon in the tray"
  icon_named "Kestrune 2" || fail "the icon's window is not named Kestrune 2: $(tray_icon_windows | head -n1 | xargs -r -I{} xprop -id {} _NET_WM_NAME)"
  TRAY_AT=$($TRAY_LOCATOR)
  xy=($TRAY_AT)
  [ "${xy[1]}" -ge "$2" ] && [ "${xy[1]}" -le "$3" ] || fail "the icon is at ${xy[*]}, outside the desktop's tray"
  moved_by_user "$w" 100 120
  stays_in_place_through_the_tray "$w" 3
  rm -f "$APP_DIR/ks2.dat"
  click_tray 3
  ends_saved "right press on the icon"
}
