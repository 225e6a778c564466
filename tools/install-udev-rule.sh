#!/usr/bin/env bash
# Installs the udev rule that gives the logged-in user access to the device's
# HID face, and has udev apply it to a device that is already plugged in.
# RURIVA_UDEV_RULES_DIR installs into another folder (default /etc/udev/rules.d).
set -euo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
rule="$here/udev/70-ruriva-client.rules"
dest_dir="${RURIVA_UDEV_RULES_DIR:-/etc/udev/rules.d}"

sudo_cmd=()
[ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)

"${sudo_cmd[@]}" install -D -m 0644 "$rule" "$dest_dir/$(basename "$rule")"
echo "Installed $dest_dir/$(basename "$rule")"

[ -z "${RURIVA_UDEV_RULES_DIR:-}" ] || exit 0

if command -v udevadm >/dev/null 2>&1 && "${sudo_cmd[@]}" udevadm control --reload-rules 2>/dev/null; then
  "${sudo_cmd[@]}" udevadm trigger --subsystem-match=hidraw --action=change
  echo "udev rules reloaded."
else
  echo "udev is not running here; the rule takes effect when udev starts or the device is plugged in again."
fi
