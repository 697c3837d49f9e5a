#!/usr/bin/env bash
# A right press on the notification-area icon while a file takes seconds to open: nothing is saved and
# the program runs on while the open waits. The open ends in its error box (the quit waits behind
# it, as everything held during a handler waits for its report); once that is closed the program
# saves its settings and ends with exit code 0.
source "$(dirname "$0")/lib.sh"
e2e_setup --sound

# A file the engine waits on until its open bound (as in the responsiveness test): the head of a real
# RealMedia file, then a 20 GB hole that the demuxer steps through for hours. The hole takes no disk.
bash "$(dirname "$0")/../fixtures/make-media.sh" "$E2E_DIR/gen" 3 clip.rm >/dev/null
head -c 100 "$E2E_DIR/gen/clip.rm" >"$MEDIA_DIR/stall.rm"
truncate -s 20G "$MEDIA_DIR/stall.rm"
# The browser on the media folder with the extended filter (line 4), which lists .rm.
printf '0\r\n%s\r\n0\r\n1\r\n0\r\n' "$MEDIA_DIR" >"$APP_DIR/ks2.dat"

start_app
w=$(wait_window "Kestrune 2" "$APP_PID") || fail "main window did not appear: $(cat "$E2E_DIR/app.log")"
wait_until 20 tray_ready || fail "no icon in the tray"
TRAY_AT=$($TRAY_LOCATOR)
# Read at the start; what the quit saves is a file of its own.
rm "$APP_DIR/ks2.dat"

# The open, by a double click on the file's row; the right press a second into it.
click_client "$w" 30 6
xdotool click --repeat 2 --delay 60 1
sleep 1
click_tray 3
pressed=$SECONDS
# While the open lasts, the press has done nothing yet.
sleep 1
kill -0 "$APP_PID" 2>/dev/null || fail "the right press ended the program while the open waited"
[ ! -e "$APP_DIR/ks2.dat" ] || fail "the right press saved the settings while the open waited"
box() { windows_named "Kestrune 2" "$APP_PID" | grep -v "^$w$"; }
box_up() { [ -n "$(box)" ]; }
wait_until 30 box_up || fail "the open showed no error box (the program $(kill -0 "$APP_PID" 2>/dev/null && echo runs || echo ended))"
# The open really waited: its box came only once its bound had passed.
[ $((SECONDS - pressed)) -ge 2 ] || fail "the error box came $((SECONDS - pressed)) s after the press: the open did not wait"
sleep 0.5
kill -0 "$APP_PID" 2>/dev/null || fail "the program ended with the open's error box up"
[ ! -e "$APP_DIR/ks2.dat" ] || fail "the settings were saved with the open's error box up"
b=$(box)
b=${b%%$'\n'*}
xdotool windowactivate --sync "$b" key Return 2>/dev/null || xdotool key Return
ends_saved "right press on the icon during the open, its error box closed"
[ "${lines[1]}" = "$MEDIA_DIR" ] || fail "the saved folder is '${lines[1]}', not the media folder"
[ "${lines[3]}" = 1 ] || fail "the saved filter set is '${lines[3]}', not the extended one"
echo "PASS"
