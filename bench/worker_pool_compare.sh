#!/usr/bin/env bash
# bench/worker_pool_compare.sh OLD_BUILD NEW_BUILD [RUNS] [ROUNDS]: what a person can notice of
# a change below the device layer (such as its worker pool), for two builds side by side in one
# run, on a simulated box of device type 0:
#   - `qorvane-cli hdcp off` and `qorvane-cli status`: the wall time less the waits the run
#     asks the kernel for (the probe's 500 ms settle and the like, read with strace from one
#     run per build and command, as bench/cli_hdcp_off.sh does); RUNS runs of each, the two
#     builds taking turns (old first, then new first, ...);
#   - the dialog's click-to-wire time: a click on the HDCP check box until the simulated box's
#     file is replaced (bench/click_to_wire.py); 20 clicks per start of the dialog, ROUNDS
#     starts of each build, taking turns;
#   - the idle dialog's CPU (percent of one core) and wake-ups a second, with the box and with
#     none: both builds' dialogs at once beside a bare window (bench/dialog_idle.sh, 20 s),
#     ROUNDS times.
# Each figure is the median of its runs with their quartiles (p25 p75): the interquartile range
# is the run-to-run spread. `worse` marks a figure whose new median exceeds the old one by
# more than the larger of the two spreads.
#
# OLD_BUILD needs cli/qorvane-cli and ui/qorvane; NEW_BUILD those and bench/ui/bare_window.
# RUNS defaults to 15, ROUNDS to 5. Needs bash 5 (EPOCHREALTIME), strace, Xvfb, xdotool and
# python3.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
old="$(cd "$1" && pwd)"
new="$(cd "$2" && pwd)"
runs="${3:-15}"
rounds="${4:-5}"
clicks=20
idle_seconds=20
unset QORVANE_TRACE
config="$root/res/setting.cfg"
for program in "$old/cli/qorvane-cli" "$old/ui/qorvane" "$new/cli/qorvane-cli" "$new/ui/qorvane" \
  "$new/bench/ui/bare_window"; do
  if [[ ! -x "$program" ]]; then
    echo "worker_pool_compare.sh: no $program (build it)" >&2
    exit 2
  fi
done
for tool in strace Xvfb xdotool python3; do
  command -v "$tool" >/dev/null || {
    echo "worker_pool_compare.sh: $tool is needed" >&2
    exit 2
  }
done

# The runtime folders on a tmpfs, as in a desktop session (/run/user/UID): the simulated box's
# file is replaced there on every transfer that changes it.
scratch="$(mktemp -d /dev/shm/qorvane-compare.XXXXXX 2>/dev/null || mktemp -d)"
xvfb=""
dialog_pid=""
cleanup() {
  [ -n "$dialog_pid" ] && kill "$dialog_pid" 2>/dev/null
  [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null
  rm -rf "$scratch"
}
trap cleanup EXIT
# shellcheck source=bench/fresh_dirs.sh
. "$root/bench/fresh_dirs.sh"

# "median p25 p75" of the numbers in FILE, one a line.
quartiles() {
  sort -g "$1" | awk '
    { v[NR] = $1 }
    function at(p,  r, i) { r = 1 + (NR - 1) * p; i = int(r); return v[i] + (r - i) * (v[i + 1] - v[i]) }
    END { v[NR + 1] = v[NR]; printf "%.3f %.3f %.3f\n", at(0.5), at(0.25), at(0.75) }'
}

results="$scratch/results"
: >"$results"
# record NAME: compares $scratch/NAME.old with $scratch/NAME.new and keeps the line.
record() {
  local name=$1 om op25 op75 nm np25 np75
  read -r om op25 op75 < <(quartiles "$scratch/$name.old")
  read -r nm np25 np75 < <(quartiles "$scratch/$name.new")
  awk -v name="$name" -v om="$om" -v op25="$op25" -v op75="$op75" -v nm="$nm" -v np25="$np25" \
    -v np75="$np75" -v n="$(wc -l <"$scratch/$name.old")" 'BEGIN {
      spread = op75 - op25; if (np75 - np25 > spread) spread = np75 - np25
      printf "%-26s %3d %9.3f (%8.3f %8.3f) %9.3f (%8.3f %8.3f) %8.3f  %s\n", name, n, om, op25, op75,
        nm, np25, np75, nm - om, (nm - om > spread) ? "worse" : "-"
    }' >>"$results"
}

echo "old: $old"
echo "new: $new"
echo "load average at the start: $(cut -d' ' -f1-3 /proc/loadavg)"

# ---------------------------------------------------------------------------------------
# The command line

run_cli() {  # BUILD COMMAND... (in run_dir and config_dir)
  local build=$1
  shift
  XDG_RUNTIME_DIR="$run_dir" XDG_CONFIG_HOME="$config_dir" "${wrap[@]}" "$build/cli/qorvane-cli" \
    --config "$config" --simulate 0 "$@" >/dev/null 2>&1
}

# The total of the sleeps one run asks for, in ms.
waits_of_run() {  # BUILD COMMAND...
  local trace="$scratch/strace"
  # shellcheck disable=SC2054 # strace's list of system calls
  wrap=(strace -f -qq -e trace=clock_nanosleep,nanosleep -o "$trace")
  run_cli "$@" || true
  wrap=()
  awk 'match($0, /tv_sec=[0-9]+, tv_nsec=[0-9]+/) {
         split(substr($0, RSTART, RLENGTH), f, /[=,]/); total += f[2] * 1000 + int(f[4] / 1000000)
       }
       END { print total + 0 }' "$trace"
}

