#!/usr/bin/env bash
# Tries the program without a device: builds the client and the emulated
# device, mounts the device's drive with a cartridge where the desktop mounts
# removable media, starts the client, and unmounts when the client ends.
#
#   tools/try-emulated-device.sh [ROM [MAPPING [SAVE]]] [-- client arguments]
#
# Without a ROM a generated 8 Mbit LoROM image is used. MAPPING is one of
# lorom, hirom, exhirom, derby96, spc7110, sdd1, cx4. SAVE is the save RAM
# file (made with 8 KB when missing). Mounting needs root, or fusermount3 and
# a folder of your own given as RURIVA_MOUNT (the client finds the drive
# only under /media/ or /run/media/).
set -euo pipefail
cd "$(dirname "$0")/.."

rom=${1:-}
mapping=${2:-lorom}
save=${3:-}
[ $# -gt 0 ] && shift
[ $# -gt 0 ] && shift
[ $# -gt 0 ] && shift
[ "${1:-}" = "--" ] && shift

tools/install-deps.sh
cmake -S . -B build/release -DCMAKE_BUILD_TYPE=Release -DRURIVA_TESTS=OFF >/dev/null
cmake --build build/release -j"$(nproc)" --target ruriva-client ruriva-emulated-device

work=$(mktemp -d /tmp/ruriva-try-XXXXXX)
if [ -z "$rom" ]; then
  rom=$work/generated.sfc
  head -c 1048576 /dev/urandom >"$rom"
fi
[ -n "$save" ] || save=$work/cart.srm

args=(--rom "$rom" --mapping "$mapping" --save "$save")
[ -e "$save" ] || args+=(--save-size 8K)
[ -n "${RURIVA_MOUNT:-}" ] && args+=(--mount "$RURIVA_MOUNT")

build/release/tools/emulated-device/ruriva-emulated-device "${args[@]}" &
device=$!
stop() {
  kill -TERM "$device" 2>/dev/null || true
  wait "$device" 2>/dev/null || true
}
trap stop EXIT

# The drive is there once its reply file is.
folder=${RURIVA_MOUNT:-/run/media/${SUDO_USER:-$(id -un)}/RURIVA}
for _ in $(seq 100); do
  [ -e "$folder/Q-DRIVER.DMP" ] && break
  kill -0 "$device" 2>/dev/null || exit 1
  sleep 0.1
done

echo "Save RAM file: $save"
build/release/app/ruriva-client "$@"
