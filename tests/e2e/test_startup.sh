#!/usr/bin/env bash
# Start-up on a real desktop: the window, the single-instance guard, and the close button.
source "$(dirname "$0")/lib.sh"
e2e_setup

# Arguments are ignored, Qt's own options included (a mirrored layout, another display platform).
: >"$APP_DIR/a.wav"  # a name in the file list, which opens on the program's folder
start_app "$MEDIA_DIR/not-opened.wav" -reverse -platform x
w=$(wait_window "Kestrune 2" "$APP_PID") || fail "main window did not appear: $(cat "$E2E_DIR/app.log")"

# Client size and centring of the outer frame on the 1024x768 screen, once the frame is known.
size=$(xwininfo -id "$w" | awk '/Width:/{w=$2} /Height:/{h=$2} END{print w "x" h}')
[ "$size" = "297x186" ] || fail "client size $size"
check_centred "$w" "at start-up"

# The file list reads left to right: the first name starts at the left edge.
left_dark=$(import -window "$w" -crop 40x12+2+2 +repage -colorspace gray -format "%[fx:minima]" info:)
awk -v d="$left_dark" 'BEGIN{exit !(d < 0.5)}' || fail "the file list is mirrored (no text at its left edge)"

# A second copy is refused at once with exit code 1 and shows nothing.
start=$SECONDS
"$APP_DIR/ks2" && fail "second copy was not refused" || rc=$?
[ "$rc" -eq 1 ] || fail "second copy exit code $rc"
[ $((SECONDS - start)) -le 2 ] || fail "refusal took too long"
kill -0 "$APP_PID" || fail "first copy disturbed"
[ "$(shown_named "Kestrune 2")" -eq 1 ] || fail "more than one window"

# After the first copy is killed outright, the next start succeeds.
kill -9 "$APP_PID"
wait "$APP_PID" 2>/dev/null || true
start_app
w=$(wait_window "Kestrune 2" "$APP_PID") || fail "restart after kill -9 failed"

# A window manager that frames the window late (a busy machine): the window still ends up centred.
kill -9 "$APP_PID"
wait "$APP_PID" 2>/dev/null || true
wm=$(sed -n 2p "$E2E_DIR/desktop/pids")
kill -STOP "$wm"
start_app
sleep 2  # the window manager's delay
kill -CONT "$wm"
w=$(wait_window "Kestrune 2" "$APP_PID") || fail "no window after a late window manager"
check_centred "$w" "after a late window manager"

# The taskbar's Close (the window manager's close request) ends the program at once, without saving.
printf 'unchanged\r\n' >"$APP_DIR/ks2.dat"
wmctrl -c "Kestrune 2"
wait_exit "$APP_PID" 10
[ "$EXIT_CODE" -eq 0 ] || fail "close from the taskbar: exit code $EXIT_CODE (124: still running)"
[ "$(cat "$APP_DIR/ks2.dat")" = $'unchanged\r' ] || fail "close from the taskbar saved the settings"
rm "$APP_DIR/ks2.dat"
start_app
w=$(wait_window "Kestrune 2" "$APP_PID") || fail "no window after the close from the taskbar"

# The close button ends the program with exit code 0 and leaves the settings beside it.
click_client "$w" $BTN_CLOSE
wait_exit "$APP_PID" 10
[ "$EXIT_CODE" -eq 0 ] || fail "close button: exit code $EXIT_CODE (124: still running)"
[ -s "$APP_DIR/ks2.dat" ] || fail "the close button did not save the settings"
echo "PASS"
