#!/usr/bin/env bash
# Set-up, configure, build and run every test. Usable on a fresh clone.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build --parallel "$(nproc)"
ctest --test-dir build --output-on-failure --parallel "$(nproc)" --timeout 600

# The Windows build: its test programs under wine, and the main job compared with the Linux run.
scripts/test-windows.sh
