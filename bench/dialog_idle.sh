#!/usr/bin/env bash
# Prints what the dialog costs while nobody uses it: the whole process (every thread), over
# SECONDS of wall time, as CPU time in percent of one core and as context switches (each a
# wake-up of one of its threads) per second, against a bare Qt Widgets window open as long
# on the same Xvfb (bench/ui/bare_window --stay). Cases: a simulated box connected and left
# alone (its simulator panel open beside the dialog), and no box (the poll thread's cycle
# for an absent box). Goals: at most 0.05 % of a core, and at most 3 wake-ups a second
# beyond the bare window's and the poll period's own (one poll thread wake-up a second, plus
# one per device read of the cycle, each on a worker: a box of device type 0 makes two
# jack-state reads, each a caller and a worker wake-up, and a 50 ms gap: 6 a second).
#
# All programs of a case run at once, so the machine's load weighs on them alike.
# Usage: bench/dialog_idle.sh [BUILD_DIR] [SECONDS]; QORVANE_BEFORE=path runs another build
# of the dialog beside this one.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$root/build}"
seconds="${2:-60}"
qorvane="$build/ui/qorvane"
bare="$build/bench/ui/bare_window"
before="${QORVANE_BEFORE:-}"
work="$(mktemp -d)"
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  kill "$xvfb" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
cp "$root/res/setting.cfg" "$work/setting.cfg"
echo '{"boxes": []}' >"$work/nobox.json"
display=":$((90 + RANDOM % 50))"
Xvfb "$display" -screen 0 1280x800x24 -dpi 96 >/dev/null 2>&1 &
xvfb=$!
export DISPLAY="$display"
sleep 1

# "cpu_ns switches" of a process, summed over its threads (threads that ended in between
# are not counted: the dialog's threads live as long as it does).
usage() {
  local pid=$1 ns=0 switches=0
  for task in /proc/"$pid"/task/*; do
    ns=$((ns + $(cut -d' ' -f1 "$task/schedstat" 2>/dev/null || echo 0)))
    switches=$((switches + $(awk '/ctxt_switches/ { n += $2 } END { print n + 0 }' "$task/status" 2>/dev/null || echo 0)))
  done
  echo "$ns $switches"
}

printf '%-10s %-7s %9s %11s %12s\n' case program cpu_pct wakeups_s beyond_bare
for case in connected nobox; do
  names=() ; pids=()
  n=0
  start_one() {  # NAME CMD...
    local name=$1
    shift
    n=$((n + 1))
    mkdir -p -m 700 "$work/$case-$n/run"
    XDG_RUNTIME_DIR="$work/$case-$n/run" XDG_CONFIG_HOME="$work/$case-$n/config" "$@" >/dev/null 2>&1 &
    pids+=($!)
    names+=("$name")
  }
  if [ "$case" = connected ]; then
    args=(--config "$work/setting.cfg" --simulate 0 --fresh-box)
  else
    args=(--config "$work/setting.cfg" --simulate "$work/nobox.json")
  fi
  start_one bare "$bare" --stay
  start_one dialog "$qorvane" "${args[@]}"
  if [ -n "$before" ]; then
    start_one before "$before" "${args[@]}"
  fi
  sleep 5  # start-up and the first poll cycles are not idle time
  declare -A first=()
  for i in "${!pids[@]}"; do first[$i]=$(usage "${pids[$i]}"); done
  sleep "$seconds"
  bare_wakeups=0
  for i in "${!pids[@]}"; do
    read -r t0 s0 <<<"${first[$i]}"
    read -r t1 s1 < <(usage "${pids[$i]}")
    cpu=$(awk -v t=$((t1 - t0)) -v s="$seconds" 'BEGIN { printf "%.3f", 100 * t / 1e9 / s }')
    wakeups=$(awk -v n=$((s1 - s0)) -v s="$seconds" 'BEGIN { printf "%.2f", n / s }')
    [ "${names[$i]}" = bare ] && bare_wakeups=$wakeups
    beyond=$(awk -v w="$wakeups" -v b="$bare_wakeups" 'BEGIN { printf "%.2f", w - b }')
    printf '%-10s %-7s %9s %11s %12s\n' "$case" "${names[$i]}" "$cpu" "$wakeups" "$beyond"
  done
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  wait "${pids[@]}" 2>/dev/null || true
  unset first
done
echo "load average: $(cut -d' ' -f1-3 /proc/loadavg)"
