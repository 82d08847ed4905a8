#!/usr/bin/env bash
# Set-up, a check of the sources' format, configure, build and run every test; then the Windows
# build under wine; then the whole suite again in its own build folder under AddressSanitizer and
# UndefinedBehaviorSanitizer (clang), where the fuzz harnesses also fuzz for a few seconds each.
# Usable on a fresh clone.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh

echo "== Format"
# Every C++ source of the project as .clang-format has it (clang-format -i FILE mends one).
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
    git ls-files -z -- '*.cpp' '*.h'
else
    find . \( -path './build*' -o -path './out' \) -prune -o \( -name '*.cpp' -o -name '*.h' \) \
        -type f -print0
fi | xargs -0 clang-format --dry-run --Werror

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
