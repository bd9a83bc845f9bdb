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

# median_ms CMD...: median wall time of RUNS runs, in milliseconds.
median_ms() {
  local times=()
  for _ in $(seq "$runs"); do
    local start end
    start=$(date +%s%N)
    "$@" >/dev/null 2>&1
    end=$(date +%s%N)
    times+=($(((end - start) / 1000000)))
  done
  printf '%s\n' "${times[@]}" | sort -n | sed -n "$(((runs + 1) / 2))p"
}

peak_kib() {
  /usr/bin/time -f %M "$@" 2>&1 >/dev/null | tail -n 1
}

printf '%-10s %10s %10s %10s %12s\n' case median_ms waits_ms over_ms peak_rss_kib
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
  ms=$(median_ms "$qorvane" "${args[@]}" --quit-when-shown)
  kib=$(peak_kib "$qorvane" "${args[@]}" --quit-when-shown || echo "?")
  printf '%-10s %10s %10s %10s %12s\n' "$box" "$ms" "$waits" "$((ms - waits))" "$kib"
done
