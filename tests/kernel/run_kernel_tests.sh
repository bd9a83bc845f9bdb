#!/usr/bin/env bash
# Boots Debian's own kernel under QEMU with one simulated box plugged in as a real USB device
# and runs the guest checks (kernel_guest) against the kernel's drivers.
#
#   run_kernel_tests.sh --cache DIR --guest KERNEL_GUEST --cli QORVANE_CLI --scenario NAME
#
# The kernel image package is fetched with apt-get download into DIR (once; later runs reuse
# it); busybox-static, kmod and QEMU come from the machine's own packages (scripts/deps).
# Exit: 0 every check passed, 1 a check failed (the guest's output is printed), 77 skipped
# because something the machine does not have is needed.
set -euo pipefail
export PATH="$PATH:/usr/sbin:/sbin"
export LC_ALL=C

cache="" guest="" cli="" scenario=""
while [ $# -gt 0 ]; do
  case "$1" in
    --cache) cache="$2"; shift 2 ;;
    --guest) guest="$2"; shift 2 ;;
    --cli) cli="$2"; shift 2 ;;
    --scenario) scenario="$2"; shift 2 ;;
    *) echo "unknown argument $1" >&2; exit 2 ;;
  esac
done
if [ -z "$cache" ] || [ ! -x "$guest" ] || [ ! -x "$cli" ] || [ -z "$scenario" ]; then
  echo "usage: $0 --cache DIR --guest KERNEL_GUEST --cli QORVANE_CLI --scenario NAME" >&2
  exit 2
fi

skip() {
  echo "SKIPPED: $*"
  exit 77
}

command -v qemu-system-x86_64 >/dev/null || skip "qemu-system-x86_64 is not installed (scripts/deps installs qemu-system-x86)"
busybox=/bin/busybox
if [ ! -x "$busybox" ] || ldd "$busybox" >/dev/null 2>&1; then
  skip "a static busybox is needed in the guest (scripts/deps installs busybox-static)"
fi
for tool in depmod modprobe dpkg-deb apt-get apt-cache xz gzip timeout flock; do
  command -v "$tool" >/dev/null || skip "$tool is not installed (scripts/deps installs kmod)"
done

mkdir -p "$cache"
cache="$(cd "$cache" && pwd)"

