#!/usr/bin/env bash
# Usage: main_job.sh LINUX_BIN WINDOWS_BIN [SECONDS]
#
# The main job on both builds: the example corridor, run by the Linux simhost and by simhost.exe
# under wine (WINEPREFIX and the rest of wine's environment come from the caller), each against a
# stand-in VELX server of its own started here on Linux on a free loopback port. The core finds
# the server running; the configuration names the server's data directory as the server sees it
# (a Linux path), since the simulator's side speaks in Windows paths. Both runs must succeed and
# give the same signal timeline for the same seed.
set -euo pipefail
LINUX_BIN=$1
WINDOWS_BIN=$2
SECONDS_TO_RUN=${3:-3600}
ROOT=$(cd "$(dirname "$0")/../.." && pwd)
WORK=$(mktemp -d "${TMPDIR:-/tmp}/mavo-main-job-XXXXXX")
SERVER_PID=""

stop_server() {
    if [ -n "$SERVER_PID" ]; then
        kill "$SERVER_PID" 2>/dev/null || true
        wait "$SERVER_PID" 2>/dev/null || true
        SERVER_PID=""
    fi
}
trap 'stop_server; rm -rf "$WORK"' EXIT

fail() {
    echo "main_job: $*" >&2
    exit 1
}

# Prepares WORK/NAME/hauptstrasse with a server of its own; prints nothing, sets SERVER_PID.
prepare() {
    local name=$1 scenario=$WORK/$1/hauptstrasse
    mkdir -p "$WORK/$name"
    cp -r "$ROOT/examples/hauptstrasse" "$scenario"
    java -XX:TieredStopAtLevel=1 -XX:+UseSerialGC -Dvelx.port=0 -Dvelx.datadir="$scenario" \
        -jar "$LINUX_BIN/Zolquin.jar" >"$WORK/$name/server.log" 2>&1 </dev/null &
    SERVER_PID=$!
    local port="" i
    for ((i = 0; i < 300; i++)); do
        port=$(sed -n 's/.*listening on 127\.0\.0\.1:\([0-9][0-9]*\).*/\1/p' "$WORK/$name/server.log")
        [ -n "$port" ] && break
        kill -0 "$SERVER_PID" 2>/dev/null || break
        sleep 0.1
    done
    [ -n "$port" ] || fail "the VELX server did not start: $(cat "$WORK/$name/server.log")"
    # The server on that port, its data directory as it sees it, and a server command that
    # names no archive, so that a core not reaching it cannot start one of its own.
    local config
    for config in "$scenario/k101.xml" "$scenario/k102.xml"; do
        grep -q "<VELXServerPort>9081</VELXServerPort>" "$config" || fail "$config: no port 9081"
        sed -i -e "s|<VELXServerPort>9081</VELXServerPort>|<VELXServerPort>$port</VELXServerPort>|" \
            -e "s|<VELXServer></VELXServer>|<VELXServer>java -jar none/Zolquin.jar</VELXServer>|" \
            -e "s|</Zentrale>|<DataDir>$scenario</DataDir></Zentrale>|" "$config"
    done
}

# The outputs that must agree, and the run's own verdict.
check_run() {
    local name=$1 code=$2 out=$WORK/$1/out
    if [ "$code" -ne 0 ] || ! grep -q "errors: none" "$out/summary.txt" 2>/dev/null; then
        echo "--- $name: exit code $code; simhost:" >&2
        cat "$WORK/$name/simhost.log" >&2 || true
        echo "--- summary:" >&2
        cat "$out/summary.txt" >&2 || true
        echo "--- server:" >&2
        tail -20 "$WORK/$name/server.log" >&2 || true
        fail "the $name run failed"
    fi
    grep -q "steps: *$SECONDS_TO_RUN of $SECONDS_TO_RUN" "$out/summary.txt" ||
        fail "$name: not every step ran: $(cat "$out/summary.txt")"
}

started=$SECONDS
prepare linux
code=0
"$LINUX_BIN/simhost" -DEBUG --console --quiet --duration "$SECONDS_TO_RUN" \
    --output "$WORK/linux/out" "$WORK/linux/hauptstrasse/hauptstrasse.scenario.xml" \
    >"$WORK/linux/simhost.log" 2>&1 || code=$?
stop_server
check_run linux "$code"
linux_time=$((SECONDS - started))

