#!/bin/sh
# install_tree_test.sh BUILD_DIR SAMPLE_CONFIG: installs the build tree into a scratch DESTDIR
# with prefix /usr, checks that the files are there and agree with each other, and validates
# the desktop entry and the AppStream metainfo.
set -u
build="$1"
config="$2"
dest="$(mktemp -d)"
trap 'rm -rf "$dest"' EXIT
failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

if ! DESTDIR="$dest" cmake --install "$build" --prefix /usr >"$dest/install.log" 2>&1; then
  cat "$dest/install.log"
  echo "FAIL: cmake --install"
  exit 1
fi
root="$dest/usr"

expect_file() {
  if [ -f "$root/$1" ]; then echo "ok: $1"; else fail "missing $1"; fi
}
expect_file bin/qorvane-cli
expect_file share/metainfo/io.qorvane.Qorvane.metainfo.xml
expect_file lib/udev/rules.d/70-qorvane.rules
expect_file lib/systemd/user/qorvane-restore@.service

# The dialog, its desktop entry and its icon come with the Qt build of the dialog.
if [ -x "$build/ui/qorvane" ]; then
  expect_file bin/qorvane
  expect_file share/applications/io.qorvane.Qorvane.desktop
  # The theme's icon at every usual size, each a PNG whose header gives that size, and the SVG.
  for size in 16 24 32 48 64 128 256; do
    icon="share/icons/hicolor/${size}x${size}/apps/io.qorvane.Qorvane.png"
    expect_file "$icon"
    [ -f "$root/$icon" ] || continue
    header="$(od -An -tx1 -N24 "$root/$icon" | tr -d ' \n')"
    hex="$(printf '%08x%08x' "$size" "$size")"
    case "$header" in
      89504e470d0a1a0a0000000d49484452"$hex") echo "ok: icon is a ${size}x${size} PNG" ;;
      *) fail "icon $icon is not a ${size}x${size} PNG ($header)" ;;
    esac
  done
  expect_file share/icons/hicolor/scalable/apps/io.qorvane.Qorvane.svg
else
  echo "skipped: the dialog is not built, so no desktop entry or icon"
fi

# The rule is what the installed qorvane-cli prints for the sample settings, and names the
# sample identity for the logged-in user.
rules="$root/lib/udev/rules.d/70-qorvane.rules"
if [ -f "$rules" ]; then
  # Made at build time from the sample in its own folder, which the rule names as given.
  if (cd "$(dirname "$config")" && "$root/bin/qorvane-cli" --config "$(basename "$config")" udev-rules) | cmp -s - "$rules"; then
    echo "ok: the installed rule is what qorvane-cli udev-rules prints"
  else
    fail "the installed rule differs from qorvane-cli udev-rules"
  fi
  if grep -q '^KERNEL=="hidraw\*", ATTRS{idVendor}=="2e7a", ATTRS{idProduct}=="0c01", TAG+="uaccess"$' "$rules"; then
    echo "ok: the rule tags the sample box's hidraw nodes for uaccess"
  else
    fail "the rule does not tag 2e7a:0c01 for uaccess"
  fi
fi

# The sample settings go where the programs look last; the folder is compiled in whole, so
# it lands under DESTDIR at its own absolute place.
installed_config="$(find "$dest" -path '*/xdg/qorvane/setting.cfg' -type f | head -n 1)"
if [ -n "$installed_config" ] && cmp -s "$config" "$installed_config"; then
  echo "ok: the sample setting.cfg is installed under xdg/qorvane"
else
  fail "the sample setting.cfg is not installed under xdg/qorvane"
fi

desktop="$root/share/applications/io.qorvane.Qorvane.desktop"
if [ -f "$desktop" ]; then
  if command -v desktop-file-validate >/dev/null 2>&1; then
    # Not even a hint.
    if out="$(desktop-file-validate "$desktop" 2>&1)" && [ -z "$out" ]; then
      echo "ok: desktop entry validates"
    else
      fail "desktop-file-validate: $out"
    fi
  else
    echo "skipped: desktop-file-validate is not installed (desktop-file-utils)"
  fi
