#!/usr/bin/env bash
# dialog_test.sh QORVANE QORVANE_CLI SAMPLE_CONFIG: runs the real dialog on a simulated box on
# the X server in DISPLAY (xvfb-run starts one) and drives it with xdotool.
#   1. The dialog comes up connected; a click on the HDCP check box reaches the box (as
#      qorvane-cli, another process on the same box, sees it); Save & Exit ends it with 0.
#   2. With the simulator panel, the box is pulled out and plugged in again, and the headset
#      unplugged and plugged in; qorvane-cli changes HDCP, a volume and a mute: the dialog
#      follows each change; it again ends with 0.
#   3. Without XDG_RUNTIME_DIR the dialog starts without Qt's warning about it.
# Every wait is bounded, so a hang fails within seconds.
set -uo pipefail
qorvane="$1"
cli="$2"
sample_config="$3"
here="$(cd "$(dirname "$0")" && pwd)"

# shellcheck source=session.sh
source "$here/session.sh"
config="$work/setting.cfg"
cp "$sample_config" "$config"
export QT_QPA_PLATFORM=xcb QT_ENABLE_HIGHDPI_SCALING=0 QT_SCALE_FACTOR=1
export LSAN_OPTIONS="suppressions=$here/lsan.supp${LSAN_OPTIONS:+:$LSAN_OPTIONS}"
# libxkbcommon-x11 hands strndup strings that are not NUL-terminated within the length, which
# strict string checks report as an overflow inside the library; our own code is covered by
# the other suites with strict checks on.
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}strict_string_checks=0"

report=""
fail() {
  echo "FAIL: $*"
  if [ -n "$report" ] && [ -f "$report" ]; then
    echo "--- last state report:"
    cat "$report"
  fi
  exit 1
}

# wait_until SECONDS COMMAND...: runs COMMAND until it succeeds, at most for about SECONDS.
wait_until() {
  local tries=$(($1 * 20))
  shift
  until "$@"; do
    tries=$((tries - 1))
    [ "$tries" -gt 0 ] || return 1
    sleep 0.05
  done
}

# The dialog's own report of itself (--report-state): one "key=value" a line.
field() { sed -n "s/^$1=//p" "$report" 2>/dev/null; }
field_is() { [ "$(field "$1")" = "$2" ]; }
dialog_shows() {  # CAPTION HDCP_ENABLED
  field_is caption "$1" && field_is hdcp_enabled "$2"
}

status_json() { "$cli" --config "$config" --simulate 0 --json status; }
# A field of the status as the dialog's report writes it: true/false as 1/0.
cli_field() { jq -r ".$1 | if type == \"boolean\" then (if . then 1 else 0 end) else . end"; }
cli_field_is() { [ "$(status_json | cli_field "$1")" = "$2" ]; }

# click WINDOW "x y width height": a left click in the middle of the rectangle.
click() {
  local x y w h
  read -r x y w h <<<"$2"
  [ -n "$h" ] || fail "no rectangle to click"
  xdotool mousemove --window "$1" $((x + w / 2)) $((y + h / 2)) click 1 ||
    fail "xdotool could not click window $1"
}

window() {  # NAME_PATTERN: the id of the visible window whose title matches
  timeout 10 xdotool search --sync --onlyvisible --name "$1" | head -n 1
}

start_dialog() {  # REPORT_FILE [extra options...]
  report="$1"
  shift
  "$qorvane" --config "$config" --simulate 0 --report-state "$report" "$@" &
  pid=$!
  dialog="$(window '^Qorvane$')"
  [ -n "$dialog" ] || fail "the dialog's window did not appear"
  panel="$(window '^Qorvane simulator$')"
  [ -n "$panel" ] || fail "the simulator panel's window did not appear"
  wait_until 10 dialog_shows Qorvane 1 || fail "the dialog did not come up connected"
}

save_and_exit() {
  click "$dialog" "$(field save_rect)"
  wait_until 10 eval '! kill -0 "$pid" 2>/dev/null' || fail "the program did not end"
  wait "$pid"
  local rc=$?
  pid=""
  [ "$rc" -eq 0 ] || fail "the program ended with status $rc"
}

