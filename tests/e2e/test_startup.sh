#!/usr/bin/env bash
# Start-up on a real desktop: the window, the single-instance guard, and the close button.
source "$(dirname "$0")/lib.sh"
e2e_setup

start_app "$MEDIA_DIR/not-opened.wav"  # arguments are ignored
w=$(wait_window "Kestrune 2" "$APP_PID") || fail "main window did not appear"

# Client size and centring of the outer frame on the 1024x768 screen.
read -r cx cy < <(client_origin "$w")
size=$(xwininfo -id "$w" | awk '/Width:/{w=$2} /Height:/{h=$2} END{print w "x" h}')
[ "$size" = "297x186" ] || fail "client size $size"
wait_until 5 bash -c "xprop -id $w _NET_FRAME_EXTENTS | grep -q =" || fail "no frame extents"
sleep 0.3  # the window is re-centred once the frame is known
read -r cx cy < <(client_origin "$w")
read -r fl fr ft fb < <(xprop -id "$w" _NET_FRAME_EXTENTS | sed 's/.*= //; s/,//g')
ow=$((297 + fl + fr)) oh=$((186 + ft + fb))
[ $((cx - fl)) -eq $(((1024 - ow) / 2)) ] || fail "not centred horizontally: client x $cx, frame $fl"
[ $((cy - ft)) -eq $(((768 - oh) / 2)) ] || fail "not centred vertically: client y $cy, frame $ft"

# A second copy is refused at once with exit code 1 and shows nothing.
start=$SECONDS
"$APP_DIR/ks2" && fail "second copy was not refused" || rc=$?
[ "$rc" -eq 1 ] || fail "second copy exit code $rc"
[ $((SECONDS - start)) -le 2 ] || fail "refusal took too long"
kill -0 "$APP_PID" || fail "first copy disturbed"
[ "$(xdotool search --onlyvisible --name '^Kestrune 2$' | wc -l)" -eq 1 ] || fail "more than one window"

# After the first copy is killed outright, the next start succeeds.
kill -9 "$APP_PID"
wait "$APP_PID" 2>/dev/null || true
start_app
w=$(wait_window "Kestrune 2" "$APP_PID") || fail "restart after kill -9 failed"

# The close button ends the program with exit code 0 and leaves the settings beside it.
click_client "$w" $BTN_CLOSE
wait_exit "$APP_PID" 10
[ "$EXIT_CODE" -eq 0 ] || fail "close button: exit code $EXIT_CODE (124: still running)"
echo "PASS"
