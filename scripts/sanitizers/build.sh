#!/usr/bin/env bash
# Configures and builds the sanitizer build folder (default build-sanitize): clang with
# AddressSanitizer, UndefinedBehaviorSanitizer and coverage for the fuzz harnesses, which are
# libFuzzer programs there. Light optimization keeps the build and the tests quick.
set -euo pipefail
cd "$(dirname "$0")/../.."
dir="${1:-build-sanitize}"
flags="-O1 -gline-tables-only"
CC=clang CXX=clang++ cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Debug \
    -DCMAKE_C_FLAGS_DEBUG="$flags" -DCMAKE_CXX_FLAGS_DEBUG="$flags" -DMAVO_SANITIZE=ON
cmake --build "$dir" --parallel "$(nproc)"
