#!/usr/bin/env bash
# restore_on_plug_test.sh RULES UNIT TESTBED CLI: what udev and the user's service manager make
# of a plug, on emulated boxes.
# udevadm runs the built rules (alone, in a mount namespace of our own) on every node of the
# umockdev TESTBED: a configured box at bus position 1-4.2 with its HID and video interfaces
# and their hidraw and video nodes, the same box at 2-1, and another maker's device at 1-3.
# Checked: of all a box's nodes only its USB device asks systemd for the restore unit, and
# for the instance named after its own bus position (so one plug starts it once, and two boxes
# each get theirs); its hidraw node is the user's; the other device gets nothing. The unit
# restores the box it is started for.
# Then the unit as each kind of user's service manager meets it: its conditions as systemd
# evaluates them for that user, and its ExecStart (with CLI for the program it names) run as
# that user on the testbed: a login screen's system user does not run it, a logged-in user who
# may not open the box ends it cleanly, and a box that does not answer still fails it.
# Exits 77 (skipped) where udevadm, umockdev, systemd-analyze, setpriv or a mount namespace
# (root) is missing.
set -uo pipefail
rules="$1"
unit="$2"
testbed="$3"
cli="$4"
for tool in udevadm umockdev-run unshare systemd-analyze setpriv; do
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
if grep -Eq '^ExecStart=/[^ ]*/qorvane-cli --device %i( --[a-z-]+)* restore$' "$unit"; then
  echo "ok: the unit restores the box at the bus position it is started for"
else
  fail "the unit's ExecStart does not run 'qorvane-cli --device %i ... restore'"
fi
grep -q '^Type=oneshot$' "$unit" || fail "the unit is not a oneshot (it would stay active and not run on the next plug)"
! grep -q '^RemainAfterExit=yes' "$unit" || fail "RemainAfterExit keeps the unit active: a replug would not restore"

# The unit in the service manager of each kind of user. Every running manager sees the plug;
# only the user at the seat gets the box's nodes (uaccess).
#   UID   the manager's user: 120 a login screen's (a system user), 1000 a logged-in person
#   NODES closed: the box's nodes are not this user's; open: they are (the testbed's nodes
#         answer no request, so the box cannot be recognised)
#   WANT  skipped: the unit's conditions keep it from running; clean: it ends with a status
#         the unit takes as success and says one line; failed: the unit fails
runs=(
  "120 closed skipped"
  "1000 closed clean"
  "1000 open failed"
)
mkdir -p "$work/units" "$work/home" "$work/config/qorvane"
chmod 0755 "$work" "$work/home" "$work/config" "$work/config/qorvane"
cp "$unit" "$work/units/"
instance="qorvane-restore@1-4.2.service"
# The unit names the program by its installed path; the built one stands in for it.
read -r -a exec_start <<<"$(sed -n 's/^ExecStart=//p' "$unit")"
arguments=("${exec_start[@]:1}")
arguments=("${arguments[@]//"%i"/1-4.2}")
accepted=" 0 $(sed -n 's/^SuccessExitStatus=//p' "$unit" | tr '\n' ' ') "
printf 'DevIDNum=1\nDevDrvID0=USB\\VID_2E7A&PID_0C01\n' >"$work/config/qorvane/setting.cfg"
chmod 0644 "$work/config/qorvane/setting.cfg"
for r in "${runs[@]}"; do
  read -r uid nodes want <<<"$r"
  journal=
  for d in run state; do
    mkdir -p "$work/$d-$uid"
    chown "$uid:$uid" "$work/$d-$uid"
    chmod 0700 "$work/$d-$uid"
  done
  as_user=(setpriv --reuid="$uid" --regid="$uid" --clear-groups env HOME="$work/home"
    XDG_RUNTIME_DIR="$work/run-$uid" XDG_CONFIG_HOME="$work/config"
    XDG_STATE_HOME="$work/state-$uid")
  # 0: the conditions hold (or there are none); 1 with this line: one of them does not.
  condition="$("${as_user[@]}" SYSTEMD_UNIT_PATH="$work/units" \
    systemd-analyze --user condition --unit="$instance" 2>&1)"
  case "$?:$condition" in
    0:*) got=run ;;
    1:*"Conditions failed."*) got=skipped ;;
    *) fail "uid $uid: systemd-analyze could not evaluate the unit's conditions: $condition"; continue ;;
  esac
  if [ "$got" = run ]; then
    # As the unit runs it: the testbed readable to the user, its nodes theirs or not.
    said="$(umockdev-run --device "$testbed" -- sh -c '
      chmod -R a+rX "$UMOCKDEV_DIR" && find "$UMOCKDEV_DIR/ioctl" -type s -exec chmod a+w {} + &&
        if [ "$1" = open ]; then chmod a+rw "$UMOCKDEV_DIR"/dev/hidraw* "$UMOCKDEV_DIR"/dev/video*; fi &&
        shift && "$@"; echo "status $?"' sh "$nodes" "${as_user[@]}" "$cli" "${arguments[@]}" 2>&1)"
    status="$(sed -n 's/^status //p' <<<"$said" | tail -n 1)"
    journal="$(sed '$d' <<<"$said")"
    lines="$(grep -c . <<<"$journal")"
    if [[ "$accepted" != *" $status "* ]]; then
      got=failed
    elif [ "$lines" -eq 1 ]; then
      got=clean
    else
      got="ended with $status but said $lines lines"
    fi
  fi
  if [ "$got" = "$want" ]; then
    echo "ok: uid $uid, nodes $nodes: $got${journal:+: $journal}"
  else
    fail "uid $uid, nodes $nodes: $want expected, got $got: ${condition##*$'\n'} $journal"
  fi
done

[ "$failures" -eq 0 ] || exit 1
echo "restore on plug: all checks passed"
