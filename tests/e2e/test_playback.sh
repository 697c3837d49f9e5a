#!/usr/bin/env bash
# Playing files by mouse on a real desktop, into a private sound server.
source "$(dirname "$0")/lib.sh"
e2e_setup --sound --no-tray

bash "$(dirname "$0")/../fixtures/make-media.sh" "$E2E_DIR/gen" 3 >/dev/null
cp "$E2E_DIR/gen/tone.wav" "$MEDIA_DIR/1-tone.wav"
cp "$E2E_DIR/gen/clip.avi" "$MEDIA_DIR/2-clip.avi"
cp "$E2E_DIR/gen/tune.mid" "$MEDIA_DIR/3-tune.mid"
# Settings that open the browser on the media folder.
printf '0\r\n%s\r\n0\r\n0\r\n0\r\n' "$MEDIA_DIR" >"$APP_DIR/ks2.dat"

streams() { pactl list short sink-inputs | wc -l; }
playing() { [ "$(streams)" -ge 1 ]; }
# Windows of the program besides the main one, leaving out tooltips and menus.
other_windows() {
  local x
  for x in $(xdotool search --onlyvisible --pid "$APP_PID" --name . 2>/dev/null); do
    [ "$x" != "$w" ] && xprop -id "$x" _NET_WM_WINDOW_TYPE 2>/dev/null | grep -qE 'NORMAL|DIALOG' && echo "$x"
  done
  return 0
}
has_other_window() { [ -n "$(other_windows)" ]; }

start_app
w=$(wait_window "Kestrune 2" "$APP_PID") || fail "main window did not appear"

# Stop before anything was opened: the error report, dismissed with Enter.
click_client "$w" $BTN_STOP
wait_until 5 has_other_window || fail "no error box for stop after start-up"
box=$(other_windows)
box=${box%%$'\n'*}
title=$(xprop -id "$box" _NET_WM_NAME | sed 's/.*= "//; s/"$//')
[ "$title" = "Kestrune 2" ] || fail "error box title: $title"
xdotool key Return
wait_until 5 hidden "$box" || fail "error box did not close"

# Double click on the first row plays the WAV: a stream appears on the sound server.
click_client "$w" 30 8
xdotool click --repeat 2 --delay 60 1
wait_until 10 playing || fail "no stream on the sound server after a double click"

# Next row, the play button: the AVI opens a video window of its own and its sound plays.
xdotool key Down
click_client "$w" $BTN_PLAY
wait_until 10 has_other_window || fail "no video window"
wait_until 10 playing || fail "video has no sound stream"

# And the MIDI file, through the soundfont.
xdotool key Down
click_client "$w" $BTN_PLAY
wait_until 10 playing || fail "MIDI gave no stream"
sleep 1
kill -0 "$APP_PID" || fail "the program died"
echo "PASS"
