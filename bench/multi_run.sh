#!/usr/bin/env bash
# The simulator's multi-run in simhost: RUNS (50) short runs of the example corridor one after the
# other in one process (simhost --runs N --in-process), with the process's open files, threads
# and resident memory after every run; then a study of STUDY (20) runs in one process against the
# same study in a process per run, one run at a time each, side by side, to show what a process,
# Qt and the VELX server's start cost per run.
#
# Usage: bench/multi_run.sh [BUILD_DIR] [RUNS] [STUDY] [SECONDS]   (SECONDS simulated per run, 60)
#        KEEP=1 keeps the work folder; GROWTH_LIMIT_MB (5) the memory growth after run 2 that counts
#        as flat; WINDOWS=1 lets the core show its windows (on the display, or
#        on Qt's offscreen platform without one) instead of console mode
set -euo pipefail
cd "$(dirname "$0")/.."
build="${1:-build}"
runs="${2:-50}"
study="${3:-20}"
seconds="${4:-60}"
simhost="$build/bin/simhost"
scenario=examples/hauptstrasse/hauptstrasse.scenario.xml
mode=--console
[ "${WINDOWS:-0}" = 1 ] && mode=--quiet
work=$(mktemp -d "${TMPDIR:-/tmp}/multi-run.XXXXXX")
[ "${KEEP:-0}" = 1 ] || trap 'rm -rf "$work"' EXIT

echo "== $runs runs of $seconds s in one process"
"$simhost" -DEBUG "$mode" --runs "$runs" --in-process --duration "$seconds" \
    --output "$work/resources" "$scenario" > "$work/resources.out" 2> "$work/resources.err" || {
    cat "$work/resources.err" >&2
    exit 1
}
# "simhost: after run K the process holds F open files, T threads, M MB resident memory"
awk -v limit="${GROWTH_LIMIT_MB:-5}" '/^simhost: after run / {
        k = $4; f = $8; t = $11; m = $13
        printf "run %3d: %3d open files, %2d threads, %6.1f MB\n", k, f, t, m
        if (k == 2) { f2 = f; t2 = t; m2 = m }
        if (k > 2) {
            if (f != f2 || t != t2) grew = grew sprintf(" run %d: %d files, %d threads;", k, f, t)
            if (m > mmax) mmax = m
        }
        last = k
     }
     END {
        printf "after run 2: %d open files, %d threads, %.1f MB; after run %d: the largest memory %.1f MB (%+.1f MB)\n", f2, t2, m2, last, mmax, mmax - m2
        if (grew != "") { print "GREW:" grew; exit 1 }
        if (mmax - m2 > limit) { print "GREW: memory by more than " limit " MB"; exit 1 }
        print "flat: open files and threads as after run 2, memory within " limit " MB"
     }' "$work/resources.err"

echo "== a study of $study runs of $seconds s: in one process against a process per run"
in_process() {
    "$simhost" -DEBUG "$mode" --runs "$study" --in-process --duration "$seconds" \
        --output "$work/in" "$scenario" > /dev/null 2>&1
}
separate() {
    "$simhost" -DEBUG "$mode" --runs "$study" --jobs 1 --duration "$seconds" \
        --output "$work/apart" "$scenario" > /dev/null 2>&1
}
wall() {
    local start end
    start=$(date +%s.%N)
    "$@"
    end=$(date +%s.%N)
    awk -v s="$start" -v e="$end" 'BEGIN { printf "%.2f", e - s }'
}
# Alternating, twice each, so that a change of the machine's load falls on both.
a1=$(wall in_process)
b1=$(wall separate)
a2=$(wall in_process)
b2=$(wall separate)
cmp -s "$work/in/study.csv" "$work/apart/study.csv" || {
    echo "the two studies differ" >&2
    exit 1
}
awk -v a1="$a1" -v a2="$a2" -v b1="$b1" -v b2="$b2" -v n="$study" 'BEGIN {
    a = (a1 < a2 ? a1 : a2); b = (b1 < b2 ? b1 : b2)
    printf "in one process:    %.2f s, %.2f s (best %.3f s per run)\n", a1, a2, a / n
    printf "a process per run: %.2f s, %.2f s (best %.3f s per run)\n", b1, b2, b / n
    printf "a process per run costs %.3f s more per run: %.2f x the time in one process; the studies are equal\n", (b - a) / n, b / a
}'