fi
metainfo="$root/share/metainfo/io.qorvane.Qorvane.metainfo.xml"
if [ -f "$metainfo" ]; then
  if command -v appstreamcli >/dev/null 2>&1; then
    # Pedantic: anything but an error or a warning is reported and let through.
    if appstreamcli validate --pedantic --no-net "$metainfo"; then echo "ok: metainfo validates"; else fail "appstreamcli validate"; fi
    for tag in '<url type="homepage">' '<developer' '<screenshot ' '<content_rating' \
      '<project_license>GPL-3.0-or-later</project_license>' \
      "<release version=\"$(sed -n 's/^CMAKE_PROJECT_VERSION:[A-Z]*=//p' "$build/CMakeCache.txt")\""; do
      grep -qF "$tag" "$metainfo" && echo "ok: metainfo has $tag" || fail "metainfo lacks $tag"
    done
  else
    echo "skipped: appstreamcli is not installed (appstream)"
  fi
  grep -q '<modalias>usb:v2E7Ap0C01d\*</modalias>' "$metainfo" || fail "metainfo lacks the sample box's modalias"
fi

# The manual pages, the completions and the JSON contract.
for f in share/man/man1/qorvane-cli.1 share/man/man1/qorvane.1 \
  share/bash-completion/completions/qorvane-cli share/zsh/vendor-completions/_qorvane-cli \
  share/fish/vendor_completions.d/qorvane-cli.fish share/doc/qorvane/json.md \
  share/doc/qorvane/qorvane-cli.schema.json; do
  expect_file "$f"
done

# The installed qorvane-cli as a user runs it: from the home folder, with the settings in
# $XDG_CONFIG_HOME/qorvane/, on three simulated boxes, two of one identity.
home="$dest/home"
mkdir -p "$home/.config/qorvane" "$home/xdg" "$home/run"
chmod 700 "$home/run"
printf 'DevIDNum=2\nDevDrvID0=VID_2E7A&PID_0C01\nDevDrvID1=VID_1B80&PID_E409\n' \
  >"$home/.config/qorvane/setting.cfg"
printf '{"boxes": [{"type": 5, "port": "1-4.2"}, {"type": 6, "vendor": "0x1B80", "product": "0xE409", "port": "2-1"}, {"type": 0, "port": "3-3"}]}\n' \
  >"$home/three.json"
cli() {
  (cd "$home" && HOME="$home" XDG_CONFIG_HOME="$home/.config" XDG_CONFIG_DIRS="$home/xdg" \
    XDG_RUNTIME_DIR="$home/run" "$root/bin/qorvane-cli" "$@")
}
field() { python3 -c 'import json, sys; v = json.load(sys.stdin); print(json.dumps(eval("v" + sys.argv[1])))' "$1"; }
used="$(cli config --json | field '["file"]')"
[ "$used" = "\"$home/.config/qorvane/setting.cfg\"" ] && echo "ok: the user's settings file is found from the home folder" ||
  fail "config used $used"
boxes="$(cli --simulate three.json --fresh-box list --json | field '["boxes"].__len__()')"
[ "$boxes" = 3 ] && echo "ok: list shows the three boxes" || fail "list shows $boxes boxes"
for device in 0 1 2; do
  # Device types 5, 0 and 6 (in the order of the list): each takes every one of these.
  for command in status capabilities hdcp "volume mic" "volume mic +1" "mute aux on" "mute aux" \
    restore default "help status"; do
    # shellcheck disable=SC2086
    if ! cli --simulate three.json --device "$device" $command >"$dest/out" 2>&1; then
      fail "qorvane-cli --device $device $command: $(cat "$dest/out")"
    fi
  done
done
cli --simulate three.json --device 1b80:e409 save >/dev/null 2>&1 && echo "ok: the HID-only box saves" ||
  fail "save on the HID-only box"
# Each box changed alone: HDCP off on one leaves the others on.
for device in 0 1 2; do
  cli --simulate three.json --fresh-box list >/dev/null 2>&1
  cli --simulate three.json --device "$device" hdcp off >/dev/null 2>&1 || fail "hdcp off on box $device"
  states=""
  for other in 0 1 2; do
    states="$states$(cli --simulate three.json --device "$other" status --json | field '["hdcp"]') "
  done
  case "$device:$states" in
    "0:false true true " | "1:true false true " | "2:true true false ") echo "ok: box $device changed alone" ;;
    *) fail "hdcp off on box $device left the boxes at: $states" ;;
  esac
done

[ "$failures" -eq 0 ] || exit 1
echo "install tree: all checks passed"
