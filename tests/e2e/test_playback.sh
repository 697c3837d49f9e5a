#!/usr/bin/env bash
# Playing files by mouse on a real desktop, into a private sound server.
source "$(dirname "$0")/lib.sh"
e2e_setup --sound --no-tray

# Long enough to be still playing when a loaded machine gets round to listening.
bash "$(dirname "$0")/../fixtures/make-media.sh" "$E2E_DIR/gen" 6 >/dev/null
cp "$E2E_DIR/gen/tone.wav" "$MEDIA_DIR/1-tone.wav"
cp "$E2E_DIR/gen/clip.avi" "$MEDIA_DIR/2-clip.avi"
cp "$E2E_DIR/gen/tune.mid" "$MEDIA_DIR/3-tune.mid"
# Settings that open the browser on the media folder.
printf '0\r\n%s\r\n0\r\n0\r\n0\r\n' "$MEDIA_DIR" >"$APP_DIR/ks2.dat"

streams() { "$SCRIPTS/sound-server" streams "$E2E_DIR/sound"; }
# playing_alone [level]: the file just opened plays alone and is heard: exactly one stream, none
# left over from the file before (and none doubled), before and after the sink is listened to, and
# the sink louder than the level (RMS, 0..1; the test tones' bar unless given).
one_stream() { [ "$(streams)" -eq 1 ]; }
playing_alone() { one_stream && level_is above "${1:-0.05}" && one_stream; }
heard() { echo "$(streams) stream(s), level $(sound_level)"; }
# Windows of the program besides the main one, leaving out tooltips and menus.
other_windows() {
  local x
  for x in $(xdotool search --onlyvisible --pid "$APP_PID" --name . 2>/dev/null); do
    [ "$x" != "$w" ] && xprop -id "$x" _NET_WM_WINDOW_TYPE 2>/dev/null | grep -qE 'NORMAL|DIALOG' && echo "$x"
  done
  return 0
}
has_other_window() { [ -n "$(other_windows)" ]; }
# A message box carries the program's title; a video window does not.
boxes() {
  local x
  for x in $(other_windows); do
    [ "$(xprop -id "$x" _NET_WM_NAME 2>/dev/null | sed -n 's/^_NET_WM_NAME(UTF8_STRING) = "\(.*\)"$/\1/p')" = "Kestrune 2" ] &&
      echo "$x"
  done
  return 0
}
has_box() { [ -n "$(boxes)" ]; }
# The video window is titled with the file's name, of the program's own class. (A notification-area
# icon is a typed window of the program's too: counted here, it once stood in for the video.)
has_video_window() { [ -n "$(xdotool search --onlyvisible --name '^2-clip\.avi$' 2>/dev/null)" ]; }
# The file list's rows 0 to 2, at heights inside the row whether rows are 12 pixels high (the
# layout's item height) or as high as the font's line plus 2 (15 pixels here).
click_row() {
  local y=(6 19 33)
  click_client "$w" 30 "${y[$1]}"
}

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

# Double click on the first row plays the WAV: its one stream on the sound server, heard.
click_client "$w" 30 8
xdotool click --repeat 2 --delay 60 1
wait_until 10 playing_alone || fail "the WAV does not play alone after a double click: $(heard)"

# The AVI's row, the play button: the AVI opens a video window of its own (not a message box) and
# its sound plays, in place of the WAV's.
click_row 1
click_client "$w" $BTN_PLAY
wait_until 10 has_video_window || fail "no video window"
has_box && fail "a message box came with the video: $(cat "$E2E_DIR/app.log")"
wait_until 10 playing_alone || fail "the video's sound does not play alone: $(heard)"

# And the MIDI file, through the soundfont, chosen by a click on its row (the video window may hold
# the keyboard focus), while the AVI still plays. Its notes, not the AVI's 440 Hz tone, reach the
# sound server, and no box opens.
click_row 2
click_client "$w" $BTN_PLAY
# The soundfont's piano sounds some 30 dB below the test tones (about 0.008 RMS into this sink), so
# its bar is the silence bound: anything above it is heard.
wait_until 10 playing_alone 0.005 || fail "the MIDI file does not play alone: $(heard)"
got=$(heard_share 440) && share=$got || share=""
has_box && fail "a message box came with the MIDI file: $(cat "$E2E_DIR/app.log")"
[ -n "$share" ] || fail "no sound while the MIDI file plays: $got"
awk -v s="$share" 'BEGIN { exit !(s < 0.2) }' || fail "the AVI's tone plays instead of the MIDI file (440 Hz share $share)"
one_stream || fail "the MIDI file's stream is not alone: $(heard)"
kill -0 "$APP_PID" || fail "the program died"
echo "PASS"
