# Sourced by the benchmark scripts. fresh_dirs: a private runtime and config folder for one
# run under $scratch, set in run_dir and config_dir.
n=0
fresh_dirs() {
  n=$((n + 1))
  run_dir="$scratch/$n/run"
  config_dir="$scratch/$n/config"
  mkdir -p "$run_dir" "$config_dir"
  chmod 700 "$run_dir"
}
