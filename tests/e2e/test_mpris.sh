#!/usr/bin/env bash
# The desktop's media keys and media panel, on a private session bus: the calls a desktop makes,
# the real program and a real sound server.
source "$(dirname "$0")/lib.sh"
e2e_setup --sound --no-tray
e2e_session_bus

bash "$(dirname "$0")/../fixtures/make-media.sh" "$E2E_DIR/gen" 60 tone.wav >/dev/null
cp "$E2E_DIR/gen/tone.wav" "$MEDIA_DIR/1-tone.wav"
bash "$(dirname "$0")/../fixtures/make-media.sh" "$E2E_DIR/short" 1.5 tone.wav >/dev/null
cp "$E2E_DIR/short/tone.wav" "$MEDIA_DIR/2-short.wav"
printf '0\r\n%s\r\n0\r\n0\r\n0\r\n' "$MEDIA_DIR" >"$APP_DIR/ks2.dat"

NAME=org.mpris.MediaPlayer2.kestrune2
OBJ=/org/mpris/MediaPlayer2
call() { gdbus call --session --dest $NAME --object-path $OBJ --method "$@"; }
prop() { call org.freedesktop.DBus.Properties.Get "org.mpris.MediaPlayer2${1:+.$1}" "$2"; }
status_is() { [ "$(prop Player PlaybackStatus)" = "(<'$1'>,)" ]; }
# A media key: the desktop does not wait for anything but the reply.
key() { call "org.mpris.MediaPlayer2.Player.$1" >/dev/null; }
# A command the player must refuse while one of its boxes waits: an error reply, not a silent success.
refused() {
  local out
  if out=$(call "org.mpris.MediaPlayer2.$1" 2>&1); then fail "$1 behind $2 was taken: $out"; fi
  [[ $out == *"$NAME.Error.Busy"* ]] || fail "$1 behind $2: $out"
}

# What the desktop hears without asking: the property-change signals, as they come.
gdbus monitor --session --dest $NAME --object-path $OBJ >"$E2E_DIR/signals" 2>&1 &
E2E_PIDS+=($!)
heard() { grep -q "$1" "$E2E_DIR/signals"; }

start_app
w=$(wait_window "Kestrune 2" "$APP_PID") || fail "main window did not appear"
wait_until 10 bus_has_name $NAME || fail "the player is not on the session bus"

[ "$(prop "" Identity)" = "(<'Kestrune 2'>,)" ] || fail "Identity: $(prop "" Identity)"
[ "$(prop "" DesktopEntry)" = "(<'kestrune2'>,)" ] || fail "DesktopEntry: $(prop "" DesktopEntry)"
for p in ":CanRaise:true" ":CanQuit:true" ":HasTrackList:false" "Player:CanPlay:false" "Player:CanPause:false" \
  "Player:CanControl:true" "Player:CanGoNext:false" "Player:CanGoPrevious:false" "Player:CanSeek:false"; do
  IFS=: read -r iface name want <<<"$p"
  [ "$(prop "$iface" "$name")" = "(<$want>,)" ] || fail "$name: $(prop "$iface" "$name"), expected $want"
done
status_is Stopped || fail "status before anything opened: $(prop Player PlaybackStatus)"
[ "$(prop Player Metadata)" = "(<@a{sv} {}>,)" ] || fail "metadata with nothing open: $(prop Player Metadata)"

# Nothing opened, nothing selected: the keys do nothing, and open no box over the user's work (the
# window's own buttons keep their messages).
box() { windows_named "Kestrune 2" "$APP_PID" | grep -v "^$w$" || true; }
box_up() { [ -n "$(box)" ]; }
for k in Stop PlayPause Play; do key $k; done
status_is Stopped || fail "status after keys with nothing to play: $(prop Player PlaybackStatus)"

