# Shared by the benchmarks that drive the real window: a work folder holding a copy of the program
# (its ks2.dat beside it), a private null sink, and a bare Xvfb (no window manager, so nothing else
# competes for the display). Source it after setting `repo`, `bin` and `work`; it removes all of it
# on exit.
cleanup() {
  kill -9 ${app:-} 2>/dev/null || true
  "$repo/scripts/sound-server" stop "$work/sound" || true
  kill "$(cat "$work/xvfb.pid" 2>/dev/null)" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

mkdir -p "$work/app" "$work/media" "$work/run" "$work/home"
chmod 700 "$work/run"
cp "$bin" "$work/app/ks2"
cp "$(dirname "$bin")/ks2engine.so" "$work/app/"  # the engine module, found beside the program

"$repo/scripts/sound-server" start "$work/sound" >/dev/null
set -a
# shellcheck disable=SC1091
source "$work/sound/env"
set +a
# -noreset: the server must not restart (and refuse connections) each time the last client leaves.
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp -noreset 3>"$work/display" 2>/dev/null &
echo $! >"$work/xvfb.pid"
for _ in $(seq 50); do [ -s "$work/display" ] && break; sleep 0.1; done
export DISPLAY=":$(cat "$work/display")" XDG_RUNTIME_DIR="$work/run" HOME="$work/home"

silent() {  # waits until the sink has had nothing to say for a moment
  while [ "$("$repo/scripts/sound-server" streams "$work/sound" --uncorked)" -gt 0 ]; do sleep 0.05; done
  sleep 0.3
}
