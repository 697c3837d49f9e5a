#!/usr/bin/env bash
# A Wayland session (weston, headless, with XWayland): the window goes through XWayland so it keeps
# its size and frame hints; with only Wayland there, or when the user asks for it, the program
# still starts and ends cleanly. Weston's headless seat has no input, so the test drives the
# program over its media-player interface on a private session bus.
source "$(dirname "$0")/lib.sh"
E2E_PIDS=()
trap e2e_cleanup EXIT
export HOME="$E2E_DIR/home" XDG_RUNTIME_DIR="$E2E_DIR/run"
mkdir -p "$HOME" "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
"$SCRIPTS/sound-server" start "$E2E_DIR/sound" >/dev/null
set -a
# shellcheck disable=SC1091
source "$E2E_DIR/sound/env"
set +a
e2e_session_bus

weston --backend=headless-backend.so --xwayland --socket=ks2-wayland --width=1024 --height=768 --idle-time=0 \
  >"$E2E_DIR/weston.log" 2>&1 &
E2E_PIDS+=($!)
wait_until 15 grep -q "xserver listening on display" "$E2E_DIR/weston.log" || fail "weston: $(cat "$E2E_DIR/weston.log")"
XWAYLAND_DISPLAY=$(sed -n 's/.*xserver listening on display \(:[0-9]*\).*/\1/p' "$E2E_DIR/weston.log")
export WAYLAND_DISPLAY=ks2-wayland XDG_SESSION_TYPE=wayland
unset QT_QPA_PLATFORM DISPLAY

APP_DIR="$E2E_DIR/app"
MEDIA_DIR="$E2E_DIR/media"
mkdir -p "$APP_DIR" "$MEDIA_DIR"
cp "$E2E_BIN" "$APP_DIR/ks2"
cp "$(dirname "$E2E_BIN")/ks2engine.so" "$APP_DIR/"  # the engine, found beside the program
saved_settings() { printf '0\r\n%s\r\n0\r\n0\r\n0\r\n' "$MEDIA_DIR"; }
settings() { saved_settings >"$APP_DIR/ks2.dat"; }

NAME=org.mpris.MediaPlayer2.kestrune2
mpris() { gdbus call --session --dest $NAME --object-path /org/mpris/MediaPlayer2 --method "$@"; }
status() { mpris org.freedesktop.DBus.Properties.Get org.mpris.MediaPlayer2.Player PlaybackStatus; }
# quit_saved <what>: Quit is the close button: exit code 0 and the five lines written again.
quit_saved() {
  rm -f "$APP_DIR/ks2.dat"
  mpris org.mpris.MediaPlayer2.Quit >/dev/null 2>&1 || true
  wait_exit "$APP_PID" 15
  [ "$EXIT_CODE" -eq 0 ] || fail "$1: exit code $EXIT_CODE (124: still running); log: $(cat "$E2E_DIR/app.log")"
  cmp -s <(saved_settings) "$APP_DIR/ks2.dat" ||
    fail "$1: the settings were not saved as loaded: $(od -c "$APP_DIR/ks2.dat" 2>&1 | head -5)"
}
x_windows() { DISPLAY=$XWAYLAND_DISPLAY windows_named "$1" "$APP_PID"; }

# XWayland there, no platform asked for: the window is an X11 one, at its fixed client size.
settings
DISPLAY=$XWAYLAND_DISPLAY start_app
wait_until 15 bus_has_name $NAME || fail "XWayland: the program did not come up: $(cat "$E2E_DIR/app.log")"
wait_until 10 bash -c "[ -n \"\$(DISPLAY=$XWAYLAND_DISPLAY xdotool search --onlyvisible --pid $APP_PID --name '^Kestrune 2\$')\" ]" ||
  fail "XWayland: no X11 window; the program chose native Wayland"
w=$(x_windows "Kestrune 2")
size=$(DISPLAY=$XWAYLAND_DISPLAY xwininfo -id "$w" | awk '/Width:/{w=$2} /Height:/{h=$2} END{print w "x" h}')
[ "$size" = "297x186" ] || fail "XWayland: client size $size"
hints=$(DISPLAY=$XWAYLAND_DISPLAY xprop -id "$w" _MOTIF_WM_HINTS)
[[ $hints == *"= 0x3, 0x24, 0xa,"* ]] || fail "XWayland: frame hints $hints"
[ "$(status)" = "(<'Stopped'>,)" ] || fail "XWayland: status $(status)"
quit_saved "XWayland"

