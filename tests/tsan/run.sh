#!/usr/bin/env bash
# The engine under ThreadSanitizer, as `make test` runs it. The media, a private sound server and an
# up-to-date GStreamer plugin registry are all made here first, so that the instrumented program
# starts no child process of its own (after one, the sanitizer loses track of the main thread's locks).
# Usage: run.sh <tsan_engine>
#
# Only our code is instrumented: GLib's mutexes and conditions are futex calls the sanitizer cannot
# see, so what the libraries do through the functions it intercepts (memset, free, lock order) would
# read as races among themselves and with our reads of what they hand over (a bus message in memory
# GLib's slice allocator recycled on a streaming thread). ignore_noninstrumented_modules keeps out
# what uninstrumented code does in those functions while still taking in their locks and new threads,
# so every report left has our code on at least one side; a suppression by library name would not do
# instead, as it hides any report with a frame of that library, our callbacks from its threads too.
# Any report fails the run, at once.
set -euo pipefail

drive=${1:?usage: run.sh <tsan_engine>}
root=$(cd "$(dirname "$0")/../.." && pwd)
work=$(mktemp -d)
cleanup() {
  bash "$root/scripts/sound-server" stop "$work/sound"
  rm -rf "$work"
}
trap cleanup EXIT

files=(tone.wav tone.mp3 tune.mid clip.avi)
bash "$root/tests/fixtures/make-media.sh" "$work/media" 1.5 "${files[@]}"
bash "$root/scripts/sound-server" start "$work/sound" >/dev/null
# shellcheck disable=SC1091
source "$work/sound/env"
# gst_init rebuilds a stale registry in a scanner process of its own.
gst-inspect-1.0 playbin >/dev/null

# Offscreen: pictures go to the engine's fake video sink, with or without a display around.
QT_QPA_PLATFORM=offscreen \
  TSAN_OPTIONS="halt_on_error=1:exitcode=66:ignore_noninstrumented_modules=1:second_deadlock_stack=1" \
  "$drive" "${files[@]/#/$work/media/}"
