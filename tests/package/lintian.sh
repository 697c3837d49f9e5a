#!/usr/bin/env bash
# The Debian package as `make deb` makes it, built by CPack from this build's own objects (no second
# build), must pass lintian with no error and no warning, and say one licence everywhere.
# Usage: lintian.sh <build dir> <output dir>
set -euo pipefail
build=${1:?build dir}
out=${2:?output dir}
src=$(cd "$(dirname "$0")/../.." && pwd)

rm -rf "$out"
mkdir -p "$out"
cpack -G DEB --config "$build/CPackConfig.cmake" -B "$out" >"$out/cpack.log" 2>&1 ||
  { cat "$out/cpack.log"; echo "FAIL: cpack"; exit 1; }
debs=("$out"/kestrune2_*_amd64.deb)
[ ${#debs[@]} -eq 1 ] && [ -f "${debs[0]}" ] || { echo "FAIL: expected one package, got: ${debs[*]}"; exit 1; }
deb=${debs[0]}

# Info tags are shown for the reader; errors and warnings fail.
lintian --display-info --fail-on error,warning "$deb" || { echo "FAIL: lintian on $(basename "$deb")"; exit 1; }

# The licence the package states is the one the project carries.
tree="$out/tree"
dpkg-deb -x "$deb" "$tree"
copyright="$tree/usr/share/doc/kestrune2/copyright"
[ "$(awk '/^Files: \*$/{f=1; next} f && /^License:/{print $2; exit}' "$copyright")" = MIT ] ||
  { echo "FAIL: the copyright file does not put the program under MIT"; exit 1; }
head -1 "$src/LICENSE" | grep -qx "MIT License" || { echo "FAIL: LICENSE is not the MIT licence"; exit 1; }
grep -q "<project_license>MIT</project_license>" "$tree/usr/share/metainfo/io.github.kestrune2.metainfo.xml" ||
  { echo "FAIL: the AppStream file does not say MIT"; exit 1; }
# The licence text in the package is LICENSE's, word for word.
words() { tr -s ' \n' '\n\n' | grep -v '^\.\?$'; }
diff <(sed -n '/^Permission/,$p' "$src/LICENSE" | words) \
  <(awk -v RS= '/^License: MIT\n /{sub(/^License: MIT\n/, ""); print; exit}' "$copyright" | words) >/dev/null ||
  { echo "FAIL: the MIT text in the copyright file differs from LICENSE"; exit 1; }
echo "PASS: $(basename "$deb")"
