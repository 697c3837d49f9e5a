#!/usr/bin/env bash
# Hiding the window by its notification-area icon while a file plays: the sound goes on, the
# elapsed time goes on with it, and the window shown again reads the time of now, not of the hiding.
# The time is read as a screen reader reads it, over a private accessibility bus.
source "$(dirname "$0")/lib.sh"
e2e_setup --sound
e2e_session_bus
e2e_accessibility
PROBE=$ATSPI_PROBE
PY=/usr/bin/python3  # the system's, where Debian's python3-pyatspi lives

bash "$(dirname "$0")/../fixtures/make-media.sh" "$E2E_DIR/gen" 40 tone.wav >/dev/null
cp "$E2E_DIR/gen/tone.wav" "$MEDIA_DIR/tone.wav"
printf '0\r\n%s\r\n0\r\n0\r\n0\r\n' "$MEDIA_DIR" >"$APP_DIR/ks2.dat"

now() { date +%s.%N; }
# Whole seconds from one moment to another.
seconds_between() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%d", b - a }'; }
shown_time() { "$PY" "$PROBE" time "$APP_PID"; }
shown_seconds() {
  local t
  t=$(shown_time) || return 1
  echo $((10#${t%%:*} * 60 + 10#${t##*:}))
}
shows() { [ "$("$PY" "$PROBE" label "$APP_PID" "$1")" = shown ]; }

start_app
w=$(wait_window "Kestrune 2" "$APP_PID") || fail "main window did not appear"
wait_until 10 tray_ready || fail "tray icon did not appear"
wait_until 10 shown_time >/dev/null || fail "the time label is not on the accessibility bus"

click_client "$w" 30 6  # the tone, the list's first row
pressed=$(now)
click_client "$w" $BTN_PLAY
wait_until 10 audible || fail "the tone is not heard: level $(sound_level)"
heard=$(now)

click_tray 1
wait_until 15 hidden "$w" || fail "left click did not hide the window"
hid=$(now)
sleep 4
audible || fail "the tone stopped while the window was hidden: level $(sound_level)"

click_tray 1
wait_until 15 viewable "$w" || fail "left click did not show the window"
shown=$(now)
got=$(shown_seconds) || fail "the time label cannot be read: $(shown_time)"
read_at=$(now)
shows PLAY || fail "the window shown again does not read PLAY"
audible || fail "the tone stopped once the window was shown again: level $(sound_level)"

# The medium had played at least from when it was heard until the window was shown (less a tick), and
# at most from when play was pressed until the time was read.
low=$(($(seconds_between "$heard" "$shown") - 1))
high=$(($(seconds_between "$pressed" "$read_at") + 1))
echo "hidden for $(seconds_between "$hid" "$shown") s; shown again reading $(shown_time) (from $low to $high s expected)"
[ "$got" -ge "$low" ] || fail "shown again at ${got}s: the time stood still while hidden (expected ${low}s or more)"
[ "$got" -le "$high" ] || fail "shown again at ${got}s, more than the ${high}s played"
echo "PASS"
