#!/usr/bin/env bash
# Set-up, build, and one coupled simulation of the example corridor on the built-in defaults:
# the core starts the stand-in VELX server itself, and every result lands in the output folder.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build --parallel "$(nproc)"
build/bin/simhost examples/hauptstrasse/hauptstrasse.scenario.xml --output out/hauptstrasse "$@"
echo "Results: out/hauptstrasse (signals.svg, timeline.csv, summary.txt, protokoll.txt)"
