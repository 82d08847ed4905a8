#!/usr/bin/env bash
# The main job at scale: 20 controllers for 3600 simulated seconds against the stand-in server,
# driven by simhost. Generates the supply, the configuration and the scenario (copies of the
# example's T junction), runs it, and reports every figure as a ratio to the floor (a bare
# keep-alive HTTP POST over loopback, build/bin/http_floor) measured first in the same run, so
# that a busy machine cannot fake progress.
#
# Usage: bench/main_job.sh [BUILD_DIR] [CONTROLLERS] [SECONDS]
#        bench/main_job.sh --scale [BUILD_DIR] [SECONDS]   20 controllers for SECONDS (3600), then
#            200 for a tenth of it (the same number of controller steps), and the ratio
#        bench/main_job.sh --memory [BUILD_DIR] [HOURS]   simhost's peak memory for 1 hour and for
#            HOURS (12) of 20 controllers
#        bench/main_job.sh --startup [BUILD_DIR] [STEPS]   the start-up with 250, 500, 1000 and
#            2000 controllers (STARTUP_SIZES="..." for others), each run for STEPS (100000)
#            controller steps for the per-step figures, the exponent k of a fitted start-up ~ N^k,
#            and 2000's start-up as a multiple of 500's
#        KEEP=1 keeps the work folder; PROFILE=1 adds the client's time per library (perf)
set -euo pipefail
cd "$(dirname "$0")/.."
case "${1:-}" in
--*) build_dir="${2:-build}" ;;
*) build_dir="${1:-build}" ;;
esac
if [ ! -x "$build_dir/bin/simhost" ] || [ ! -x "$build_dir/bin/http_floor" ]; then
    echo "main_job: no build in $build_dir (its bin/simhost and bin/http_floor come from" \
        "scripts/test.sh, or cmake and a build)" >&2
    exit 2
fi
if [ "${1:-}" = "--memory" ]; then
    build="${2:-build}"
    hours="${3:-12}"
    one_out=$("$0" "$build" 20 3600)
    echo "$one_out"
    long_out=$("$0" "$build" 20 $((hours * 3600)))
    echo "$long_out"
    one=$(awk '/^simhost peak RSS:/ {print $4}' <<< "$one_out")
    long=$(awk '/^simhost peak RSS:/ {print $4}' <<< "$long_out")
    awk -v one="$one" -v long="$long" -v h="$hours" 'BEGIN { printf "memory: simhost peak RSS %.1f MB for 1 h, %.1f MB for %d h of 20 controllers: %+.2f MB per further hour\n", one, long, h, (long - one) / (h - 1) }'
    exit 0
fi
if [ "${1:-}" = "--startup" ]; then
    build="${2:-build}"
    steps="${3:-100000}"
    table=""
    # STARTUP_SIZES replaces the numbers of controllers (the test of the suite runs small ones).
    for count in ${STARTUP_SIZES:-250 500 1000 2000}; do
        out=$("$0" "$build" "$count" $(( (steps + count - 1) / count )))
        startup=$(sed -n 's/^start-up until the first step: .*simhost \([0-9.]*\) s)$/\1/p' <<< "$out")
        step=$(sed -n 's/^wall per controller step: \([0-9.]*\) us = \([0-9.]*\) x .*/\1 \2/p' <<< "$out")
        rss=$(sed -n 's/^simhost peak RSS: \([0-9.]*\) MB/\1/p' <<< "$out")
        if [ -z "$startup" ] || [ -z "$step" ] || [ -z "$rss" ]; then
            echo "$out"
            echo "startup: the run of $count controllers reported no start-up" >&2
            exit 1
        fi
        table+="$count $startup $step $rss"$'\n'
    done
    awk '
    NF == 5 {
        n[NR] = $1; t[NR] = $2; us[NR] = $3; floor[NR] = $4; rss[NR] = $5; rows = NR
        x = log($1); y = log($2); sx += x; sy += y; sxx += x * x; sxy += x * y
    }
    END {
        printf "%12s %12s %12s %14s %14s\n", "controllers", "start-up s", "step us", "step/floor", "peak RSS MB"
        for (i = 1; i <= rows; i++)
            printf "%12d %12.2f %12.1f %14.2f %14.1f\n", n[i], t[i], us[i], floor[i], rss[i]
        k = (rows * sxy - sx * sy) / (rows * sxx - sx * sx)
        # The largest size against the one a quarter of it (else the smallest).
        base = 1
        for (i = 1; i <= rows; i++)
            if (n[i] * 4 == n[rows]) base = i
        printf "start-up: fitted exponent %.2f (linear is 1); %d controllers %.1f x the start-up of %d (linear is %.0f)\n", k, n[rows], t[rows] / t[base], n[base], n[rows] / n[base]
        printf "memory: %.0f kB per controller at %d, %.0f kB at %d\n", rss[base] * 1024 / n[base], n[base], rss[rows] * 1024 / n[rows], n[rows]
    }' <<< "$table"
    exit 0
