#!/usr/bin/env bash
# Runs a test program on a private X display (Xvfb and a window manager) with Qt's X11 platform, so
# the engine sends pictures to the video sink a desktop gets rather than the offscreen platform's
# fakesink. Usage: on-display.sh <program> [args...]
set -euo pipefail
scripts=${KS2_SCRIPTS:?KS2_SCRIPTS must name the scripts folder}
dir=$(mktemp -d /tmp/ks2display.XXXXXX)
trap '"$scripts/desktop-session" stop "$dir/desktop" || true; rm -rf "$dir"' EXIT
"$scripts/desktop-session" start "$dir/desktop" --no-tray
# shellcheck disable=SC1091
source "$dir/desktop/env"
export DISPLAY QT_QPA_PLATFORM=xcb
# On a real X display libxkbcommon-x11 copies keymap names out of X replies with strndup(), which
# need not end in a NUL; AddressSanitizer's strict string check takes that for an overflow.
[ -z "${ASAN_OPTIONS:-}" ] || export ASAN_OPTIONS=${ASAN_OPTIONS//strict_string_checks=1/strict_string_checks=0}
"$@"
