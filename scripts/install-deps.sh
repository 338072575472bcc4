#!/usr/bin/env bash
# Installs every Debian package brindlewave needs to build, run and test.
# Idempotent: packages already present are skipped, apt is only touched when something is missing.
set -euo pipefail

PACKAGES=(
  build-essential cmake ninja-build pkg-config clang
  qtbase5-dev libqt5opengl5-dev qttools5-dev-tools qttranslations5-l10n
  libopenscenegraph-dev openscenegraph
  libqwt-qt5-dev
  libusb-1.0-0-dev zlib1g-dev
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  xvfb xauth libgl1-mesa-dri libxcb1-dev libxcb-xtest0-dev x11-utils python3
  fonts-wqy-microhei
  assimp-utils libassimp-dev
  openssl
  locales
  gdb
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
echo "Installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
