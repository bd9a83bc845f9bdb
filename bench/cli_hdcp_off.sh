#!/usr/bin/env bash
# bench/cli_hdcp_off.sh [CLI] [RUNS]: times `hdcp off` end to end on a simulated box of
# every device type (0 to 6) and compares it with the waits the run contains.
#
# Every device type gets XDG_RUNTIME_DIR / XDG_CONFIG_HOME directories of its own, away from
# the user's: one untimed run leaves the box state and settings there, as a box in use has,
# then RUNS timed runs follow. FRESH=1 gives every run new, empty directories instead (a
# first run: the files are created). The waits are what the process asks the kernel to
# sleep (probe settle, HID pauses), read with strace from one more run per type; the
# overhead is the median wall time minus those waits. Budget: 60 ms over the waits.
#
# CLI defaults to build/cli/qorvane-cli, RUNS to 7. Needs bash 5 (EPOCHREALTIME) and strace.
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
cli="${1:-$root/build/cli/qorvane-cli}"
runs="${2:-7}"
fresh="${FRESH:-0}"
unset QORVANE_TRACE
config="$root/res/setting.cfg"
budget_ms=60

if [[ ! -x "$cli" ]]; then
  echo "no CLI at $cli (build it, or pass its path)" >&2
  exit 2
fi
if ! command -v strace >/dev/null; then
  echo "strace is needed to read the waits a run contains" >&2
  exit 2
fi

scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
# shellcheck source=bench/fresh_dirs.sh
. "$root/bench/fresh_dirs.sh"

run_cli() {
  XDG_RUNTIME_DIR="$run_dir" XDG_CONFIG_HOME="$config_dir" "$@" "$cli" --config "$config" \
    --simulate "$type" hdcp off >/dev/null 2>&1
}

# Prints the sleeps of one run as "total_ms list", e.g. "1100 500+500+100".
waits_of_run() {
  local trace="$scratch/strace-$type"
  run_cli strace -f -qq -e trace=clock_nanosleep,nanosleep -o "$trace" || true
  awk '
    match($0, /tv_sec=[0-9]+, tv_nsec=[0-9]+/) {
      split(substr($0, RSTART, RLENGTH), f, /[=,]/)
      ms = f[2] * 1000 + int(f[4] / 1000000)
      total += ms
      list = list (list == "" ? "" : "+") ms
    }
    END { printf "%d %s\n", total, (list == "" ? "none" : list) }' "$trace"
}

median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

echo "CLI: $cli"
echo "runs per type: $runs; fresh directories per run: $fresh; load average: $(cut -d' ' -f1-3 /proc/loadavg)"
printf '%-5s %-6s %10s %10s %10s  %-14s %10s  %s\n' type status median_ms min_ms max_ms waits waits_ms \
  overhead_ms
worst=0
for type in 0 1 2 3 4 5 6; do
  fresh_dirs
  run_cli || true  # leaves the box state and settings behind
  read -r waits_ms waits_list < <(waits_of_run)
  times="$scratch/times-$type"
  : >"$times"
  status=0
  for ((i = 0; i < runs; i++)); do
    if [[ "$fresh" == 1 ]]; then
      fresh_dirs
    fi
    start=$EPOCHREALTIME
    run_cli || status=$?
    end=$EPOCHREALTIME
    awk -v s="$start" -v e="$end" 'BEGIN { printf "%.1f\n", (e - s) * 1000 }' >>"$times"
  done
  med=$(median <"$times")
  min=$(sort -n "$times" | head -1)
  max=$(sort -n "$times" | tail -1)
  overhead=$(awk -v m="$med" -v w="$waits_ms" 'BEGIN { printf "%.1f", m - w }')
  printf '%-5s %-6s %10s %10s %10s  %-14s %10s  %s\n' "$type" "$status" "$med" "$min" "$max" \
    "$waits_list" "$waits_ms" "$overhead"
  worst=$(awk -v a="$worst" -v b="$overhead" 'BEGIN { print (b > a) ? b : a }')
done
echo "load average: $(cut -d' ' -f1-3 /proc/loadavg)"
echo "worst overhead: $worst ms (budget $budget_ms ms)"
