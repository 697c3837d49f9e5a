#!/usr/bin/env bash
# Another local user cannot lock this user out: with the session's runtime directory open to everyone
# and another user's lock file in it, held by that user, the program still starts, keeps its own lock
# in a private directory of this user's, and a second copy is still refused.
source "$(dirname "$0")/lib.sh"
need_root "running a process as another user needs root"
e2e_setup --no-tray

other=65534  # nobody
chmod 711 "$E2E_DIR"
shared="$E2E_DIR/shared"
mkdir -m 1777 "$shared"
# The holder is one process (bash becomes sleep, keeping the locked descriptor) so cleanup ends it;
# it waits for the lock, which the check below takes for a moment.
setpriv --reuid=$other --regid=$other --clear-groups \
  bash -c 'exec 9>>"$1" && flock 9 && exec sleep 300' _ "$shared/NVks2" >/dev/null 2>&1 &
E2E_PIDS+=($!)
wait_until 10 bash -c "[ \"\$(stat -c %u '$shared/NVks2')\" = $other ] && ! flock --nonblock '$shared/NVks2' true" ||
  fail "the other user's lock was not taken"

export XDG_RUNTIME_DIR="$shared"
start_app
w=$(wait_window "Kestrune 2" "$APP_PID") || fail "another user's lock file kept the program from starting: $(cat "$E2E_DIR/app.log")"

private="$HOME/.cache/kestrune2"
[ "$(stat -c '%u %a' "$private")" = "0 700" ] || fail "lock directory $(stat -c '%u %a' "$private")"
[ "$(stat -c '%u %a %F' "$private/NVks2")" = "0 600 regular empty file" ] ||
  fail "lock file $(stat -c '%u %a %F' "$private/NVks2")"
[ "$(stat -c %u "$shared/NVks2")" = $other ] || fail "the other user's file was taken over"

"$APP_DIR/ks2" && fail "a second copy was not refused" || rc=$?
[ "$rc" -eq 1 ] || fail "a second copy ended with exit code $rc"
kill -0 "$APP_PID" || fail "the first copy ended"

click_client "$w" $BTN_CLOSE
wait_exit "$APP_PID" 10
[ "$EXIT_CODE" -eq 0 ] || fail "close button: exit code $EXIT_CODE (124: still running): $(tail -n 60 "$E2E_DIR/app.log")"
echo "PASS"
