#!/usr/bin/env bash
# Set-up, build, and one coupled simulation of the example corridor on the built-in defaults:
# simhost starts the stand-in VELX server on a free port of the run's own and stops it at the
# end, and every result lands in the output folder. A run that fails exits non-zero.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
# Only what the run needs: simhost, the three libraries it loads and the stand-in VELX server.
cmake --build build --parallel "$(nproc)" \
    --target simhost Mavo_Vissim Vissim2Mavo Vissim2MavoDlg Zolquin
build/bin/simhost examples/hauptstrasse/hauptstrasse.scenario.xml --output out/hauptstrasse "$@"
echo "Results: out/hauptstrasse (report.html to open in a browser; summary.txt, summary.csv, junctions.csv, signals.svg, timeline.csv, protokoll.txt)"
