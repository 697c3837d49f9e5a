#!/usr/bin/env bash
# Builds the settings-file fuzz target with clang and libFuzzer, then runs it.
# Usage: run.sh [OUT_DIR] [libFuzzer options...]
#   run.sh build-fuzz -runs=20000             (what ctest runs)
#   run.sh build-fuzz -max_total_time=600     (a longer run by hand)
# The corpus grows in OUT_DIR/corpus; the seeds beside this script are read but never written.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
out=${1:-$root/build-fuzz}
[ $# -gt 0 ] && shift
cxx=${CXX_FUZZ:-clang++}

sources=("$here/settings_fuzz.cpp" "$root/src/platform/classes.cpp" "$root/src/settings/settings_file.cpp")
headers=("$root/src/platform/classes.h" "$root/src/settings/settings_file.h")
bin="$out/settings_fuzz"
mkdir -p "$out/corpus"

if [ ! -x "$bin" ] || [ -n "$(find "${sources[@]}" "${headers[@]}" -newer "$bin")" ]; then
  "$cxx" -std=c++20 -g -O1 -Wall -Wextra -Werror -fno-omit-frame-pointer \
    -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined \
    -I"$root/src" "${sources[@]}" -o "$bin.new"
  mv "$bin.new" "$bin"
fi

exec "$bin" "$out/corpus" "$here/seeds" "$@"