started=$SECONDS
prepare windows
code=0
wine "$WINDOWS_BIN/simhost.exe" -DEBUG --console --quiet --duration "$SECONDS_TO_RUN" \
    --output "$(winepath -w "$WORK/windows/out")" \
    "$(winepath -w "$WORK/windows/hauptstrasse/hauptstrasse.scenario.xml")" \
    >"$WORK/windows/simhost.log" 2>&1 || code=$?
stop_server
check_run windows "$code"
windows_time=$((SECONDS - started))

if ! diff -u "$WORK/linux/out/timeline.csv" "$WORK/windows/out/timeline.csv" >"$WORK/diff.txt"; then
    head -40 "$WORK/diff.txt" >&2
    fail "the signal timelines of the Linux and the Windows run differ"
fi
# The simulator's editor on a scenario in a folder with a non-ASCII name: simhost.exe finds the
# scenario, the configuration library reads the controller's file beside it.
edit_dir="$WORK/edit/Kreuzung Süd"
mkdir -p "$edit_dir"
cp -r "$ROOT/examples/hauptstrasse/." "$edit_dir"
code=0
wine "$WINDOWS_BIN/simhost.exe" edit --dialog none --write \
    "$(winepath -w "$edit_dir/hauptstrasse.scenario.xml")" 101 \
    >"$WORK/edit/edit.log" 2>&1 || code=$?
if [ "$code" -ne 0 ] || ! grep -q "configuration file read: yes" "$WORK/edit/edit.log" ||
    ! grep -q "scenario unchanged: .*Kreuzung Süd" "$WORK/edit/edit.log"; then
    cat "$WORK/edit/edit.log" >&2
    fail "simhost.exe edit in a non-ASCII folder: exit code $code"
fi

# The simulator's multi-run on both builds: four runs one after the other in one process, the core
# freed and loaded again for every run (the Qt DLLs it pulls in with it on Windows). Each run's
# timeline is the same on both, and from run 2 on the process holds no more handles or threads and
# hardly more memory.
multi_run() {
    local name=$1 code=0
    shift
    prepare "$name"
    "$@" -DEBUG --console --runs 4 --in-process --duration 120 \
        --output "$(out_path "$WORK/$name/study")" \
        "$(out_path "$WORK/$name/hauptstrasse/hauptstrasse.scenario.xml")" \
        >"$WORK/$name/simhost.log" 2>&1 || code=$?
    stop_server
    if [ "$code" -ne 0 ]; then
        cat "$WORK/$name/simhost.log" >&2
        fail "the $name multi-run failed with exit code $code"
    fi
    # "simhost: after run K the process holds F open files, T threads, M MB resident memory"
    awk '/^simhost: after run / {
            k = $4; f[k] = $8; t[k] = $11; m[k] = $13
         }
         END {
            for (k = 3; k <= 4; k++)
                if (f[k] > f[2] || t[k] > t[2] || m[k] - m[2] > 5) {
                    printf "after run %d: %d open files, %d threads, %.1f MB; after run 2: %d, %d, %.1f MB\n", k, f[k], t[k], m[k], f[2], t[2], m[2]
                    exit 1
                }
            printf "%s open files, %s threads, %.1f -> %.1f MB after runs 2 to 4\n", f[2], t[2], m[2], m[4]
         }' "$WORK/$name/simhost.log" >"$WORK/$name/held.txt" || {
        cat "$WORK/$name/simhost.log" >&2
        fail "$name: the process grew from run to run: $(cat "$WORK/$name/held.txt")"
    }
}
out_path() { echo "$1"; }
multi_run multi-linux "$LINUX_BIN/simhost"
out_path() { winepath -w "$1"; }
multi_run multi-windows wine "$WINDOWS_BIN/simhost.exe"
for k in 1 2 3 4; do
    run=run-00$k
    cmp -s "$WORK/multi-linux/study/$run/timeline.csv" "$WORK/multi-windows/study/$run/timeline.csv" ||
        fail "multi-run: the timelines of $run differ between Linux and Windows"
done
echo "main_job: four runs in one process, the same timelines on both; Linux:" \
    "$(cat "$WORK/multi-linux/held.txt"); Windows: $(cat "$WORK/multi-windows/held.txt")"

changes=$(($(wc -l <"$WORK/linux/out/timeline.csv") - 1))
echo "main_job: $SECONDS_TO_RUN s of the corridor on Linux (${linux_time} s) and under wine" \
    "(${windows_time} s): the same $changes signal changes"
