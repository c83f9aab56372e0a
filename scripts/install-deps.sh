#!/usr/bin/env bash
# Installs every Debian 12 package the build, the program and the tests need.
# Used as-is by users and by CI.
set -euo pipefail

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi

packages=(
  # toolchain
  build-essential cmake ninja-build pkg-config clang-14 libclang-rt-14-dev lld-14
  libgtest-dev libgmock-dev libbenchmark-dev
  # libraries
  libfmt-dev libtbb-dev zlib1g-dev liblz4-dev libxxhash-dev libicu-dev
  libjxr-dev libpng-dev libdeflate-dev libtiff-dev nlohmann-json3-dev
  # GPU: headers, shader compiler, software device, validation
  libvulkan-dev vulkan-validationlayers mesa-vulkan-drivers glslc
  # GUI
  qt6-base-dev qt6-base-dev-tools libgl-dev libxkbcommon-dev fonts-dejavu-core
  # a monospace font metric-compatible with "Courier New", which the preview's text and hex use
  fonts-liberation2
  # third-party readers and helpers used by tests
  libjxr-tools libtiff-tools assimp-utils pngcheck python3 python3-pil python3-png xvfb xauth
)

export DEBIAN_FRONTEND=noninteractive
missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
if [ "${#missing[@]}" -gt 0 ]; then
  $SUDO apt-get update
  $SUDO apt-get install -y --no-install-recommends "${missing[@]}"
fi
