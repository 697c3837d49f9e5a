#!/usr/bin/env bash
# A second start beside a running copy: refused with exit code 1 while the first copy's window is
# hidden in the notification area, which leaves it hidden; and a start made while the first copy is
# ending (a right press on its icon) is either refused or starts a copy that runs alone, never two.
source "$(dirname "$0")/lib.sh"
e2e_setup

# Copies of the program running now.
copies() { pgrep -x -f "$APP_DIR/ks2" | wc -l; }
shown_windows() { shown_named "Kestrune 2"; }

start_app
w=$(wait_window "Kestrune 2" "$APP_PID") || fail "main window did not appear"
wait_until 10 tray_ready || fail "tray icon did not appear"
click_tray 1
wait_until 15 hidden "$w" || fail "left click did not hide the window"

rc=0
(cd "$MEDIA_DIR" && exec "$APP_DIR/ks2") >"$E2E_DIR/second.log" 2>&1 || rc=$?
[ "$rc" -eq 1 ] || fail "a second start beside a hidden copy ended with exit code $rc"
sleep 1
hidden "$w" || fail "a refused second start showed the hidden window"
[ "$(shown_windows)" -eq 0 ] || fail "$(shown_windows) window(s) shown after a refused start"
kill -0 "$APP_PID" || fail "the first copy ended"
click_tray 1
wait_until 15 viewable "$w" || fail "the first copy no longer answers its icon"

# A start at several moments of the first copy's ending: launched just before the right press
# ("-"), with it, and some time after it. Each round ends with one copy running, its window up,
# which the next round ends.
launch_next() {
  (cd "$MEDIA_DIR" && exec "$APP_DIR/ks2") >"$E2E_DIR/next.log" 2>&1 &
  next=$!
  E2E_PIDS+=("$next")
}
for delay in - 0 0.05 0.2 0.5; do
  first=$APP_PID
  xy=($(tray_icon_centre))
  [ ${#xy[@]} -eq 2 ] || fail "no tray icon"
  pointer_to "${xy[0]}" "${xy[1]}"
  sleep 0.7  # not a double click with the press before
  if [ "$delay" = - ]; then
    launch_next
    xdotool click 3
  else
    xdotool click 3
    sleep "$delay"
    launch_next
  fi
  wait_exit "$first" 10
  [ "$EXIT_CODE" -eq 0 ] || fail "after ${delay}s: the ending copy's exit code $EXIT_CODE (124: still running)"
  # Refused, it ends at once (before it loads anything of the desktop); started, it runs on with its
  # window and icon.
  wait_exit "$next" 3
  if [ "$EXIT_CODE" -eq 124 ]; then
    APP_PID=$next
    w=$(wait_window "Kestrune 2" "$APP_PID") || fail "after ${delay}s: the new copy shows no window"
    wait_until 10 tray_ready || fail "after ${delay}s: the new copy has no tray icon"
  else
    [ "$EXIT_CODE" -eq 1 ] || fail "after ${delay}s: the start during the ending ended with exit code $EXIT_CODE"
    start_app
    w=$(wait_window "Kestrune 2" "$APP_PID") || fail "after ${delay}s: no start once the first had ended"
    wait_until 10 tray_ready || fail "after ${delay}s: no tray icon once the first had ended"
  fi
  [ "$(copies)" -eq 1 ] || fail "after ${delay}s: $(copies) copies running"
  [ "$(shown_windows)" -eq 1 ] || fail "after ${delay}s: $(shown_windows) windows named Kestrune 2"
  echo "start ${delay}s after the right press (-: just before): $([ "$APP_PID" = "$next" ] && echo "started once the first had ended" || echo refused)"
done
echo "PASS"