# A message box opens there too: a saved folder that is gone is reported before the window shows.
# Nothing can answer it on this seat, and the media keys wait behind it, so the run ends by a signal.
printf '0\r\n%s\r\n0\r\n0\r\n0\r\n' "$E2E_DIR/gone" >"$APP_DIR/ks2.dat"
DISPLAY=$XWAYLAND_DISPLAY start_app
wait_until 15 bash -c "[ -n \"\$(DISPLAY=$XWAYLAND_DISPLAY xdotool search --onlyvisible --pid $APP_PID --name '^Kestrune 2\$')\" ]" ||
  fail "XWayland: no message box for the missing folder: $(cat "$E2E_DIR/app.log")"
b=$(x_windows "Kestrune 2")
size=$(DISPLAY=$XWAYLAND_DISPLAY xwininfo -id "$b" | awk '/Width:/{w=$2} /Height:/{h=$2} END{print w "x" h}')
[ "$size" != "297x186" ] || fail "XWayland: the main window showed before the missing folder's message"
kill "$APP_PID"
wait "$APP_PID" 2>/dev/null || true

# shown_on_wayland <log>: from a WAYLAND_DEBUG=1 log of the program, whether a toplevel titled
# "Kestrune 2" had a buffer attached to its surface and committed: the compositor has a picture of
# the window to show. Object ids are followed as they are made and destroyed, since ids are reused.
shown_on_wayland() {
  python3 - "$1" <<'PY'
import re, sys
request = re.compile(r"^\[\s*[0-9.]+\]\s+(?:\{[^}]*\}\s+)?-> (\w+)@(\d+)\.(\w+)\((.*)\)\s*$")
surface_of_xdg = {}      # xdg_surface id -> wl_surface id
surface_of_toplevel = {}  # xdg_toplevel id -> wl_surface id
titled = set()            # wl_surface ids whose toplevel carries the title
attached = set()          # titled wl_surface ids with a buffer attached and not yet committed
for line in open(sys.argv[1], errors="replace"):
    m = request.match(line)
    if not m:
        continue
    iface, oid, method, args = m.group(1), m.group(2), m.group(3), m.group(4)
    if iface == "xdg_wm_base" and method == "get_xdg_surface":
        ids = re.findall(r"@(\d+)", args)
        surface_of_xdg[ids[0]] = ids[1]
    elif iface == "xdg_surface" and method == "get_toplevel":
        surface_of_toplevel[re.findall(r"@(\d+)", args)[0]] = surface_of_xdg.get(oid)
    elif iface == "xdg_toplevel" and method == "set_title" and args == '"Kestrune 2"':
        titled.add(surface_of_toplevel.get(oid))
    elif iface == "wl_surface" and oid in titled:
        if method == "attach" and not args.startswith("nil"):
            attached.add(oid)
        elif method == "attach":
            attached.discard(oid)
        elif method == "commit" and oid in attached:
            sys.exit(0)
        elif method == "destroy":
            titled.discard(oid)
            attached.discard(oid)
sys.exit(1)
PY
}

# Only Wayland: no X11 code may run, and the program starts and ends as usual, its window a
# Wayland toplevel with a picture committed.
settings
WAYLAND_DEBUG=1 start_app
wait_until 15 bus_has_name $NAME || fail "Wayland only: the program did not come up: $(cat "$E2E_DIR/app.log")"
wait_until 10 shown_on_wayland "$E2E_DIR/app.log" ||
  fail "Wayland only: no toplevel titled \"Kestrune 2\" with a buffer committed: $(grep -E 'xdg_toplevel|wl_surface' "$E2E_DIR/app.log" | head -40)"
kill -0 "$APP_PID" || fail "Wayland only: the program died: $(grep -v '^\[' "$E2E_DIR/app.log")"
[ "$(status)" = "(<'Stopped'>,)" ] || fail "Wayland only: status $(status)"
quit_saved "Wayland only"

# A Wayland session whose DISPLAY names no X server (left over from an earlier session): X11 is
# asked for first, Wayland is what answers, and the program runs and quits as usual.
stale=987
while [ -e "/tmp/.X11-unix/X$stale" ] || [ -e "/tmp/.X$stale-lock" ]; do stale=$((stale + 1)); done
settings
DISPLAY=:$stale start_app
wait_until 15 bus_has_name $NAME || fail "stale DISPLAY: the program did not come up: $(cat "$E2E_DIR/app.log")"
[ "$(status)" = "(<'Stopped'>,)" ] || fail "stale DISPLAY: status $(status)"
quit_saved "stale DISPLAY"

# The user's own choice of platform wins over XWayland.
settings
DISPLAY=$XWAYLAND_DISPLAY QT_QPA_PLATFORM=wayland start_app
wait_until 15 bus_has_name $NAME || fail "asked for Wayland: the program did not come up: $(cat "$E2E_DIR/app.log")"
sleep 1
[ -z "$(x_windows "Kestrune 2")" ] || fail "asked for Wayland, got an X11 window"
quit_saved "asked for Wayland"
echo "PASS"
