#!/usr/bin/env bash
# The window answers from the moment it shows: a desktop reading the player's state on the session bus
# (one read every 20 ms, each once the last is answered) has at least ten reads answered in the first
# second after the window maps, while the icon docks in the tray and the rest of start-up runs. A
# window that stood still for most of that second (start-up work done on the spot) answers a few.
source "$(dirname "$0")/lib.sh"
e2e_setup
e2e_session_bus
PY=/usr/bin/python3  # the system's, where Debian's python3-gi lives
PROBER="$(dirname "$0")/helpers/read_prober.py"
now() { date +%s.%N; }

# The reads begin before the program: until it takes its name on the bus, the bus refuses them at once.
"$PY" "$PROBER" probe "$E2E_DIR/reads" 20 &
E2E_PIDS+=($!)
wait_until 10 grep -q '^read ' "$E2E_DIR/reads" || fail "the prober made no reads"
start_app
w=$(wait_window "Kestrune 2" "$APP_PID") || fail "main window did not appear: $(cat "$E2E_DIR/app.log")"
# Found a little after it mapped: the second counted starts late, if anything.
mapped=$(now)
sleep 1.5
answered=$("$PY" "$PROBER" answered "$E2E_DIR/reads" "$mapped" "$(awk -v t="$mapped" 'BEGIN { printf "%.6f", t + 1 }')")
[ "$answered" -ge 10 ] || fail "in the first second after the window mapped, $answered reads were answered, not at least 10"
wait_until 10 tray_ready || fail "no icon in the tray"
click_client "$w" $BTN_CLOSE
wait_exit "$APP_PID" 10
[ "$EXIT_CODE" -eq 0 ] || fail "close button: exit code $EXIT_CODE (124: still running)"
echo "PASS answered=$answered"
