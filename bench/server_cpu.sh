#!/usr/bin/env bash
# CPU of the stand-in VELX server per controller step over whole runs of the main job (start-up,
# JIT compilers, GC and every other thread included), beside the floor's server CPU per round
# trip that the main job measures just before each run, and the ratio of the two. The machine may be busy: only
# the ratio compares runs made at different times.
# Usage: bench/server_cpu.sh [BUILD_DIR] [CONTROLLERS] [SECONDS] [RUNS]
set -euo pipefail
cd "$(dirname "$0")/.."
build="${1:-build}"
count="${2:-20}"
seconds="${3:-3600}"
runs="${4:-3}"
for _ in $(seq 1 "$runs"); do
    out=$(bench/main_job.sh "$build" "$count" "$seconds")
    floor=$(sed -n 's/^floor: .*server CPU \([0-9.]*\) us$/\1/p' <<< "$out")
    cpu=$(sed -n 's/^server CPU: \([0-9]*\) ms/\1/p' <<< "$out")
    steps=$(sed -n 's/^controller steps: *\([0-9]*\).*/\1/p' <<< "$out")
    awk -v cpu="$cpu" -v steps="$steps" -v floor="$floor" 'BEGIN {
        us = cpu * 1000 / steps
        printf "server CPU per controller step: %.1f us; floor server CPU per round trip: %.1f us; ratio %.2f\n", us, floor, us / floor
    }'
done
