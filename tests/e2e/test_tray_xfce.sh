#!/usr/bin/env bash
# The notification-area icon on XFCE (xfwm4 and xfce4-panel as Debian installs them, the panel's
# default layout). Its notification area hosts status-notifier items as well as XEmbed icons, and
# answers a right click on an item of the former with a menu of its own ("Properties", "Move",
# "Remove", "Panel"): the program never hears of it. By mouse, as a user would: a left click hides
# the window and the next shows it where it was, a double click toggles once, the icon comes back
# when the panel restarts, and a right click saves the settings and ends the program with exit code 0.
source "$(dirname "$0")/lib.sh"
e2e_setup --xfce

# The panel is a status-notifier host too: the road Qt's own icon would take here.
gdbus call --session --dest org.kde.StatusNotifierWatcher --object-path /StatusNotifierWatcher \
  --method org.freedesktop.DBus.Properties.Get org.kde.StatusNotifierWatcher IsStatusNotifierHostRegistered |
  grep -q true || fail "the XFCE panel registered no status-notifier host"

# The panel windows on the screen, as "x y w h" lines.
panels() {
  local p
  for p in $(xdotool search --onlyvisible --classname xfce4-panel 2>/dev/null); do
    xwininfo -id "$p" | awk '/Absolute upper-left X/{x=$4} /Absolute upper-left Y/{y=$4} /Width/{w=$2}
      /Height/{h=$2} END{print x, y, w, h}'
  done
}
# The notification area's own window, "x y w h": the plugin runs in a process of its own
# ("wrapper-2.0"), a child of this display's panel, whose window in a panel is the area.
systray_area() {
  local panel="" pid w
  for w in $(xdotool search --onlyvisible --classname xfce4-panel 2>/dev/null); do
    panel=$(xdotool getwindowpid "$w" 2>/dev/null) && break
  done
  [ -n "$panel" ] || return 1
  pid=$(pgrep -P "$panel" -f libsystray.so | head -1)
  [ -n "$pid" ] || return 1
  for w in $(xdotool search --onlyvisible --pid "$pid" 2>/dev/null); do
    xwininfo -id "$w" | awk '/Absolute upper-left X/{x=$4} /Absolute upper-left Y/{y=$4} /Width/{w=$2}
      /Height/{h=$2} END{if (w >= 16 && h >= 16) print x + int(w / 2), y + int(h / 2)}'
  done | while read -r x y; do in_panel "$x" "$y" && echo "$x $y"; done | head -1
}
sni_items() {
  gdbus call --session --dest org.kde.StatusNotifierWatcher --object-path /StatusNotifierWatcher \
    --method org.freedesktop.DBus.Properties.Get org.kde.StatusNotifierWatcher RegisteredStatusNotifierItems
}
# in_panel <x> <y>: the point lies on one of the panels.
in_panel() {
  panels | awk -v x="$1" -v y="$2" '$1 <= x && x < $1 + $3 && $2 <= y && y < $2 + $4 {inside = 1}
    END {exit !inside}'
}
# The program's icon in the panel: "x y" of its centre. Its own window, docked in the notification
# area, where it has one; where it has none, it is a status-notifier item that the panel draws
# itself, alone in the notification area, whose middle is then the icon's.
panel_icon_centre() {
  local xy
  xy=$(tray_icon_centre)
  if [ -n "$xy" ]; then
    # On a panel, not left on the desktop.
    in_panel $xy || return 1
  elif sni_items | grep -q StatusNotifierItem; then
    xy=$(systray_area)
  fi
  [ -n "$xy" ] || return 1
  echo "$xy"
}
icon_in_panel() { [ -n "$(panel_icon_centre)" ]; }
click_icon() {
  local xy
  wait_until 5 icon_in_panel || fail "no icon in the panel"
  xy=($(panel_icon_centre)) || fail "no icon in the panel"
  pointer_to "${xy[0]}" "${xy[1]}"
  # Separate clicks must not merge into a double click.
  sleep 0.7
  xdotool click ${2:+--repeat $2 --delay 80} "${1:-1}"
}

# The tool tip's text is read as a screen reader reads it.
e2e_accessibility
start_app
w=$(wait_window "Kestrune 2" "$APP_PID") || fail "main window did not appear"
wait_until 15 icon_in_panel || fail "the icon did not appear in the panel"
if [ -n "$(tray_icon_centre)" ]; then kind="a window of its own"; else kind="a status-notifier item"; fi
echo "the icon in XFCE's panel: $kind"

# The tool tip: the program's own over its own window, reading the program's title; the panel's,
# from the item, for an item.
tool_tips() { /usr/bin/python3 "$ATSPI_PROBE" tooltip "$APP_PID"; }
tool_tip_reads() { [ "$(tool_tips)" = "$1" ]; }
xy=($(panel_icon_centre))
pointer_to "${xy[0]}" "${xy[1]}"
xdotool mousemove_relative 1 1
if [ "$kind" = "a window of its own" ]; then
  wait_until 5 tool_tip_reads "Kestrune 2" || fail "the tool tip over the icon reads '$(tool_tips)'"
else
  item=$(sni_items | sed -n "s/.*'\([^/']*\)\(\/[^']*\)'.*/\1 \2/p")
  gdbus call --session --dest "${item% *}" --object-path "${item#* }" --method org.freedesktop.DBus.Properties.Get \
    org.kde.StatusNotifierItem ToolTip | grep -q "'Kestrune 2'" || fail "the item's tool tip does not name the program"
fi

# Left click hides, the next shows the window again where the user had moved it.
xdotool windowmove "$w" 100 120
sleep 0.3
before=$(client_origin "$w")
click_icon 1
wait_until 5 hidden "$w" || fail "left click did not hide the window"
click_icon 1
wait_until 5 viewable "$w" || fail "left click did not show the window"
sleep 0.3
[ "$(client_origin "$w")" = "$before" ] || fail "window moved: $before -> $(client_origin "$w")"

# A double click toggles once.
click_icon 1 2
sleep 0.5
viewable "$w" && fail "double click toggled twice"
click_icon 1
wait_until 5 viewable "$w" || fail "window did not come back"

# The middle button changes nothing.
click_icon 2
sleep 1
viewable "$w" || fail "a middle click on the icon hid the window"
kill -0 "$APP_PID" 2>/dev/null || fail "a middle click on the icon ended the program"

# The panel restarts: the icon is back in the new one and answers there.
"$SCRIPTS/desktop-session" restart-panel "$E2E_DIR/desktop" || fail "the panel did not restart"
wait_until 15 icon_in_panel || fail "the icon did not come back in the restarted panel"
kill -0 "$APP_PID" 2>/dev/null || fail "the program ended with the panel"
click_icon 1
wait_until 5 hidden "$w" || fail "left click in the restarted panel did not hide the window"
click_icon 1
wait_until 5 viewable "$w" || fail "left click in the restarted panel did not show the window"

# Right click: saved and ended, with no menu of the panel's in between.
click_icon 3
ends_saved "right click"
[ "${lines[1]}" = "$APP_DIR" ] || fail "ks2.dat: ${lines[*]}"
echo "PASS"
