#!/usr/bin/env bash
# check_deb.sh DEB: checks a package made by scripts/package-deb.
#   - its files are exactly those in expected_files.txt beside this script;
#   - its control fields: name, version, architecture, the libraries and the font it needs,
#     nothing that only a build needs, the settings file as a conffile;
#   - lintian (when installed) reports no error;
#   - unpacked into a scratch root, both programs answer without a display, and the user unit
#     verifies (systemd-analyze) against the programs it names.
set -uo pipefail
deb="$1"
here="$(cd "$(dirname "$0")" && pwd)"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}
ok() { echo "ok: $*"; }

[ -f "$deb" ] || { echo "FAIL: no package at $deb"; exit 1; }

# The files.
dpkg-deb -c "$deb" | awk '$1 !~ /^d/ { sub(/^\./, "", $6); print $6 }' | LC_ALL=C sort >"$work/files"
grep -v '^#' "$here/expected_files.txt" | grep -v '^$' | LC_ALL=C sort >"$work/expected"
if diff -u "$work/expected" "$work/files" >"$work/files.diff"; then
  ok "the package holds the expected $(wc -l <"$work/files") files"
else
  fail "the package's files differ from expected_files.txt (- missing, + not expected):"
  sed -n '3,$p' "$work/files.diff"
fi

# The control fields.
field() { dpkg-deb -f "$deb" "$1"; }
base="$(basename "$deb" .deb)"
[ "$(field Package)" = qorvane ] && ok "Package: qorvane" || fail "Package is '$(field Package)'"
[ "qorvane_$(field Version)_$(field Architecture)" = "$base" ] &&
  ok "Version and Architecture match the file name" ||
  fail "Version '$(field Version)' or Architecture '$(field Architecture)' do not match $base"
[ "$(field Architecture)" = "$(dpkg --print-architecture)" ] || fail "Architecture is not this machine's"
for f in Maintainer Description Homepage Section Priority Installed-Size; do
  [ -n "$(field "$f")" ] || fail "no $f field"
done
depends="$(field Depends)"
for need in libc6 libudev1 libqt6widgets6 libqt6gui6 libqt6core6 fonts-dejavu-core; do
  grep -Eq "(^|, )$need( |,|$)" <<<"$depends" && ok "Depends on $need" || fail "Depends lacks $need: $depends"
done
if grep -Eq -- '-dev( |,|$)|libgtest|libgmock|libbenchmark|qt6-base-dev|clang|cmake|ninja' <<<"$depends"; then
  fail "Depends names something only a build needs: $depends"
fi
dpkg-deb --control "$deb" "$work/control"
if grep -qx /etc/xdg/qorvane/setting.cfg "$work/control/conffiles" 2>/dev/null; then
  ok "the sample settings file is a conffile"
else
  fail "/etc/xdg/qorvane/setting.cfg is not a conffile"
fi
for script in preinst postinst prerm postrm; do
  [ ! -e "$work/control/$script" ] || fail "unexpected maintainer script $script"
done

# lintian: errors fail, the rest is shown.
if command -v lintian >/dev/null 2>&1; then
  lintian --no-tag-display-limit "$deb" >"$work/lintian" 2>/dev/null
  cat "$work/lintian"
  if grep -q '^E:' "$work/lintian"; then fail "lintian reports errors"; else ok "lintian reports no error"; fi
else
  echo "skipped: lintian is not installed"
fi

# A scratch root with the package unpacked.
root="$work/root"
dpkg -x "$deb" "$root"
version="$(field Version)"
out="$(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$root/usr/bin/qorvane" --version 2>&1)"
case "$out" in
  "qorvane $version (git "*) ok "qorvane --version answers without a display: $out" ;;
  *) fail "qorvane --version gave '$out', not 'qorvane $version (git ...)'" ;;
esac
if env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$root/usr/bin/qorvane" --help >"$work/help" 2>&1 &&
  grep -q -- '--config' "$work/help"; then
  ok "qorvane --help answers without a display"
else
  fail "qorvane --help: $(cat "$work/help")"
fi
if "$root/usr/bin/qorvane-cli" --help >"$work/cli-help" 2>&1 && grep -q restore "$work/cli-help"; then
  ok "qorvane-cli --help answers"
else
  fail "qorvane-cli --help: $(cat "$work/cli-help")"
fi
out="$("$root/usr/bin/qorvane-cli" --version 2>&1)"
case "$out" in
  "qorvane-cli $version (git "*) ok "qorvane-cli --version answers: $out" ;;
  *) fail "qorvane-cli --version gave '$out', not 'qorvane-cli $version (git ...)'" ;;
esac
for page in qorvane qorvane-cli; do
  if MANWIDTH=80 man -l "$root/usr/share/man/man1/$page.1.gz" 2>&1 | grep -q "^NAME"; then
    ok "man $page reads"
  else
    fail "the manual page of $page does not read"
  fi
done

# The user unit, against the programs it names: the scratch root's programs are laid over
# the system's in a mount namespace of our own, since the unit names them by their absolute
# paths and systemd-analyze checks them there.
unit="$root/usr/lib/systemd/user/qorvane-restore@.service"
if ! command -v systemd-analyze >/dev/null 2>&1; then
  echo "skipped: systemd-analyze is not installed"
elif ! unshare -m true 2>/dev/null; then
  echo "skipped: no mount namespace here (not root) for systemd-analyze verify"
else
  mkdir -m 0700 "$work/run"
  if XDG_RUNTIME_DIR="$work/run" unshare -m sh -c \
    'mount -t overlay overlay -o "lowerdir=$1/usr/bin:/usr/bin" /usr/bin &&
     systemd-analyze verify --user --man=no "$2"' sh "$root" "$unit" >"$work/verify" 2>&1 &&
    [ ! -s "$work/verify" ]; then
    ok "systemd-analyze verify: the restore unit is clean"
  else
    fail "systemd-analyze verify on the restore unit:"
    cat "$work/verify"
  fi
fi

[ "$failures" -eq 0 ] || { echo "package check: $failures failures"; exit 1; }
echo "package check: all checks passed"
