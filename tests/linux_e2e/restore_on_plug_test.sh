#!/usr/bin/env bash
# restore_on_plug_test.sh RULES UNIT TESTBED: what udev makes of a plug, on emulated boxes.
# udevadm runs the built rules (alone, in a mount namespace of our own) on every node of the
# umockdev TESTBED: a configured box at bus position 1-4.2 with its HID and video interfaces
# and their hidraw and video nodes, the same box at 2-1, and another maker's device at 1-3.
# Checked: of all a box's nodes only its USB device asks systemd for the restore unit, and
# for the instance named after its own bus position (so one plug starts it once, and two boxes
# each get theirs); its hidraw node is the user's; the other device gets nothing. The unit
# restores the box it is started for.
# Exits 77 (skipped) where udevadm, umockdev or a mount namespace (root) is missing.
set -uo pipefail
rules="$1"
unit="$2"
testbed="$3"
for tool in udevadm umockdev-run unshare; do
  command -v "$tool" >/dev/null 2>&1 || { echo "skipped: $tool is not installed"; exit 77; }
done
unshare -m true 2>/dev/null || { echo "skipped: no mount namespace here (needs root)"; exit 77; }

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
mkdir "$work/rules" "$work/empty"
cp "$rules" "$work/rules/70-qorvane.rules"
failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

# udevadm test on one node; prints the properties udev would give it.
udev_test() {
  unshare -m sh -c '
    for d in /etc/udev/rules.d /run/udev/rules.d /usr/lib/udev/rules.d /lib/udev/rules.d; do
      [ -d "$d" ] && { mount --bind "$2" "$d" || exit 1; }
    done
    mount --bind "$1" /usr/lib/udev/rules.d &&
      mount -t tmpfs tmpfs /run &&
      umockdev-run --device "$3" -- udevadm test --action=add "$4" 2>/dev/null' \
    sh "$work/rules" "$work/empty" "$testbed" "/sys$1"
}
property() { sed -n "s/^$1=//p"; }

box=/devices/pci0000:00/0000:00:14.0/usb1/1-4/1-4.2
# NODE  SYSTEMD_USER_WANTS  whether the systemd tag is set  whether the user gets the node
cases=(
  "$box qorvane-restore@1-4.2.service systemd -"
  "$box/1-4.2:1.0 - - -"
  "$box/1-4.2:1.0/0003:2E7A:0C01.0001/hidraw/hidraw0 - - uaccess"
  "$box/1-4.2:1.1 - - -"
  "$box/1-4.2:1.1/video4linux/video0 - - -"
  "/devices/pci0000:00/0000:00:14.0/usb2/2-1 qorvane-restore@2-1.service systemd -"
  "/devices/pci0000:00/0000:00:14.0/usb1/1-3 - - -"
  "/devices/pci0000:00/0000:00:14.0/usb1/1-3/1-3:1.0/0003:046D:0825.0002/hidraw/hidraw1 - - -"
)
for c in "${cases[@]}"; do
  read -r node wants systemd uaccess <<<"$c"
  props="$(udev_test "$node")"
  if [ -z "$(property DEVPATH <<<"$props")" ]; then
    fail "$node: udevadm test gave nothing"
    continue
  fi
  got_wants="$(property SYSTEMD_USER_WANTS <<<"$props")"
  tags="$(property TAGS <<<"$props")"
  [ "${got_wants:--}" = "$wants" ] || fail "$node: SYSTEMD_USER_WANTS is '${got_wants}', not '$wants'"
  has_systemd=-
  [[ "$tags" == *:systemd:* ]] && has_systemd=systemd
  [ "$has_systemd" = "$systemd" ] || fail "$node: tags '$tags', systemd tag expected: $systemd"
  has_uaccess=-
  [[ "$tags" == *:uaccess:* ]] && has_uaccess=uaccess
  [ "$has_uaccess" = "$uaccess" ] || fail "$node: tags '$tags', uaccess tag expected: $uaccess"
  echo "ok: ${node##*/}: wants ${got_wants:--}, tags ${tags:--}"
done

# The instance name is the bus position, which the unit hands to qorvane-cli to select that box.
if grep -Eq '^ExecStart=/[^ ]*/qorvane-cli --device %i restore$' "$unit"; then
  echo "ok: the unit restores the box at the bus position it is started for"
else
  fail "the unit's ExecStart does not run 'qorvane-cli --device %i restore'"
fi
grep -q '^Type=oneshot$' "$unit" || fail "the unit is not a oneshot (it would stay active and not run on the next plug)"
! grep -q '^RemainAfterExit=yes' "$unit" || fail "RemainAfterExit keeps the unit active: a replug would not restore"

[ "$failures" -eq 0 ] || exit 1
echo "restore on plug: all checks passed"
