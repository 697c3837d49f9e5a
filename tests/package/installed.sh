#!/usr/bin/env bash
# The program as the package installs it: the package CPack makes from this build's objects, unpacked
# into a scratch root as dpkg lays it out, run from there on a private desktop and sound server.
#   1. It plays a WAV from its own module, heard at the sink.
#   2. With that module moved away, while the build's module is still on disk, it does not play: the
#      box says it cannot load its engine and why, the window shows STOP, nothing is heard and no
#      module is mapped. With the module back, the next play is heard.
# The build folder is never a place the installed program may look in: a program that fell back on it
# would play in 2 with the wrong module.
# Usage: installed.sh <build dir> <output dir>
set -euo pipefail
build=$(cd "${1:?build dir}" && pwd)
out=${2:?output dir}
here=$(cd "$(dirname "$0")" && pwd)

rm -rf "$out"
mkdir -p "$out"
cpack -G DEB --config "$build/CPackConfig.cmake" -B "$out" >"$out/cpack.log" 2>&1 ||
  { cat "$out/cpack.log"; echo "FAIL: cpack"; exit 1; }
debs=("$out"/kestrune2_*_amd64.deb)
[ ${#debs[@]} -eq 1 ] && [ -f "${debs[0]}" ] || { echo "FAIL: expected one package, got: ${debs[*]}"; exit 1; }

root=$(mktemp -d /tmp/ks2root.XXXXXX)
trap 'rm -rf "$root"' EXIT
dpkg-deb -x "${debs[0]}" "$root"
module="$root/usr/lib/$(dpkg-architecture -qDEB_HOST_MULTIARCH)/kestrune2/ks2engine.so"
[ -f "$module" ] || { echo "FAIL: the package has no $module: $(dpkg-deb -c "${debs[0]}" | grep ks2engine)"; exit 1; }
away="$root/ks2engine.so.away"  # outside every place the program looks
# What a program that fell back on its build would load instead, there all along.
[ -f "$build/ks2engine.so" ] || { echo "FAIL: the build has no module of its own at $build/ks2engine.so"; exit 1; }

source "$here/../e2e/lib.sh" "$root/usr/bin/ks2"
e2e_setup --sound --no-tray --in-place
trap 'e2e_cleanup; rm -rf "$root"' EXIT
e2e_session_bus
e2e_accessibility
PY=/usr/bin/python3  # the system's, where Debian's python3-pyatspi lives

bash "$here/../fixtures/make-media.sh" "$E2E_DIR/gen" 30 tone.wav >/dev/null
cp "$E2E_DIR/gen/tone.wav" "$MEDIA_DIR/tone.wav"
# Settings that open the browser on the media folder.
settings() { printf '0\r\n%s\r\n0\r\n0\r\n0\r\n' "$MEDIA_DIR" >"$APP_DIR/ks2.dat"; }

# The engine modules the program has mapped, by their real path.
mapped() { awk '$6 ~ /ks2engine/ { print $6 }' "/proc/$APP_PID/maps" | sort -u; }
shows() { [ "$("$PY" "$ATSPI_PROBE" label "$APP_PID" "$1")" = shown ]; }
message() { "$PY" "$ATSPI_PROBE" message "$APP_PID"; }
has_message() { [ "$(message)" != none ]; }
no_message() { [ "$(message)" = none ]; }
log() { cat "$E2E_DIR/app.log"; }
# The tone (440 Hz) is what the sink plays: nearly all its power at that pitch.
tone_heard() {
  local share
  share=$(heard_share 440) || { echo "$share"; return 1; }
  awk -v s="$share" 'BEGIN { exit !(s > 0.8) }' || { echo "440 Hz share $share"; return 1; }
}
# play_pressed: a click on the tone's row, then on the play button.
play_pressed() {
  click_client "$w" 30 8
  click_client "$w" $BTN_PLAY
}
# plays_from_its_module <case>: the tone is heard, the window reads PLAY and the only module mapped is
# the package's.
plays_from_its_module() {
  wait_until 10 audible ||
    fail "$1: nothing heard (level $(sound_level)); the box reads: $(message); log: $(log)"
  local why
  why=$(tone_heard) || fail "$1: the sink does not play the WAV's tone: $why"
  wait_until 5 shows PLAY || fail "$1: the window does not read PLAY"
  [ "$(mapped)" = "$(realpath "$module")" ] || fail "$1: mapped '$(mapped)', not the package's $module"
}
start() {
  settings
  start_app
  w=$(wait_window "Kestrune 2" "$APP_PID") || fail "$1: the main window did not appear: $(log)"
  wait_until 10 shows STOP || fail "$1: the window does not read STOP at the start"
}

# 1. As installed.
start "installed"
play_pressed
plays_from_its_module "installed"
click_client "$w" $BTN_CLOSE
wait_exit "$APP_PID" 10
[ "$EXIT_CODE" -eq 0 ] || fail "installed: the close button: exit code $EXIT_CODE (124: still running)"

# 2. Its module moved away, the build's still there.
mv "$module" "$away"
start "no module"
play_pressed
wait_until 15 has_message ||
  fail "no module: no message box; $(mapped | sed 's/^/loaded /') heard level $(sound_level); log: $(log)"
[ -z "$(mapped)" ] || fail "no module: the installed program loaded $(mapped)"
want="再生エンジンを読み込めません (ks2engine.so が見つかりません)"
[ "$(message)" = "$want" ] || fail "no module: the box reads '$(message)', not '$want'"
silent || fail "no module: sound at the sink: level $(sound_level)"
xdotool key Return
wait_until 5 no_message || fail "no module: the box did not close"
wait_until 5 shows STOP || fail "no module: the window does not read STOP after the error"
for b in "play 1" "pause 0" "stop 0"; do
  state=$("$PY" "$ATSPI_PROBE" state "$APP_PID" "${b% *}")
  [ "$state" = "role=push button checked=0 enabled=${b#* }" ] || fail "no module: ${b% *} reads '$state' after the error"
done
silent || fail "no module: sound at the sink after the error: level $(sound_level)"

mv "$away" "$module"
click_client "$w" $BTN_PLAY
plays_from_its_module "module back"
kill -0 "$APP_PID" || fail "the program died"
echo "PASS"