fi
if [ "${1:-}" = "--scale" ]; then
    build="${2:-build}"
    seconds="${3:-3600}"
    a_out=$("$0" "$build" 20 "$seconds")
    echo "$a_out"
    b_out=$("$0" "$build" 200 $((seconds / 10)))
    echo "$b_out"
    a=$(awk '/^steps per second:/ {print $4}' <<< "$a_out")
    b=$(awk '/^steps per second:/ {print $4}' <<< "$b_out")
    awk -v a="$a" -v b="$b" 'BEGIN { printf "scale: 200 controllers %.0f steps/s, 20 controllers %.0f steps/s: %.2f of it\n", b, a, b / a }'
    exit 0
fi
build="${1:-build}"
count="${2:-20}"
seconds="${3:-3600}"
work="$(mktemp -d)"
server=""
trap '[ -n "$server" ] && kill "$server" 2>/dev/null; [ "${KEEP:-0}" = 1 ] || rm -rf "$work"' EXIT
scenario="$work/corridor"
mkdir -p "$scenario"

# The floor first, on the machine as it is now.
# Three times, and the slowest by its round trip: the loopback's round trip is bimodal here
# (about 5 us when the scheduler keeps both ends on one core, 60-75 us across cores, which is how
# the coupling's steps run), and a floor from the fast mode would make every ratio below jump by
# an order of magnitude.
floor_runs=$(for _ in 1 2 3; do "$build/bin/http_floor" | grep '^floor '; done)
floor=$(sed 's/.* rtt_median_us=\([0-9.]*\) .*/\1 &/' <<< "$floor_runs" | sort -n | tail -1 | sed 's/^[0-9.]* //')
echo "$floor"
field() { sed -n "s/.* $1=\([0-9.]*\).*/\1/p" <<< "$floor"; }
floor_rtt=$(field rtt_median_us)
floor_client=$(field client_cpu_us)
floor_server=$(field server_cpu_us)

# A free loopback port for a server of this run alone.
port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])' 2>/dev/null || echo 9181)

{
    echo '<?xml version="1.0" encoding="UTF-8"?>'
    echo '<VelxSupply>'
    for i in $(seq 1 "$count"); do
        fnr=$((200 + i))
        cat <<SUPPLY
  <Controller znr="1" fnr="$fnr" name="K$fnr" defaultPlan="1" actuated="true">
    <PartialNode number="1" name="TK1"/>
    <SignalGroup number="1" name="K1"/>
    <SignalGroup number="2" name="K2"/>
    <SignalGroup number="3" name="K3" off="flashing"/>
    <SignalGroup number="21" name="F1" amber="0" redAmber="0"/>
    <Detector number="11" name="D11" signalGroup="1"/>
    <Detector number="21" name="D21" signalGroup="2"/>
    <Detector number="31" name="D31" signalGroup="3"/>
    <Plan number="1" name="SP1" cycle="90" offset="$(( (i * 20) % 90 ))">
      <Green signalGroup="1" start="0" end="50" maxExtension="4"/>
      <Green signalGroup="2" start="0" end="50" maxExtension="4"/>
      <Green signalGroup="3" start="62" end="82" maxExtension="3"/>
      <Green signalGroup="21" start="62" end="76"/>
    </Plan>
    <APValue number="1" name="AP1" value="0"/>
    <PhaseValue number="1" name="Phase" kind="stage"/>
  </Controller>
SUPPLY
    done
    echo '</VelxSupply>'
} > "$scenario/velx_supply.xml"

{
    echo '<?xml version="1.0" encoding="UTF-8"?>'
    echo '<MavoConfig>'
    echo "  <BTSettings>104;;4;60000;0;0;0;;0;0;-1;0;1;0;0;0</BTSettings>"
    echo '  <VELXServerMode>0</VELXServerMode>'
    for i in $(seq 1 "$count"); do
        fnr=$((200 + i))
        echo "  <SignalControl><SCNr>$fnr</SCNr><ZNr>1</ZNr><FNr>$fnr</FNr><RelKnoten>0</RelKnoten>"
        echo "    <VELXServerIP>127.0.0.1</VELXServerIP><VELXServerPort>$port</VELXServerPort>"
        echo "    <VELXServer>javaw -Dvelx.port=$port -jar $PWD/$build/bin/Zolquin.jar</VELXServer></SignalControl>"
    done
    echo '</MavoConfig>'
} > "$scenario/corridor.xml"

