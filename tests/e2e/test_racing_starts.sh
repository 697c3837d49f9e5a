#!/usr/bin/env bash
# Fifty copies started at the same moment by the same user on the same display: one window comes
# up and stays, the other 49 are refused with exit code 1, and once the survivor is killed the
# guard is free for the next start.
source "$(dirname "$0")/lib.sh"
e2e_setup --no-tray

copies=50
gate="$E2E_DIR/gate"
mkfifo "$gate"
pids=()
for _ in $(seq $copies); do
  # Each copy waits at the gate (opening a FIFO blocks until a writer comes), then all go at once.
  (
    exec 3<"$gate"
    exec 3<&-
    cd "$MEDIA_DIR"
    exec "$APP_DIR/ks2"
  ) >/dev/null 2>&1 &
  pids+=($!)
  E2E_PIDS+=($!)
done
sleep 0.5
exec 4>"$gate"
exec 4>&-

# Every copy but one ends; a refused copy ends at once, but fifty Qt-linked processes on a small
# machine take a while to load.
deadline=$((SECONDS + 60))
while :; do
  running=()
  for pid in "${pids[@]}"; do kill -0 "$pid" 2>/dev/null && running+=("$pid"); done
  [ ${#running[@]} -le 1 ] && break
  [ $SECONDS -lt $deadline ] || fail "${#running[@]} copies still running after 60 s"
  sleep 0.2
done
[ ${#running[@]} -eq 1 ] || fail "no copy survived"
survivor=${running[0]}

refused=0
for pid in "${pids[@]}"; do
  [ "$pid" = "$survivor" ] && continue
  rc=0
  wait "$pid" || rc=$?
  [ "$rc" -eq 1 ] || fail "copy $pid ended with exit code $rc, not 1"
  refused=$((refused + 1))
done
[ $refused -eq $((copies - 1)) ] || fail "$refused copies refused"

w=$(wait_window "Kestrune 2" "$survivor") || fail "the surviving copy shows no window"
# It stays, and it is the only window of the program on the display.
sleep 2
kill -0 "$survivor" || fail "the surviving copy ended"
viewable "$w" || fail "the surviving window is gone"
n=$(xdotool search --onlyvisible --name '^Kestrune 2$' | wc -l)
[ "$n" -eq 1 ] || fail "$n windows named Kestrune 2"

# Killed outright, it leaves the guard free.
kill -9 "$survivor"
wait "$survivor" 2>/dev/null || true
start_app
wait_window "Kestrune 2" "$APP_PID" >/dev/null || fail "no start after the survivor was killed"
"$APP_DIR/ks2" && fail "a copy beside the new one was not refused" || rc=$?
[ "$rc" -eq 1 ] || fail "a copy beside the new one ended with exit code $rc"
echo "PASS"
