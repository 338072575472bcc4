#!/usr/bin/env bash
# Installs what is missing, builds everything and starts the program.
#   --virtual-suit[=SPEC]  run with simulated receivers in place of USB hardware: the program
#                          loads our libusb stand-in (build/virtualsuit) instead of libusb.
#                          SPEC is e.g. "receivers=1,suits=2,nodes=17" (default: one suit).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
args=()
for a in "$@"; do
  case "$a" in
    --virtual-suit) export BW_VIRTUAL_SUIT="${BW_VIRTUAL_SUIT:-}" ;;
    --virtual-suit=*) export BW_VIRTUAL_SUIT="${a#--virtual-suit=}" ;;
    *) args+=("$a") ;;
  esac
done
if [ -n "${BW_VIRTUAL_SUIT+set}" ]; then
  export LD_LIBRARY_PATH="$root/build/virtualsuit${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH}"
fi
bash scripts/install-deps.sh
# Receivers and dock for the users at the seat: the udev rule goes in when we have root rights.
rule=60-brindlewave.rules
if [ "$(id -u)" -eq 0 ]; then
  if ! cmp -s "scripts/$rule" "/etc/udev/rules.d/$rule"; then
    install -D -m 0644 "scripts/$rule" "/etc/udev/rules.d/$rule"
    if command -v udevadm >/dev/null; then
      udevadm control --reload-rules 2>/dev/null || true
      udevadm trigger --subsystem-match=usb --attr-match=idVendor=1483 2>/dev/null || true
    fi
  fi
elif [ -z "${BW_VIRTUAL_SUIT+set}" ] && [ ! -e "/etc/udev/rules.d/$rule" ]; then
  echo "note: without /etc/udev/rules.d/$rule only root may open the receivers and the dock;" \
    "run this command once as root to install it" >&2
fi
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$(nproc)"
# The program finds its run-time files relative to its working directory: its run folder.
cd build/shell && exec ./brindlewave ${args[@]+"${args[@]}"}