# Select the tone: now there is something to play, and the desktop is told so. A box left by the keys
# above would block this click and the play below.
click_client "$w" 30 8
wait_until 5 heard "'CanPlay': <true>" || fail "no PropertiesChanged for CanPlay: $(prop Player CanPlay)"
key PlayPause
wait_until 10 status_is Playing || fail "PlayPause did not play: $(prop Player PlaybackStatus)"
[ -z "$(box)" ] || fail "a key with nothing to act on opened a box"
wait_until 10 audible || fail "playing, but the sound server hears nothing"
wait_until 5 heard "'PlaybackStatus': <'Playing'>" || fail "no PropertiesChanged for Playing"
heard "'CanPause': <true>" || fail "no PropertiesChanged for CanPause"
meta=$(prop Player Metadata)
url="file://$(python3 -c 'import sys, urllib.parse; print(urllib.parse.quote(sys.argv[1]))' "$MEDIA_DIR/1-tone.wav")"
[[ $meta == *"'xesam:title': <'1-tone.wav'>"* ]] || fail "metadata does not name the file: $meta"
[[ $meta == *"'xesam:url': <'$url'>"* ]] || fail "metadata URL is not $url: $meta"
[[ $meta == *"'mpris:trackid': <objectpath '/"* ]] || fail "metadata has no track id: $meta"
[[ $meta =~ \'mpris:length\':\ \<int64\ (5[89][0-9]{6}|60[0-9]{6})\> ]] || fail "length is not about 60 s: $meta"
heard "'xesam:title': <'1-tone.wav'>" || fail "no PropertiesChanged for the new file"

# The key again pauses the real sound, like the pause button (its look included).
key PlayPause
wait_until 10 status_is Paused || fail "PlayPause did not pause: $(prop Player PlaybackStatus)"
wait_until 10 silent || fail "paused, but the sound goes on"
wait_until 5 heard "'PlaybackStatus': <'Paused'>" || fail "no PropertiesChanged for Paused"
p1=$(prop Player Position)
# Pause while paused does nothing; Play resumes from the same place.
key Pause
sleep 0.5
status_is Paused || fail "Pause while paused changed the status to $(prop Player PlaybackStatus)"
key Play
wait_until 10 status_is Playing || fail "Play did not resume: $(prop Player PlaybackStatus)"
wait_until 10 audible || fail "resumed, but no sound"
p2=$(prop Player Position)
[[ $p1 =~ int64\ ([0-9]+) ]] && a=${BASH_REMATCH[1]}
[[ $p2 =~ int64\ ([0-9]+) ]] && b=${BASH_REMATCH[1]}
[ "${a:-0}" -gt 0 ] && [ "$b" -ge "$a" ] && [ "$b" -lt $((a + 5000000)) ] ||
  fail "resume did not continue from the paused position ($p1 -> $p2)"

# Stop: the stop button.
key Stop
wait_until 10 status_is Stopped || fail "Stop did not stop: $(prop Player PlaybackStatus)"
wait_until 10 silent || fail "stopped, but the sound goes on"
wait_until 5 heard "'PlaybackStatus': <'Stopped'>" || fail "no PropertiesChanged for Stopped"
heard "'CanPause': <false>" || fail "no PropertiesChanged for CanPause after the stop"

# Behind the about box the keys wait like the window's buttons, and the desktop hears why.
click_client "$w" $BTN_ABOUT
a=$(wait_window "about" "$APP_PID") || fail "about box did not open"
refused Player.Play "the about box"
status_is Stopped || fail "Play behind the about box: $(prop Player PlaybackStatus)"
silent || fail "Play behind the about box: the tone sounds"
viewable "$a" || fail "the about box went away"
xdotool windowactivate --sync "$a" key Return 2>/dev/null || xdotool key Return
wait_until 5 hidden "$a" || fail "Enter did not close the about box"

# An error report with the tone still selected: a refresh of a folder that went away. The folder is
# back before the box is answered, so the selected file could be played.
mv "$MEDIA_DIR" "$MEDIA_DIR.away"
click_client "$w" $BTN_REFRESH
wait_until 10 box_up || fail "no error report for the missing folder"
mv "$MEDIA_DIR.away" "$MEDIA_DIR"
b=$(box)
[ "$(wc -w <<<"$b")" -eq 1 ] || fail "expected one error report, found: $b"
for k in Player.Play Player.PlayPause Player.Stop Quit; do refused $k "the error report"; done
status_is Stopped || fail "keys behind the error report: $(prop Player PlaybackStatus)"
silent || fail "keys behind the error report: the tone sounds"
viewable "$b" || fail "the error report went away"
[ "$(box)" = "$b" ] || fail "the keys opened another box: $(box)"
kill -0 "$APP_PID" 2>/dev/null || fail "Quit behind the error report ended the program"
xdotool windowactivate --sync "$b" key Return 2>/dev/null || xdotool key Return
wait_until 5 hidden "$b" || fail "the error report did not close"
# Answered: the keys act again.
key Play
wait_until 10 status_is Playing || fail "Play after the error report: $(prop Player PlaybackStatus)"
wait_until 10 audible || fail "playing after the error report, but no sound"
key Stop
wait_until 10 status_is Stopped || fail "Stop after the error report: $(prop Player PlaybackStatus)"

# With repeat on, a short medium comes round again: the desktop hears that the position jumped back.
click_client "$w" $BTN_REPEAT
click_client "$w" 30 20
key PlayPause
wait_until 10 status_is Playing || fail "PlayPause did not play the second file: $(prop Player PlaybackStatus)"
[[ $(prop Player Metadata) == *"'xesam:title': <'2-short.wav'>"* ]] || fail "metadata after the switch: $(prop Player Metadata)"
wait_until 15 heard "Player.Seeked (int64" || fail "no Seeked when repeat restarted the medium"
status_is Playing || fail "status after the repeat: $(prop Player PlaybackStatus)"
wait_until 10 audible || fail "no sound after the repeat"

# Quit is the close button: the settings are saved, and the program ends with exit code 0.
rm -f "$APP_DIR/ks2.dat"
call org.mpris.MediaPlayer2.Quit >/dev/null 2>&1 || true  # the program may be gone before its reply
wait_exit "$APP_PID" 10
[ "$EXIT_CODE" -eq 0 ] || fail "Quit: exit code $EXIT_CODE (124: still running)"
[ -s "$APP_DIR/ks2.dat" ] || fail "Quit did not save the settings"
grep -q "$MEDIA_DIR" "$APP_DIR/ks2.dat" || fail "saved settings lost the folder: $(cat "$APP_DIR/ks2.dat")"
echo "PASS"
