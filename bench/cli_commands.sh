#!/usr/bin/env bash
# bench/cli_commands.sh [CLI] [RUNS]: the wall time of `status`, `hdcp off` and
# `volume mic 7` on simulated boxes of device types 0, 2 and 6 that have been plugged in for
# more than a second, side by side with (a) a bare process of the same program and shared
# libraries that starts and exits (`--version`) and (b) what the box itself needs: the waits
# that still apply (HID pauses, any settle left), read with strace from one more run. The
# overhead is median - (a) - (b); goal: within 30 ms.
#
# CLI defaults to build/cli/qorvane-cli, RUNS to 7. Needs bash 5 (EPOCHREALTIME) and strace.
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
cli="${1:-$root/build/cli/qorvane-cli}"
runs="${2:-7}"
unset QORVANE_TRACE
config="$root/res/setting.cfg"
goal_ms=30

if [[ ! -x "$cli" ]]; then
  echo "no CLI at $cli (build it, or pass its path)" >&2
  exit 2
fi
command -v strace >/dev/null || {
  echo "strace is needed to read the waits a run contains" >&2
  exit 2
}

scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
# shellcheck source=bench/fresh_dirs.sh
. "$root/bench/fresh_dirs.sh"

run_cli() {  # [WRAPPER...] -- ARGS...
  local wrapper=()
  while [[ "$1" != -- ]]; do
    wrapper+=("$1")
    shift
  done
  shift
  XDG_RUNTIME_DIR="$run_dir" XDG_CONFIG_HOME="$config_dir" XDG_STATE_HOME="$config_dir/state" \
    "${wrapper[@]}" "$cli" --config "$config" "$@" >/dev/null 2>&1
}

# The median wall time in ms of RUNS runs of the arguments.
timed() {
  local times="$scratch/times" i start end
  : >"$times"
  for ((i = 0; i < runs; i++)); do
    start=$EPOCHREALTIME
    run_cli -- "$@" || true
    end=$EPOCHREALTIME
    awk -v s="$start" -v e="$end" 'BEGIN { printf "%.1f\n", (e - s) * 1000 }' >>"$times"
  done
  sort -n "$times" | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

# The sleeps of one run, in ms.
waits_of() {
  local trace="$scratch/strace"
  run_cli strace -f -qq -e trace=clock_nanosleep,nanosleep -o "$trace" -- "$@" || true
  awk 'match($0, /tv_sec=[0-9]+, tv_nsec=[0-9]+/) {
         split(substr($0, RSTART, RLENGTH), f, /[=,]/); total += f[2] * 1000 + int(f[4] / 1000000)
       }
       END { print total + 0 }' "$trace"
}

echo "CLI: $cli; runs: $runs; load average: $(cut -d' ' -f1-3 /proc/loadavg)"
printf '%-5s %-14s %10s %10s %10s %12s\n' type command median_ms bare_ms box_ms overhead_ms
worst=0
for type in 0 2 6; do
  fresh_dirs
  run_cli -- --simulate "$type" status || true  # plugs the box and keeps it
  sleep 1.1                                      # now plugged in for more than a second
  bare=$(timed --version)
  for command in "status" "hdcp off" "volume mic 7"; do
    read -r -a words <<<"$command"
    box=$(waits_of --simulate "$type" "${words[@]}")
    med=$(timed --simulate "$type" "${words[@]}")
    overhead=$(awk -v m="$med" -v a="$bare" -v b="$box" 'BEGIN { printf "%.1f", m - a - b }')
    printf '%-5s %-14s %10s %10s %10s %12s\n' "$type" "$command" "$med" "$bare" "$box" "$overhead"
    worst=$(awk -v a="$worst" -v b="$overhead" 'BEGIN { print (b > a) ? b : a }')
  done
done
echo "load average: $(cut -d' ' -f1-3 /proc/loadavg)"
echo "worst overhead: $worst ms (goal $goal_ms ms)"
