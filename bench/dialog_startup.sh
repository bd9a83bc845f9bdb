#!/usr/bin/env bash
# Prints how long the dialog takes to come up on screen, against the waits its probe pass
# must make, and its peak memory: with no box (one configured identity: 500 ms for each of
# the two probes) and with a simulated box of each device type (500 ms before the first
# probe, plus whatever the type's restore waits). Runs under Xvfb.
# Usage: bench/dialog_startup.sh [BUILD_DIR] [RUNS]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$root/build}"
runs="${2:-5}"
qorvane="$build/ui/qorvane"
work="$(mktemp -d)"
trap 'kill "$xvfb" 2>/dev/null || true; rm -rf "$work"' EXIT
mkdir -m 700 "$work/run"
export XDG_RUNTIME_DIR="$work/run" XDG_CONFIG_HOME="$work/config"
cp "$root/res/setting.cfg" "$work/setting.cfg"
echo '{"boxes": []}' >"$work/nobox.json"

display=":$((90 + RANDOM % 50))"
Xvfb "$display" -screen 0 1280x800x24 -dpi 96 >/dev/null 2>&1 &
xvfb=$!
export DISPLAY="$display"
sleep 1

# median_ms CMD...: runs CMD (a qorvane --quit-when-shown command) RUNS times and prints two
# medians in milliseconds: from the launch until the dialog first painted itself (as the
# program reports it), and until the process ended (teardown included).
median_ms() {
  local shown=() total=()
  for _ in $(seq "$runs"); do
    local start end out at
    start=$(date +%s%3N)
    out=$("$@" 2>/dev/null)
    end=$(date +%s%3N)
    at=$(printf '%s\n' "$out" | sed -n 's/^shown_at_ms=//p')
    if [ -z "$at" ]; then
      echo "dialog_startup.sh: the dialog did not report being shown: $*" >&2
      exit 1
    fi
    shown+=($((at - start)))
    total+=($((end - start)))
  done
  local mid=$(((runs + 1) / 2))
  printf '%s %s\n' "$(printf '%s\n' "${shown[@]}" | sort -n | sed -n "${mid}p")" \
    "$(printf '%s\n' "${total[@]}" | sort -n | sed -n "${mid}p")"
}

peak_kib() {
  /usr/bin/time -f %M "$@" 2>&1 >/dev/null | tail -n 1
}

printf '%-8s %9s %9s %8s %10s %13s\n' case shown_ms waits_ms over_ms process_ms peak_rss_kib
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
  read -r ms total < <(median_ms "$qorvane" "${args[@]}" --quit-when-shown)
  kib=$(peak_kib "$qorvane" "${args[@]}" --quit-when-shown || echo "?")
  printf '%-8s %9s %9s %8s %10s %13s\n' "$box" "$ms" "$waits" "$((ms - waits))" "$total" "$kib"
done
