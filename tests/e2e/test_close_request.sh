#!/usr/bin/env bash
# A close request from the desktop (the taskbar entry's Close, the window manager's close key) under a
# window manager that honours the window's Motif functions: it ends the program at once, without saving.
source "$(dirname "$0")/lib.sh"
e2e_setup --no-tray
# Metacity in place of the desktop's own window manager.
icewm=$(sed -n 2p "$E2E_DIR/desktop/pids")
kill "$icewm"
wait_until 10 bash -c "! kill -0 $icewm" || fail "the window manager did not leave"
HOME="$E2E_DIR/desktop/home" GSETTINGS_BACKEND=memory metacity --sm-disable --no-composite >"$E2E_DIR/wm.log" 2>&1 &
E2E_PIDS+=($!)
wait_until 10 bash -c "xprop -root _NET_WM_NAME 2>/dev/null; xprop -id \$(xprop -root _NET_SUPPORTING_WM_CHECK | sed 's/.*# //') _NET_WM_NAME | grep -qi metacity" ||
  fail "metacity did not start: $(cat "$E2E_DIR/wm.log")"

printf 'unchanged\r\n' >"$APP_DIR/ks2.dat"
start_app
w=$(wait_window "Kestrune 2" "$APP_PID") || fail "main window did not appear"
wait_until 10 framed "$w" || fail "metacity did not frame the window"
actions=$(xprop -id "$w" _NET_WM_ALLOWED_ACTIONS)
[[ $actions == *_NET_WM_ACTION_CLOSE* ]] || fail "the window manager does not offer Close: $actions"
wmctrl -c "Kestrune 2"
wait_exit "$APP_PID" 10
[ "$EXIT_CODE" -eq 0 ] || fail "close request: exit code $EXIT_CODE (124: still running)"
[ "$(cat "$APP_DIR/ks2.dat")" = $'unchanged\r' ] || fail "a close request saved the settings"
echo "PASS"
