#!/usr/bin/env bash
# The notification-area icon on a panel that hosts status-notifier items over D-Bus (no XEmbed tray):
# the calls the panel makes on a left, middle and right click, and the panel restarting.
source "$(dirname "$0")/lib.sh"
e2e_setup --no-tray
e2e_session_bus
printf '0\r\n%s\r\n0\r\n0\r\n0\r\n' "$MEDIA_DIR" >"$APP_DIR/ks2.dat"

WATCHER="$(dirname "$0")/helpers/sni_watcher.py"
# start_watcher <log>: a panel's watcher; returns once it owns its name.
start_watcher() {
  /usr/bin/python3 "$WATCHER" >"$1" 2>&1 &
  WATCHER_PID=$!
  E2E_PIDS+=("$WATCHER_PID")
  wait_until 10 grep -q "watcher ready" "$1" || fail "the watcher did not start: $(cat "$1")"
}
registered() { grep -q "^item " "$1"; }
item_in() { awk '/^item /{n=$2; p=$3} END{print n, p}' "$1"; }
sni() { gdbus call --session --dest "$ITEM" --object-path "$ITEM_PATH" --method "org.kde.StatusNotifierItem.$1" "${@:2}"; }
sni_prop() {
  gdbus call --session --dest "$ITEM" --object-path "$ITEM_PATH" --method org.freedesktop.DBus.Properties.Get \
    org.kde.StatusNotifierItem "$1"
}

start_watcher "$E2E_DIR/watcher1"
start_app
w=$(wait_window "Kestrune 2" "$APP_PID") || fail "main window did not appear"
wait_until 10 registered "$E2E_DIR/watcher1" || fail "the icon never registered with the watcher"
read -r ITEM ITEM_PATH < <(item_in "$E2E_DIR/watcher1")
sni_prop ToolTip | grep -q "'Kestrune 2'" || fail "the tool tip does not name the program: $(sni_prop ToolTip)"

# No menu of its own: a panel would show an empty menu instead of calling ContextMenu.
[ "$(sni_prop ItemIsMenu)" = "(<false>,)" ] || fail "the item says it is a menu"
menu=$(sni_prop Menu | sed -n "s/.*objectpath '\([^']*\)'.*/\1/p")
if [ -n "$menu" ] && [ "$menu" != "/" ]; then
  gdbus introspect --session --dest "$ITEM" --object-path "$menu" 2>/dev/null | grep -q com.canonical.dbusmenu &&
    fail "the item exports a menu at $menu"
fi

# Left click (Activate) hides the window and shows it again where the user had moved it.
xdotool windowmove "$w" 100 120
wait_until 5 bash -c "[ \"\$(xwininfo -id $w | awk '/Absolute upper-left X/{print \$4}')\" != \"\" ]"
sleep 0.3
before=$(client_origin "$w")
sni Activate 0 0 >/dev/null
wait_until 5 hidden "$w" || fail "Activate did not hide the window"
sni Activate 0 0 >/dev/null
wait_until 5 viewable "$w" || fail "Activate did not show the window"
sleep 0.3
[ "$(client_origin "$w")" = "$before" ] || fail "window moved: $before -> $(client_origin "$w")"

# Middle click (SecondaryActivate) does nothing, hidden or shown.
sni SecondaryActivate 0 0 >/dev/null
sleep 0.5
viewable "$w" || fail "SecondaryActivate hid the window"
kill -0 "$APP_PID" || fail "SecondaryActivate ended the program"

# The media panel's Raise brings a hidden window back in its place, and never hides a shown one.
sni Activate 0 0 >/dev/null
wait_until 5 hidden "$w" || fail "Activate did not hide the window"
mpris_raise() {
  gdbus call --session --dest org.mpris.MediaPlayer2.kestrune2 --object-path /org/mpris/MediaPlayer2 \
    --method org.mpris.MediaPlayer2.Raise >/dev/null
}
mpris_raise
wait_until 5 viewable "$w" || fail "Raise did not show the hidden window"
sleep 0.3
[ "$(client_origin "$w")" = "$before" ] || fail "Raise moved the window: $before -> $(client_origin "$w")"
mpris_raise
sleep 0.5
viewable "$w" || fail "Raise hid the shown window"

# The panel restarts: the icon registers with the new watcher by itself.
kill "$WATCHER_PID"
wait "$WATCHER_PID" 2>/dev/null || true
start_watcher "$E2E_DIR/watcher2"
wait_until 10 registered "$E2E_DIR/watcher2" || fail "the icon did not register again with a restarted watcher"
read -r ITEM ITEM_PATH < <(item_in "$E2E_DIR/watcher2")
sni Activate 0 0 >/dev/null
wait_until 5 hidden "$w" || fail "Activate after the restart did not hide the window"

# Right click (ContextMenu) saves the settings and ends the program with exit code 0, hidden or not.
rm -f "$APP_DIR/ks2.dat"
sni ContextMenu 0 0 >/dev/null 2>&1 || true  # the program may be gone before its reply
wait_exit "$APP_PID" 10
[ "$EXIT_CODE" -eq 0 ] || fail "ContextMenu: exit code $EXIT_CODE (124: still running)"
grep -q "$MEDIA_DIR" "$APP_DIR/ks2.dat" 2>/dev/null || fail "ContextMenu did not save the settings"
echo "PASS"
