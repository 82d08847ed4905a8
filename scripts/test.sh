#!/usr/bin/env bash
# Set-up, configure, build and run every test; then the Windows build under wine; then the whole
# suite again in its own build folder under AddressSanitizer and UndefinedBehaviorSanitizer
# (clang), where the fuzz harnesses also fuzz for a few seconds each. Usable on a fresh clone.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh

echo "== Tests"
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build --parallel "$(nproc)"
ctest --test-dir build --output-on-failure --parallel "$(nproc)" --timeout 600

# The Windows build: its test programs under wine, and the main job compared with the Linux run.
scripts/test-windows.sh

# Last: the sanitizers' settings below stay in this shell.
echo "== Tests under AddressSanitizer and UndefinedBehaviorSanitizer"
scripts/sanitizers/build.sh build-sanitize
source scripts/sanitizers/env.sh
ctest --test-dir build-sanitize --output-on-failure --parallel "$(nproc)" --timeout 900
