#!/usr/bin/env bash
# What a screen reader learns of the two latching buttons over the real accessibility bus (a private
# session bus with the AT-SPI bus and registry it starts): repeat reads checked after a start whose
# settings have it on, pause reads checked while paused and not after resume or stop, every change
# is announced, and the other buttons are plain push buttons. (The buttons also call themselves
# checkable, but Qt 6.4's bridge carries no checkable state onto the bus.)
source "$(dirname "$0")/lib.sh"
e2e_setup --sound --no-tray
PROBE=$ATSPI_PROBE
PY=/usr/bin/python3  # the system's, where Debian's python3-pyatspi lives

# A private session bus; the accessibility bus launcher is started from it on demand.
dbus-daemon --session --nofork --print-address=1 >"$E2E_DIR/bus" 2>/dev/null &
E2E_PIDS+=($!)
wait_until 10 test -s "$E2E_DIR/bus" || fail "no session bus"
export DBUS_SESSION_BUS_ADDRESS=$(head -n1 "$E2E_DIR/bus")
e2e_accessibility

bash "$(dirname "$0")/../fixtures/make-media.sh" "$E2E_DIR/gen" 30 tone.wav >/dev/null
cp "$E2E_DIR/gen/tone.wav" "$MEDIA_DIR/tone.wav"
# Settings with repeat on (line 3 "1"), the browser on the media folder.
printf '0\r\n%s\r\n1\r\n0\r\n0\r\n' "$MEDIA_DIR" >"$APP_DIR/ks2.dat"

start_app
w=$(wait_window "Kestrune 2" "$APP_PID") || fail "main window did not appear"

state() { "$PY" "$PROBE" state "$APP_PID" "$1"; }
reads() { [ "$(state "$1")" = "$2" ]; }
shows() { [ "$("$PY" "$PROBE" label "$APP_PID" "$1")" = shown ]; }
expect() {  # expect <button> <state line>
  wait_until 10 reads "$1" "$2" || fail "$1 reads '$(state "$1")', expected '$2'"
}
# announced <button> <checked> <action...>: the action makes the button announce that state.
announced() {
  local name=$1 want=$2 out="$E2E_DIR/watch-$RANDOM"
  shift 2
  "$PY" "$PROBE" watch "$APP_PID" "$name" 15 >"$out" &
  local watcher=$!
  E2E_PIDS+=($watcher)
  wait_until 10 grep -q ready "$out" || fail "watching $name did not start"
  "$@"
  wait_until 10 grep -q "checked=$want" "$out" || fail "$name did not announce checked=$want: $(cat "$out"), it reads $(state "$name")"
  kill "$watcher" 2>/dev/null || true
}

expect repeat "role=push button checked=1 enabled=1"
expect pause "role=push button checked=0 enabled=1"
expect play "role=push button checked=0 enabled=1"

# Play the first row, then pause, resume, pause and stop. The first pause comes without waiting for
# the playing to begin: a click made while the program starts the medium must still take.
click_client "$w" 30 8
xdotool click --repeat 2 --delay 60 1
expect pause "role=push button checked=0 enabled=1"
announced pause 1 click_client "$w" $BTN_PAUSE
expect pause "role=push button checked=1 enabled=1"
wait_until 10 shows PAUSE || fail "the status does not read PAUSE"
announced pause 0 click_client "$w" $BTN_PAUSE
expect pause "role=push button checked=0 enabled=1"
wait_until 10 shows PLAY || fail "the status does not read PLAY after resuming"
click_client "$w" $BTN_PAUSE
expect pause "role=push button checked=1 enabled=1"
# Stop puts pause up from the program, not by a click on it: announced all the same.
announced pause 0 click_client "$w" $BTN_STOP
expect pause "role=push button checked=0 enabled=0"

# Repeat off by a click.
announced repeat 0 click_client "$w" $BTN_REPEAT
expect repeat "role=push button checked=0 enabled=1"
kill -0 "$APP_PID" || fail "the program died"
echo "PASS"
