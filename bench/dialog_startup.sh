#!/usr/bin/env bash
# Prints how long the dialog takes to come up on screen against a bare Qt Widgets window
# built in the tree (bench/ui/bare_window: same Xvfb, same style, same paint watch), after
# taking off the waits its probe pass must make: with no box (one configured identity:
# 500 ms for each of the two probes) and with a simulated box of each device type (500 ms
# before the first probe, plus whatever the type's restore waits). Goal: over_bare_ms (the
# dialog's time to its first paint, less the waits, less the bare window's) at most 30.
#
# The runs are interleaved (bare window, dialog, bare window, ...) and the medians taken, so
# a machine loaded by other work weighs on both sides alike. cpu_ms is user plus system
# time of the whole process (teardown included), against the bare window's.
# Usage: bench/dialog_startup.sh [BUILD_DIR] [RUNS]; QORVANE=path measures another build of
# the dialog against this tree's bare window.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$root/build}"
runs="${2:-7}"
qorvane="${QORVANE:-$build/ui/qorvane}"
bare="$build/bench/ui/bare_window"
for program in "$qorvane" "$bare"; do
  if [[ ! -x "$program" ]]; then
    echo "dialog_startup.sh: no $program (build the tree with benchmarks)" >&2
    exit 2
  fi
done
work="$(mktemp -d)"
# The runtime folder is a tmpfs in a desktop session (/run/user/UID); the simulated box's
# shared file lives there and is replaced, with its fsyncs, on every exchange, which a disk
# would make the simulator's cost rather than the dialog's.
run="$(mktemp -d /dev/shm/qorvane-bench.XXXXXX 2>/dev/null || mktemp -d)"
trap 'kill "$xvfb" 2>/dev/null || true; rm -rf "$work" "$run"' EXIT
chmod 700 "$run"
export XDG_RUNTIME_DIR="$run" XDG_CONFIG_HOME="$work/config"
cp "$root/res/setting.cfg" "$work/setting.cfg"
echo '{"boxes": []}' >"$work/nobox.json"

display=":$((90 + RANDOM % 50))"
Xvfb "$display" -screen 0 1280x800x24 -dpi 96 >/dev/null 2>&1 &
xvfb=$!
export DISPLAY="$display"
sleep 1

# one_run CMD...: runs CMD (which prints shown_at_ms= once it painted) and prints
# "shown_ms cpu_ms peak_kib", shown_ms counted from the launch.
one_run() {
  local start out at
  start=$(date +%s%3N)
  out=$(/usr/bin/time -f 'time_cpu=%U %S %M' "$@" 2>&1 >"$work/out" | grep '^time_cpu=' || true)
  at=$(sed -n 's/^shown_at_ms=//p' "$work/out")
  if [ -z "$at" ]; then
    echo "dialog_startup.sh: no first paint reported by: $*" >&2
    exit 1
  fi
  read -r user sys kib <<<"${out#time_cpu=}"
  printf '%s %s %s\n' "$((at - start))" "$(awk -v u="$user" -v s="$sys" 'BEGIN { printf "%d", (u + s) * 1000 }')" "$kib"
}

median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : int((v[NR / 2] + v[NR / 2 + 1]) / 2) }'; }

echo "dialog: $qorvane; runs per case: $runs (interleaved with the bare window, medians)"
echo "load average: $(cut -d' ' -f1-3 /proc/loadavg)"
printf '%-6s %8s %8s %8s %12s %8s %9s %9s %10s\n' case bare_ms shown_ms waits_ms over_bare_ms \
  goal_ms bare_cpu dialog_cpu peak_kib
worst=-100000
for box in nobox 0 1 2 3 4 5 6; do
  if [ "$box" = nobox ]; then
    args=(--config "$work/setting.cfg" --simulate "$work/nobox.json")
    waits=1000
  else
    args=(--config "$work/setting.cfg" --simulate "$box" --fresh-box)
    waits=500
    if [ "$box" = 6 ]; then
      # Both probes run (the bridge probe finds nothing first), and the restore's HDCP read
      # pauses 100 ms after its prepare command.
      waits=1100
    fi
  fi
  : >"$work/bare" && : >"$work/dialog"
  for _ in $(seq "$runs"); do
    one_run "$bare" >>"$work/bare"
    one_run "$qorvane" "${args[@]}" --quit-when-shown >>"$work/dialog"
  done
  bare_ms=$(cut -d' ' -f1 "$work/bare" | median)
  bare_cpu=$(cut -d' ' -f2 "$work/bare" | median)
  ms=$(cut -d' ' -f1 "$work/dialog" | median)
  cpu=$(cut -d' ' -f2 "$work/dialog" | median)
  kib=$(cut -d' ' -f3 "$work/dialog" | median)
  over=$((ms - waits - bare_ms))
  ((over > worst)) && worst=$over
  printf '%-6s %8s %8s %8s %12s %8s %9s %9s %10s\n' "$box" "$bare_ms" "$ms" "$waits" "$over" 30 \
    "$bare_cpu" "$cpu" "$kib"
done
echo "load average: $(cut -d' ' -f1-3 /proc/loadavg)"
echo "worst over_bare_ms: $worst (goal: at most 30)"
