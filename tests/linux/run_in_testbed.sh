#!/bin/sh
# run_in_testbed.sh WRAPPER TEST [ARGS...]: runs a test binary under umockdev's preload
# library (through WRAPPER, umockdev-wrapper). The preload library then comes before the ASan
# runtime in the load order, which ASan accepts once told not to check it; ThreadSanitizer
# is told to ignore the races inside umockdev and GLib, which are not instrumented.
wrapper="$1"
shift
ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}verify_asan_link_order=0"
TSAN_OPTIONS="${TSAN_OPTIONS:+$TSAN_OPTIONS:}suppressions=$(dirname "$0")/umockdev.tsan.supp"
export ASAN_OPTIONS TSAN_OPTIONS
exec "$wrapper" "$@"
