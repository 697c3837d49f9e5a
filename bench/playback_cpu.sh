#!/usr/bin/env bash
# CPU time (user + sys) per minute of playback of WAV, MP3 and MIDI through the engine, beside
# gst-play-1.0 playing the same files into the same private null sink in the same run.
# Usage: bench/playback_cpu.sh [build-dir] [seconds] [runs]
#   build-dir  a configured build tree; its ks2core library is built if needed (default: build)
#   seconds    length of each medium (default 60); runs: plays of each file by each player (default 1)
# The driver is bench/playfile.cpp, built here against build-dir/libks2core.a and linked with the
# libraries the program itself is linked with (read from the build tree's link line for ks2):
#   g++ -O2 -fPIC -std=c++20 -Isrc $(pkg-config --cflags Qt6Widgets gstreamer-1.0) bench/playfile.cpp \
#       build/libks2core.a <the libraries after libks2core.a in build/CMakeFiles/ks2.dir/link.txt>
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
repo=$(cd "$here/.." && pwd)
build=$(cd "${1:-$repo/build}" && pwd)
secs=${2:-60}
runs=${3:-1}
work=$(mktemp -d)
trap '"$repo/scripts/sound-server" stop "$work/sound"; rm -rf "$work"' EXIT

cmake --build "$build" -j2 --target ks2core 2>&1 >/dev/null | { grep -v "GLOB mismatch" >&2 || true; }
libs=$(sed 's/.*libks2core\.a//' "$build/CMakeFiles/ks2.dir/link.txt")
# shellcheck disable=SC2046,SC2086
g++ -O2 -fPIC -std=c++20 -I"$repo/src" $(pkg-config --cflags Qt6Widgets gstreamer-1.0) -o "$work/playfile" \
  "$here/playfile.cpp" "$build/libks2core.a" $libs
bash "$repo/tests/fixtures/make-media.sh" "$work/media" "$secs" tone.wav tone.mp3 tune.mid
"$repo/scripts/sound-server" start "$work/sound" >/dev/null
# shellcheck disable=SC1091
source "$work/sound/env"
unset DISPLAY WAYLAND_DISPLAY
export QT_QPA_PLATFORM=offscreen

# CPU seconds of one play, user + sys.
cpu() {
  /usr/bin/time -f '%U %S' -o "$work/t" "$@" >/dev/null 2>"$work/err" || {
    echo "failed: $*" >&2
    cat "$work/err" >&2
    exit 1
  }
  awk '{ printf "%.3f\n", $1 + $2 }' "$work/t"
}
median() { sort -n | awk '{ a[NR] = $1 } END { print (NR % 2 ? a[(NR + 1) / 2] : (a[NR / 2] + a[NR / 2 + 1]) / 2) }'; }

echo "CPU per minute of playback (user+sys), ${secs} s media, median of $runs run(s):"
printf '  %-5s %12s %12s %8s\n' format engine gst-play ratio
for f in tone.wav tone.mp3 tune.mid; do
  : >"$work/a"
  : >"$work/b"
  for _ in $(seq "$runs"); do
    cpu "$work/playfile" "$work/media/$f" >>"$work/a"
    cpu gst-play-1.0 --no-interactive -q "$work/media/$f" >>"$work/b"
  done
  engine=$(median <"$work/a")
  ref=$(median <"$work/b")
  awk -v f="${f#*.}" -v a="$engine" -v b="$ref" -v s="$secs" \
    'BEGIN { printf "  %-5s %10.3f s %10.3f s %7.2fx\n", f, a * 60 / s, b * 60 / s, a / b }'
done
echo "  (target: ratio <= 1.2x)"