{
    echo '<?xml version="1.0" encoding="UTF-8"?>'
    echo "<SimhostScenario name=\"corridor$count\" duration=\"$seconds\" stepsPerSecond=\"1\" startDate=\"20240514\" startTime=\"07:00:00\" seed=\"7\">"
    for i in $(seq 1 "$count"); do
        fnr=$((200 + i))
        cat <<SCENARIO
  <Controller number="$fnr" name="K$fnr" config="corridor.xml" cycleTime="90">
    <SignalGroup number="1" name="K1" minGreen="5" minRed="2" amber="3" redAmber="1"/>
    <SignalGroup number="2" name="K2" minGreen="5" minRed="2" amber="3" redAmber="1"/>
    <SignalGroup number="3" name="K3" minGreen="5" minRed="2" amber="3" redAmber="1"/>
    <SignalGroup number="21" name="F1" minGreen="5" minRed="2" amber="0" redAmber="0"/>
    <Detector number="11" name="D11" signalGroup="1" position="30" length="2"/>
    <Detector number="21" name="D21" signalGroup="2" position="30" length="2"/>
    <Detector number="31" name="D31" signalGroup="3" position="25" length="2"/>
    <Approach signalGroup="1" vehiclesPerHour="680" saturationFlow="1850" length="250"/>
    <Approach signalGroup="2" vehiclesPerHour="620" saturationFlow="1850" length="300"/>
    <Approach signalGroup="3" vehiclesPerHour="230" saturationFlow="1700" length="200"/>
  </Controller>
SCENARIO
    done
    echo '</SimhostScenario>'
} > "$scenario/corridor.scenario.xml"

# The server is started here and left running by the coupling (panel option off), so that its
# CPU time can be read afterwards.
now() { date +%s.%N; }
ticks=$(getconf CLK_TCK)
server_ms() { local stat; read -r -a stat < "/proc/$server/stat"; echo $(( (stat[13] + stat[14]) * 1000 / ticks )); }
server_from=$(now)
java ${JAVA_OPTS:-} -Dvelx.port="$port" -jar "$build/bin/Zolquin.jar" > "$work/server.log" 2>&1 &
server=$!
for _ in $(seq 1 300); do grep -q "listening" "$work/server.log" 2>/dev/null && break; sleep 0.02; done
server_ready=$(now)
server_before=$(server_ms)

runner=()
if [ "${PROFILE:-0}" = 1 ]; then runner=(perf record -g -o "$work/perf.data" --); fi
# simhost's CPU and peak memory from the kernel's account of the child (GNU time).
/usr/bin/time -f "%U %S %M" -o "$work/time.txt" "${runner[@]}" "$build/bin/simhost" -DEBUG \
    --console --quiet "$scenario/corridor.scenario.xml" --output "$work/out"
server_cpu=$(( $(server_ms) - server_before ))
kill "$server"
server=""
read -r user sys rss < "$work/time.txt"
summary="$work/out/summary.txt"
grep -E "^(steps|wall time|first step|controller steps):" "$summary"

steps=$(sed -n 's/^controller steps: *\([0-9]*\).*/\1/p' "$summary")
wall=$(sed -n 's/^wall time: *\([0-9.]*\) s/\1/p' "$summary")
first=$(sed -n 's/^first step: *\([0-9.]*\) s after.*/\1/p' "$summary")
stepping=$(sed -n 's/.*the steps took \([0-9.]*\) s/\1/p' "$summary")
awk -v steps="$steps" -v wall="$wall" -v first="$first" -v stepping="$stepping" \
    -v user="$user" -v sys="$sys" -v rss="$rss" -v server_cpu="$server_cpu" \
    -v server_start="$(awk -v a="$server_from" -v b="$server_ready" 'BEGIN { print b - a }')" \
    -v rtt="$floor_rtt" -v fclient="$floor_client" -v fserver="$floor_server" -v count="$count" '
BEGIN {
    if (stepping == "") stepping = wall
    per_step = stepping * 1e6 / steps
    client = (user + sys) * 1e6 / steps
    server = server_cpu * 1e3 / steps
    printf "controllers: %d, controller steps: %d\n", count, steps
    printf "floor: round trip %.1f us, client CPU %.1f us, server CPU %.1f us\n", rtt, fclient, fserver
    printf "steps per second: %.0f\n", steps / stepping
    printf "wall per controller step: %.1f us = %.2f x the floor round trip\n", per_step, per_step / rtt
    printf "client CPU per controller step: %.1f us = %.2f x the floor client CPU\n", client, client / fclient
    printf "server CPU per controller step: %.1f us = %.2f x the floor server CPU\n", server, server / fserver
    printf "server CPU: %d ms\n", server_cpu
    if (first != "")
        printf "start-up until the first step: %.2f s (server %.2f s, simhost %.2f s)\n", server_start + first, server_start, first
    else
        printf "start-up until the first step: not reported (server %.2f s)\n", server_start
    printf "simhost peak RSS: %.1f MB\n", rss / 1024
}'
if [ "${PROFILE:-0}" = 1 ]; then
    perf report -i "$work/perf.data" --no-children --sort dso --stdio 2>/dev/null | grep -E "^ +[0-9]" | head -15
fi
