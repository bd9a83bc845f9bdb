#!/usr/bin/env bash
# accessibility_test.sh QORVANE SAMPLE_CONFIG: runs the real dialog on a simulated box with
# Qt's AT-SPI bridge on, on the X server in DISPLAY and a private D-Bus session (the caller
# starts both), and reads its accessibility tree as a screen reader would.
set -uo pipefail
qorvane="$1"
sample_config="$2"
here="$(cd "$(dirname "$0")" && pwd)"

# shellcheck source=session.sh
source "$here/session.sh"
export QT_QPA_PLATFORM=xcb QT_ENABLE_HIGHDPI_SCALING=0 QT_SCALE_FACTOR=1
export QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1
export LSAN_OPTIONS="suppressions=$here/lsan.supp${LSAN_OPTIONS:+:$LSAN_OPTIONS}"
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}strict_string_checks=0"

"$qorvane" --config "$sample_config" --simulate 0 --fresh-box &
pid=$!
# The interpreter Debian's pyatspi is installed for, whatever python3 comes first in PATH.
/usr/bin/python3 "$here/accessibility_test.py"