# The kernel, its modules and their load order, prepared once per cache under a lock (the
# scenarios run in parallel).
prepare_kernel() {
  [ -f "$cache/ready" ] && return 0
  local pkg
  pkg="$(apt-cache depends linux-image-amd64 2>/dev/null |
    awk '$1 == "Depends:" && $2 ~ /^linux-image-[0-9]/ { print $2; exit }')"
  [ -n "$pkg" ] || { echo "no linux-image package known to apt (run apt-get update)"; return 77; }
  rm -rf "$cache/download" "$cache/root"
  mkdir -p "$cache/download"
  echo "fetching $pkg"
  (cd "$cache/download" && apt-get download "$pkg" >/dev/null 2>&1) ||
    { echo "apt-get download $pkg failed"; return 77; }
  dpkg-deb -x "$cache"/download/*.deb "$cache/root"
  local kver="${pkg#linux-image-}"
  # The package leaves modules.dep to its postinst.
  depmod -b "$cache/root" "$kver"
  # The uncompressed ELF boots faster than the bzImage: it skips the decompressor.
  local vmlinuz="$cache/root/boot/vmlinuz-$kver" offset
  offset="$(grep -obUaP '\xfd7zXZ\x00' "$vmlinuz" | head -n 1 | cut -d: -f1)"
  [ -n "$offset" ] || { echo "no xz payload in $vmlinuz"; return 1; }
  tail -c +"$((offset + 1))" "$vmlinuz" | xz -dc >"$cache/vmlinux" 2>/dev/null || true
  [ "$(head -c 4 "$cache/vmlinux" | od -An -tx1 | tr -d ' ')" = "7f454c46" ] ||
    { echo "could not extract the kernel from $vmlinuz"; return 1; }
  # Only the modules the guest loads are kept, numbered in load order.
  local m ko i=0
  rm -rf "$cache/modules"
  mkdir -p "$cache/modules"
  for m in dummy_hcd gadgetfs usbhid hid_generic uvcvideo; do
    modprobe -d "$cache/root" -S "$kver" --show-depends "$m"
  done | awk '$1 == "insmod" && !seen[$2]++ { print $2 }' | while read -r ko; do
    cp "$ko" "$cache/modules/$(printf '%02d' "$i")_$(basename "$ko")"
    i=$((i + 1))
  done
  [ -n "$(ls "$cache/modules")" ] || { echo "no modules found for $kver"; return 1; }
  echo "$kver" >"$cache/kver"
  rm -rf "$cache/download" "$cache/root"
  touch "$cache/ready"
}

status=0
exec 9>"$cache/lock"
flock 9
prepare_kernel || status=$?
flock -u 9
[ "$status" -eq 77 ] && skip "the Debian kernel image could not be fetched"
[ "$status" -eq 0 ] || exit 1
kver="$(cat "$cache/kver")"

# The initramfs: busybox, the modules in load order, the two programs and the shared
# libraries they need (the guest has no other root file system).
work="$(mktemp -d "$cache/guest-$scenario.XXXXXX")"
trap 'rm -rf "$work"' EXIT
root="$work/root"
mkdir -p "$root"/{bin,dev,proc,sys,tmp,lib/modules}
cp "$busybox" "$root/bin/busybox"
cp "$guest" "$root/bin/kernel_guest"
cp "$cli" "$root/bin/qorvane-cli"
cp "$cache"/modules/*.ko "$root/lib/modules/"
(cd "$cache/modules" && for ko in *.ko; do echo "$ko"; done) >"$root/modules.order"
for bin in "$guest" "$cli"; do
  ldd "$bin" | awk '{ for (i = 1; i <= NF; i++) if ($i ~ /^\//) print $i }'
done | sort -u | while read -r lib; do
  cp -L --parents "$lib" "$root"
done
cat >"$root/init" <<INIT
#!/bin/busybox sh
/bin/busybox --install -s /bin
export PATH=/bin
mount -t proc proc /proc
mount -t sysfs sysfs /sys
mount -t devtmpfs devtmpfs /dev
for m in \$(cat /modules.order); do
  insmod /lib/modules/\$m || echo "QORVANE-KERNEL insmod \$m failed"
done
mkdir -p /dev/gadget
mount -t gadgetfs gadgetfs /dev/gadget
echo "QORVANE-KERNEL-BOOTED \$(uname -r)"
/bin/kernel_guest $scenario /bin/qorvane-cli
echo "QORVANE-KERNEL-EXIT \$?"
poweroff -f
INIT
chmod +x "$root/init"
(cd "$root" && find . | "$busybox" cpio -o -H newc 2>/dev/null) | gzip -1 >"$work/initrd.gz"

accel=()
if [ -w /dev/kvm ]; then
  accel=(-enable-kvm)
fi
log="$work/console.log"
start=$(date +%s.%N)
timeout 150 qemu-system-x86_64 "${accel[@]}" -m 1024 -smp 1 -nographic -no-reboot -nodefaults \
  -serial stdio -kernel "$cache/vmlinux" -initrd "$work/initrd.gz" \
  -append 'console=ttyS0 panic=-1 quiet' </dev/null >"$log" 2>&1 || true
end=$(date +%s.%N)
tr -d '\r' <"$log" >"$log.txt"

echo "kernel $kver, scenario $scenario, boot to power-off $(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.1f", b - a }') s"
grep -E '^(CHECK|NOTE) ' "$log.txt" || true
# What the drivers reported on the console (errors only: the guest boots quiet).
grep -E '^\[ *[0-9]+\.[0-9]+\] ' "$log.txt" | grep -v 'reboot: Power down' | sed 's/^/kernel: /' || true
if ! grep -q 'QORVANE-KERNEL-BOOTED' "$log.txt"; then
  echo "FAILED: the guest did not boot; its console:"
  cat "$log.txt"
  exit 1
fi
failed="$(grep -E '^CHECK .* FAIL' "$log.txt" | awk '{ print $2 }' | tr '\n' ' ' || true)"
if [ -n "$failed" ] || ! grep -q '^RESULT pass' "$log.txt"; then
  if [ -n "$failed" ]; then
    echo "FAILED checks: $failed"
  else
    echo "FAILED: the guest did not finish (no result line; crash or timeout)"
  fi
  echo "---- guest console ----"
  cat "$log.txt"
  exit 1
fi
echo "all checks passed"