echo "run 1: HDCP through the dialog"
start_dialog "$work/run1.state" --fresh-box
status="$(status_json)" || fail "qorvane-cli status failed: $status"
[ "$(jq -r '.device != null' <<<"$status")" = true ] || fail "qorvane-cli sees no box: $status"
hdcp="$(cli_field hdcp <<<"$status")"
case "$hdcp" in 0 | 1) ;; *) fail "no HDCP state in $status" ;; esac
flipped=$((1 - hdcp))
field_is hdcp_checked "$hdcp" || fail "the dialog's HDCP check box does not show the box's $hdcp"
click "$dialog" "$(field hdcp_rect)"
wait_until 5 cli_field_is hdcp "$flipped" || fail "the box's HDCP did not become $flipped"
field_is hdcp_checked "$flipped" || fail "the HDCP check box does not show $flipped"
save_and_exit
echo "ok: HDCP $hdcp -> $flipped, Save & Exit ended the program with 0"

echo "run 2: the simulator panel"
start_dialog "$work/run2.state"
field_is hdcp_checked "$flipped" || fail "the box did not keep HDCP $flipped between runs"
wait_until 5 field_is headphone_icon_enabled 1 ||
  fail "the headphone icon is off with the headset in"
click "$panel" "$(field panel_headset_rect)"
wait_until 5 field_is headphone_icon_enabled 0 || fail "the dialog missed the headset going"
cli_field_is jacks.headset 0 || fail "the unplugged headset did not reach the shared box"
click "$panel" "$(field panel_headset_rect)"
wait_until 5 field_is headphone_icon_enabled 1 || fail "the dialog missed the headset coming"
echo "ok: headset unplugged and plugged in again"

# Another program changes the box: the dialog shows each value within its poll period (one
# second) and writes nothing back.
on_off() { if [ "$1" -eq 1 ]; then echo on; else echo off; fi; }
mic=$(($(field volume_mic) == 3 ? 4 : 3))
aux_muted=$((1 - $(field muted_aux)))
"$cli" --config "$config" --simulate 0 hdcp "$(on_off "$hdcp")" >/dev/null ||
  fail "qorvane-cli could not switch HDCP"
"$cli" --config "$config" --simulate 0 volume mic "$mic" >/dev/null ||
  fail "qorvane-cli could not set the mic volume"
"$cli" --config "$config" --simulate 0 mute aux "$(on_off "$aux_muted")" >/dev/null ||
  fail "qorvane-cli could not change the aux mute"
wait_until 5 field_is hdcp_checked "$hdcp" || fail "the dialog still shows HDCP $flipped"
wait_until 5 field_is volume_mic "$mic" || fail "the dialog does not show the mic volume $mic"
wait_until 5 field_is muted_aux "$aux_muted" || fail "the dialog does not show aux muted $aux_muted"
status="$(status_json)"
[ "$(cli_field hdcp <<<"$status")" = "$hdcp" ] && [ "$(cli_field volume.mic <<<"$status")" = "$mic" ] &&
  [ "$(cli_field mute.aux <<<"$status")" = "$aux_muted" ] ||
  fail "the box does not hold what the command line set: $status"
flipped="$hdcp"
echo "ok: HDCP, a volume and a mute changed by qorvane-cli reached the dialog"

# After the box comes back, the audio controls keep what the restore gave them (the poll
# thread sees no jack change), so the box goes last.
click "$panel" "$(field panel_plug_rect)"
wait_until 5 dialog_shows "Qorvane (No device connected)" 0 ||
  fail "the dialog did not notice the box was pulled out"
click "$panel" "$(field panel_plug_rect)"
wait_until 5 dialog_shows Qorvane 1 || fail "the dialog did not notice the box plugged in again"
echo "ok: box pulled out and plugged in again"

# The panel must not keep the program alive once the dialog is gone.
save_and_exit
echo "ok: the dialog and the panel closed together with status 0"

# A session without XDG_RUNTIME_DIR: the dialog still comes up, without Qt's warning about the
# missing folder (not the user's business). No --simulate, so
# it shares no simulated box with anything; --config only, so no box is found.
run3_err="$work/run3.err"
env -u XDG_RUNTIME_DIR "$qorvane" --config "$config" --screenshot "$work/run3.png" 2>"$run3_err" ||
  fail "the dialog without XDG_RUNTIME_DIR ended with $?"
! grep -Eq 'XDG_RUNTIME_DIR|QStandardPaths' "$run3_err" ||
  fail "the dialog without XDG_RUNTIME_DIR warned: $(cat "$run3_err")"
echo "ok: no warning without XDG_RUNTIME_DIR"
