#!/usr/bin/env bash
# The window keeps answering while a file that cannot preroll opens: a desktop's property reads on
# the session bus come back within 100 ms all through the wait, and a click on the repeat toggle
# made during the wait takes effect once the open has ended (its error box closed), not lost.
source "$(dirname "$0")/lib.sh"
e2e_setup --sound --no-tray
e2e_session_bus
PY=/usr/bin/python3  # the system's, where Debian's python3-gi lives
PROBER="$(dirname "$0")/helpers/read_prober.py"

# A file that keeps the open waiting for seconds, and not only because it is short: the first 100
# bytes of a real RealMedia file (its file header and the start of a stream header), then a 20 GB
# hole. The RealMedia demuxer finds no valid chunk in the zeros and steps through them ten bytes a
# read, which takes hours (gst-play-1.0 is still reading it after minutes), so the source never
# reaches the end of the file and nothing ever prerolls: the open lasts until the engine gives up.
# The hole takes no disk space.
bash "$(dirname "$0")/../fixtures/make-media.sh" "$E2E_DIR/gen" 3 clip.rm tone.wav >/dev/null
cp "$E2E_DIR/gen/tone.wav" "$MEDIA_DIR/1-tone.wav"
head -c 100 "$E2E_DIR/gen/clip.rm" >"$MEDIA_DIR/stall.rm"
truncate -s 20G "$MEDIA_DIR/stall.rm"
# The browser on the media folder with the extended filter (line 4), which lists .rm; repeat off.
printf '0\r\n%s\r\n0\r\n1\r\n0\r\n' "$MEDIA_DIR" >"$APP_DIR/ks2.dat"

NAME=org.mpris.MediaPlayer2.kestrune2
start_app
w=$(wait_window "Kestrune 2" "$APP_PID") || fail "main window did not appear"
wait_until 10 bus_has_name $NAME || fail "the player is not on the session bus"

"$PY" "$PROBER" probe "$E2E_DIR/reads" 20 &
E2E_PIDS+=($!)
wait_until 10 grep -q ' ok$' "$E2E_DIR/reads" || fail "the prober's reads got no answer"
status_is() {
  [ "$(gdbus call --session --dest $NAME --object-path /org/mpris/MediaPlayer2 --method \
    org.freedesktop.DBus.Properties.Get org.mpris.MediaPlayer2.Player PlaybackStatus)" = "(<'$1'>,)" ]
}
box() { windows_named "Kestrune 2" "$APP_PID" | grep -v "^$w$"; }
box_up() { [ -n "$(box)" ]; }
now() { date +%s.%N; }

# A WAV played and stopped first, so GStreamer's own start-up is over before the measured open.
click_client "$w" 30 6
xdotool click --repeat 2 --delay 60 1
wait_until 20 status_is Playing || fail "the WAV did not play"
click_client "$w" $BTN_STOP
wait_until 10 status_is Stopped || fail "the WAV did not stop"
sleep 0.5

# Open the file, and while it waits, click the repeat toggle once.
click_client "$w" 30 19
t0=$(now)
xdotool click --repeat 2 --delay 60 1
sleep 1
click_client "$w" $BTN_REPEAT
wait_until 30 box_up || fail "opening the file showed no error box"
t1=$(now)
read -r longest count < <("$PY" "$PROBER" longest "$E2E_DIR/reads" "$t0" "$t1")
waited=$(awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.1f", b - a }')
# Without a wait of some seconds the test proves nothing about one.
awk -v s="$waited" 'BEGIN { exit !(s >= 2) }' || fail "the open ended after ${waited} s: the file did not keep it waiting"

problems=()
awk -v l="$longest" 'BEGIN { exit !(l != "none" && l < 100) }' ||
  problems+=("during the ${waited} s open the longest D-Bus read took ${longest} ms (${count} reads), not under 100 ms")

# The error box closes with the keyboard; then the close button saves the settings, repeat included.
b=$(box)
b=${b%%$'\n'*}
xdotool windowactivate --sync "$b" key Return 2>/dev/null || xdotool key Return
wait_until 10 hidden "$b" || fail "the error box did not close with Return"
sleep 0.5
click_client "$w" $BTN_CLOSE
wait_exit "$APP_PID" 15
[ "$EXIT_CODE" -eq 0 ] || fail "close button: exit code $EXIT_CODE (124: still running)"
repeat=$(sed -n '3p' "$APP_DIR/ks2.dat" | tr -d '\r')
[ "$repeat" = 1 ] || problems+=("the repeat click made during the open was lost: saved repeat is '$repeat', not 1")

[ ${#problems[@]} -eq 0 ] || fail "$(IFS=';'; echo "${problems[*]}" | sed 's/;/; /g')"
echo "PASS"
