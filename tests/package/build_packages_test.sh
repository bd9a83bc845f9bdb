#!/usr/bin/env bash
# build_packages_test.sh SOURCE_DIR: the package sets of scripts/deps.
#   - no package is in both the build set and the test set, and apt knows every one;
#   - what building the Debian package uses comes from the build set alone: a Release tree is
#     configured as scripts/package-deb configures it, and every program, library and CMake
#     package it found belongs to a package of the build set or to one of their dependencies.
# Exits 77 (skipped) where dpkg or apt-cache is missing.
set -uo pipefail
src="$1"
for tool in dpkg-query apt-cache cmake; do
  command -v "$tool" >/dev/null 2>&1 || { echo "skipped: $tool is not installed"; exit 77; }
done
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

"$src/scripts/deps" --list build | sort >"$work/build" || fail "scripts/deps --list build"
"$src/scripts/deps" --list test | sort >"$work/test" || fail "scripts/deps --list test"
[ -s "$work/build" ] && [ -s "$work/test" ] || fail "a package set is empty"
both="$(comm -12 "$work/build" "$work/test" | tr '\n' ' ')"
[ -z "$both" ] && echo "ok: no package is in both sets" || fail "in both sets: $both"
# shellcheck disable=SC2046
apt-cache show --no-all-versions $(cat "$work/build" "$work/test") 2>/dev/null |
  sed -n 's/^Package: //p' | sort -u >"$work/known"
unknown="$(sort -u "$work/build" "$work/test" | comm -23 - "$work/known" | tr '\n' ' ')"
[ -z "$unknown" ] && echo "ok: apt knows every package" || fail "apt knows no package named: $unknown"

# The build set and everything it pulls in (Depends and Pre-Depends, through alternatives
# and virtual packages).
# shellcheck disable=SC2046
apt-cache depends --recurse --no-recommends --no-suggests --no-conflicts --no-breaks \
  --no-replaces --no-enhances $(cat "$work/build") 2>/dev/null |
  sed -E 's/^ *\|?([A-Za-z-]+: )?//; s/[<>]//g' | sort -u >"$work/closure"

cmake -S "$src" -B "$work/tree" -G Ninja -Wno-dev -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_INSTALL_PREFIX=/usr -DQORVANE_TESTS=OFF -DQORVANE_BENCH=OFF >"$work/configure.log" 2>&1 || {
  cat "$work/configure.log"
  fail "the Release tree does not configure"
}
# Every program and library the configure found, and every CMake package folder, except what
# is taken only when present: the compiler launcher and FindOpenGL's GLU and EGL.
checked=0
before=$failures
while IFS='=' read -r key path; do
  name="${key%%:*}"
  case "$name" in CCACHE_PROGRAM | OPENGL_glu_LIBRARY | OPENGL_egl_LIBRARY | CMAKE_INSTALL_*) continue ;; esac
  case "$key" in *:FILEPATH | *_DIR:PATH) ;; *) continue ;; esac
  [ -e "$path" ] || continue
  owner="$(dpkg-query -S "$path" 2>/dev/null || dpkg-query -S "$(readlink -f "$path")" 2>/dev/null)"
  owner="$(head -n 1 <<<"$owner" | cut -d: -f1 | cut -d, -f1)"
  if [ -z "$owner" ]; then
    fail "$name: $path belongs to no package"
  elif ! grep -qx "$owner" "$work/closure"; then
    fail "$name: $path comes from $owner, which the build set does not bring"
  fi
  checked=$((checked + 1))
done < <(grep -E '^[A-Za-z0-9_]+:(FILEPATH|PATH)=/' "$work/tree/CMakeCache.txt" 2>/dev/null)
if [ "$checked" -eq 0 ]; then
  fail "nothing found in the configured tree's cache"
elif [ "$failures" -eq "$before" ]; then
  echo "ok: the $checked tools, libraries and CMake packages of the build come from the build set"
fi

[ "$failures" -eq 0 ] || exit 1
echo "build packages: all checks passed"
