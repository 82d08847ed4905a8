#!/usr/bin/env bash
# Installs every system package the project needs on a fresh Debian machine.
# Idempotent: only missing packages are installed, and `apt-get update` runs at most once.
set -euo pipefail

PACKAGES=(
    cmake ninja-build g++ make pkg-config
    qt6-base-dev gettext
    clang-format
    clang libclang-rt-dev llvm
    libicu-dev
    libpugixml-dev libcurl4-openssl-dev libboost-dev
    libcpp-httplib-dev
    googletest libgtest-dev libgmock-dev
    libbenchmark-dev
    openjdk-17-jdk-headless
    xvfb xauth x11-utils
    slurm-wlm munge
    libjs-chart.js chromium
    time python3
)

missing=()
for p in "${PACKAGES[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$p")
    fi
done

if ((${#missing[@]})); then
    sudo=""
    if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi
    echo "setup: installing ${missing[*]}"
    $sudo apt-get update
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y --no-install-recommends "${missing[@]}"
else
    echo "setup: all packages present"
fi
