#!/usr/bin/env bash
# The notification-area icon and the two dialogs, by mouse and keyboard on a real desktop.
source "$(dirname "$0")/lib.sh"
e2e_setup

# A checksum of what a window shows.
picture_of() { import -window "$1" rgb:- 2>/dev/null | md5sum | cut -d' ' -f1; }
picture_changed() { [ "$(picture_of "$1")" != "$2" ]; }
# The program's message box (captioned like the main window, so told apart by its id); prints its id.
message_box() {
  local b
  for b in $(windows_named "Kestrune 2" "$APP_PID"); do
    [ "$b" != "$1" ] && { echo "$b"; return 0; }
  done
  return 1
}

# The waits below are bounds, not targets: the sanitizer run drives the instrumented program, which
# on a loaded machine takes seconds to frame a dialog.
start_app
w=$(wait_window "Kestrune 2" "$APP_PID") || fail "main window did not appear"
wait_until 10 tray_ready || fail "tray icon did not appear"

# Left press hides, the next shows the window again where the user had moved it.
xdotool windowmove "$w" 100 120
sleep 0.3
before=$(client_origin "$w")
click_tray 1
wait_until 15 hidden $w || fail "left click did not hide the window"
click_tray 1
wait_until 15 viewable $w || fail "left click did not show the window"
sleep 0.3
[ "$(client_origin "$w")" = "$before" ] || fail "window moved: $before -> $(client_origin "$w")"

# A double click toggles once: its second press is a double click, which does nothing.
click_tray 1 2
sleep 0.5
viewable "$w" && fail "double click toggled twice"
click_tray 1
wait_until 15 viewable $w || fail "window did not come back"

# The press acts, not the release: the window hides while the button is still down, and letting go
# changes nothing. The middle button changes nothing, shown or hidden.
click_tray 1 down
wait_until 15 hidden $w || fail "a left press (the button still down) did not hide the window"
xdotool mouseup 1
sleep 1
hidden "$w" || fail "the release of a left press showed the window again"
click_tray 2
sleep 1
hidden "$w" || fail "a middle click on the icon showed the hidden window"
click_tray 1
wait_until 15 viewable $w || fail "window did not come back after the middle click"
click_tray 2
sleep 1
viewable "$w" || fail "a middle click on the icon hid the window"
kill -0 "$APP_PID" 2>/dev/null || fail "a middle click on the icon ended the program"

# The options dialog opens on the main window's corner; picking the extended set changes the filter at once.
click_client "$w" $BTN_OPTION
d=$(wait_window "設定" "$APP_PID") || fail "options dialog did not open"
wait_until 15 framed "$d" || fail "dialog not framed"
sleep 0.2
[ "$(outer_origin "$d")" = "$(outer_origin "$w")" ] || fail "dialog at $(outer_origin "$d"), main at $(outer_origin "$w")"
click_client "$d" 170 40  # RG2's second item, "拡張"
xdotool key Return
wait_until 15 hidden $d || fail "Enter did not close the dialog"

# The about box: on the same corner, closed by Enter.
click_client "$w" $BTN_ABOUT
a=$(wait_window "about" "$APP_PID") || fail "about box did not open"
sleep 0.2
[ "$(outer_origin "$a")" = "$(outer_origin "$w")" ] || fail "about box at $(outer_origin "$a")"
xdotool key Return
wait_until 15 hidden $a || fail "Enter did not close the about box"
# And by its OK button, clicked: the button fills the box's bottom row (client 0,128 to 241,153).
click_client "$w" $BTN_ABOUT
a=$(wait_window "about" "$APP_PID") || fail "about box did not open again"
wait_until 15 framed "$a" || fail "about box not framed"
click_client "$a" 120 140
wait_until 15 hidden $a || fail "a click on OK did not close the about box"
viewable "$w" || fail "the main window went away with the about box"

# Right press saves and quits, also while the window is hidden: it ends while the button is still down.
click_tray 1
wait_until 15 hidden $w || fail "did not hide"
click_tray 3 down
ends_saved "right press (the button still down)"
xdotool mouseup 3
# First start: no settings yet, so the browser shows the program's own folder.
[ "${lines[0]}" = "0" ] && [ "${lines[1]}" = "$APP_DIR" ] && [ "${lines[3]}" = "1" ] && [ "${lines[4]}" = "0" ] ||
  fail "ks2.dat: ${lines[*]}"

# A restart restores what was saved. A right press while the options dialog is open saves the values
# from before the dialog: the choice made in it is lost with the cancelled dialog.
start_app
w=$(wait_window "Kestrune 2" "$APP_PID") || fail "restart: no window"
wait_until 10 tray_ready || fail "restart: no tray icon"
click_client "$w" $BTN_OPTION
d=$(wait_window "設定" "$APP_PID") || fail "options dialog did not open again"
wait_until 15 framed "$d" || fail "second dialog not framed"
sleep 0.3
shown=$(picture_of "$d")
click_client "$d" 170 21  # RG2's first item, "デフォルト"
# The click must have moved the choice, or the check below could not tell a cancelled choice from a missed click.
wait_until 15 picture_changed "$d" "$shown" || fail "the click on デフォルト did not take"
click_tray 3
wait_exit "$APP_PID" 10
[ "$EXIT_CODE" -eq 0 ] || fail "right click over the dialog: exit code $EXIT_CODE (124: still running)"
mapfile -t again < <(tr -d '\r' <"$APP_DIR/ks2.dat")
[ "${again[*]}" = "${lines[*]}" ] || fail "values changed: ${lines[*]} -> ${again[*]}"

# A message box blocks only the main window: the icon still hides and shows it, and a right press
# closes the box, saves and quits.
rm "$APP_DIR/ks2.dat"
start_app
w=$(wait_window "Kestrune 2" "$APP_PID") || fail "third start: no window"
wait_until 10 tray_ready || fail "third start: no tray icon"
click_client "$w" $BTN_PLAY  # nothing selected: "選択されてません"
wait_until 15 message_box "$w" || fail "no message box for play without a selection"
box=$(message_box "$w")
click_tray 1
wait_until 15 hidden $w || fail "left click with a message box open did not hide the window"
viewable "$box" || fail "the message box went away with the window"
click_tray 1
wait_until 15 viewable $w || fail "left click with a message box open did not show the window"
click_tray 3
wait_exit "$APP_PID" 10
[ "$EXIT_CODE" -eq 0 ] || fail "right click over a message box: exit code $EXIT_CODE (124: still running)"
mapfile -t third < <(tr -d '\r' <"$APP_DIR/ks2.dat")
[ "${#third[@]}" -eq 5 ] || fail "right click over a message box saved ${#third[@]} lines"
echo "PASS"
