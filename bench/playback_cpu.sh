#!/usr/bin/env bash
# CPU time (user + sys) per minute of playback of WAV, MP3 and MIDI through the engine, beside
# gst-play-1.0 playing the same files into the same private null sink in the same run.
# Target: the engine over gst-play-1.0 <= 1.2x for each format; exit 1 on a miss, and a play that
# failed leaves its format's row without a figure, a miss.
# Usage: bench/playback_cpu.sh [build-dir] [seconds] [runs]
#   build-dir  a configured build tree; its ks2core library is built if needed (default: build)
#   seconds    length of each medium (default 60); runs: plays of each file by each player (default 1)
# The driver is bench/playfile.cpp, built here against build-dir/libks2core.a and linked with the
# libraries the program itself is linked with (read from the build tree's link line for ks2); it
# loads the build's engine module as the program does:
#   g++ -O2 -fPIC -std=c++20 -Isrc $(pkg-config --cflags Qt6Widgets) bench/playfile.cpp \
#       build/libks2core.a <the libraries after libks2core.a in build/CMakeFiles/ks2.dir/link.txt>
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
repo=$(cd "$here/.." && pwd)
build=$(cd "${1:-$repo/build}" && pwd)
secs=${2:-60}
runs=${3:-1}
work=$(mktemp -d)
trap '"$repo/scripts/sound-server" stop "$work/sound"; rm -rf "$work"' EXIT
source "$here/verdicts.sh"

cmake --build "$build" -j2 --target ks2core 2>&1 >/dev/null | { grep -v "GLOB mismatch" >&2 || true; }
libs=$(sed 's/.*libks2core\.a//' "$build/CMakeFiles/ks2.dir/link.txt")
# shellcheck disable=SC2046,SC2086
g++ -O2 -fPIC -std=c++20 -I"$repo/src" $(pkg-config --cflags Qt6Widgets) -o "$work/playfile" \
  "$here/playfile.cpp" "$build/libks2core.a" $libs
cp "$build/ks2engine.so" "$work/"  # the engine module, found beside the program
bash "$repo/tests/fixtures/make-media.sh" "$work/media" "$secs" tone.wav tone.mp3 tune.mid
"$repo/scripts/sound-server" start "$work/sound" >/dev/null
# shellcheck disable=SC1091
source "$work/sound/env"
unset DISPLAY WAYLAND_DISPLAY
export QT_QPA_PLATFORM=offscreen

# CPU seconds of one play, user + sys; "none" when it failed.
cpu() {
  if /usr/bin/time -f '%U %S' -o "$work/t" "$@" >/dev/null 2>"$work/err"; then
    awk '{ printf "%.3f\n", $1 + $2 }' "$work/t"
  else
    echo "failed: $*" >&2
    cat "$work/err" >&2
    echo none
  fi
}
# The median, or "none" when any run failed.
median() {
  sort -n | awk '$1 == "none" { bad = 1 } { a[NR] = $1 }
    END { if (bad || !NR) print "none"; else print (NR % 2 ? a[(NR + 1) / 2] : (a[NR / 2] + a[NR / 2 + 1]) / 2) }'
}
per_minute() { if [ "$1" = none ]; then echo "     none"; else awk -v a="$1" -v s="$secs" 'BEGIN { printf "%7.3f s", a * 60 / s }'; fi; }

echo "CPU per minute of playback (user+sys), ${secs} s media, median of $runs run(s):"
printf '  %-5s %12s %12s\n' format engine gst-play
for f in tone.wav tone.mp3 tune.mid; do
  : >"$work/a"
  : >"$work/b"
  for _ in $(seq "$runs"); do
    cpu "$work/playfile" "$work/media/$f" >>"$work/a"
    cpu gst-play-1.0 --no-interactive -q "$work/media/$f" >>"$work/b"
  done
  engine=$(median <"$work/a")
  ref=$(median <"$work/b")
  printf '  %-5s %12s %12s\n' "${f#*.}" "$(per_minute "$engine")" "$(per_minute "$ref")"
  ratio=none
  [ "$engine" = none ] || [ "$ref" = none ] || ratio=$(awk -v a="$engine" -v b="$ref" 'BEGIN { if (b > 0) printf "%.2f", a / b; else print "none" }')
  verdict "${f#*.}: engine / gst-play-1.0" "$ratio" "<=" 1.2 x
done
verdicts playback_cpu