wrap=()
for command in "hdcp off" "status"; do
  name="cli_${command// /_}_over_waits_ms"
  declare -A dirs=() waits=()
  for side in old new; do
    build=${!side}
    fresh_dirs
    dirs[$side]="$run_dir $config_dir"
    # shellcheck disable=SC2086 # the command's words
    run_cli "$build" $command || true  # leaves the box state and settings behind
    # shellcheck disable=SC2086
    waits[$side]=$(waits_of_run "$build" $command)
    : >"$scratch/$name.$side"
  done
  echo "$command: waits ${waits[old]} ms (old), ${waits[new]} ms (new)"
  for ((i = 0; i < runs; i++)); do
    order=(old new)
    ((i % 2)) && order=(new old)
    for side in "${order[@]}"; do
      build=${!side}
      read -r run_dir config_dir <<<"${dirs[$side]}"
      start=$EPOCHREALTIME
      # shellcheck disable=SC2086
      run_cli "$build" $command || {
        echo "worker_pool_compare.sh: $side qorvane-cli $command failed" >&2
        exit 1
      }
      end=$EPOCHREALTIME
      awk -v s="$start" -v e="$end" -v w="${waits[$side]}" \
        'BEGIN { printf "%.2f\n", (e - s) * 1000 - w }' >>"$scratch/$name.$side"
    done
  done
  record "$name"
  unset dirs waits
done

# ---------------------------------------------------------------------------------------
# The dialog: click to wire

display=":$((90 + RANDOM % 50))"
Xvfb "$display" -screen 0 1280x800x24 -dpi 96 >/dev/null 2>&1 &
xvfb=$!
export DISPLAY="$display" QT_QPA_PLATFORM=xcb QT_ENABLE_HIGHDPI_SCALING=0 QT_SCALE_FACTOR=1
sleep 1

# field REPORT KEY: a line of the dialog's --report-state file.
field() { sed -n "s/^$2=//p" "$1" 2>/dev/null; }

: >"$scratch/click_to_wire_ms.old"
: >"$scratch/click_to_wire_ms.new"
for ((r = 0; r < rounds; r++)); do
  order=(old new)
  ((r % 2)) && order=(new old)
  for side in "${order[@]}"; do
    build=${!side}
    fresh_dirs
    report="$scratch/$n/report"
    XDG_RUNTIME_DIR="$run_dir" XDG_CONFIG_HOME="$config_dir" "$build/ui/qorvane" \
      --config "$config" --simulate 0 --fresh-box --report-state "$report" >/dev/null 2>&1 &
    dialog_pid=$!
    window=""
    for _ in $(seq 200); do
      if [ "$(field "$report" caption)" = Qorvane ] && [ "$(field "$report" hdcp_enabled)" = 1 ]; then
        window=$(xdotool search --onlyvisible --pid "$dialog_pid" --name '^Qorvane$' | head -n 1)
        [ -n "$window" ] && break
      fi
      sleep 0.05
    done
    if [ -z "$window" ]; then
      echo "worker_pool_compare.sh: the $side dialog did not come up connected" >&2
      exit 1
    fi
    sleep 2  # the simulator panel and the first poll cycles
    python3 "$root/bench/click_to_wire.py" "$run_dir/qorvane" "$window" \
      "$(field "$report" hdcp_rect)" "$clicks" >>"$scratch/click_to_wire_ms.$side"
    kill "$dialog_pid"
    wait "$dialog_pid" 2>/dev/null || true
    dialog_pid=""
  done
done
record click_to_wire_ms
kill "$xvfb"
xvfb=""

# ---------------------------------------------------------------------------------------
# The idle dialog (both builds at once, so the machine's load weighs on them alike)

for figure in connected_cpu_pct connected_wakeups_s nobox_cpu_pct nobox_wakeups_s; do
  : >"$scratch/idle_$figure.old"
  : >"$scratch/idle_$figure.new"
done
for ((r = 0; r < rounds; r++)); do
  QORVANE_BEFORE="$old/ui/qorvane" "$root/bench/dialog_idle.sh" "$new" "$idle_seconds" \
    >"$scratch/idle.out"
  # "case program cpu_pct wakeups_s beyond_bare": `dialog` is NEW_BUILD's, `before` OLD_BUILD's.
  awk -v dir="$scratch" '
    $2 == "dialog" || $2 == "before" {
      side = ($2 == "dialog") ? "new" : "old"
      print $3 >> (dir "/idle_" $1 "_cpu_pct." side)
      print $4 >> (dir "/idle_" $1 "_wakeups_s." side)
    }' "$scratch/idle.out"
done
for figure in connected_cpu_pct connected_wakeups_s nobox_cpu_pct nobox_wakeups_s; do
  record "idle_$figure"
done

echo "load average at the end: $(cut -d' ' -f1-3 /proc/loadavg)"
echo
printf '%-26s %3s %9s %17s %9s %17s %8s  %s\n' figure n old "(p25 p75)" new "(p25 p75)" new-old \
  verdict
cat "$results"
