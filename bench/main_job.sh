#!/usr/bin/env bash
# The main job at scale: 20 controllers for 3600 simulated seconds against the stand-in server,
# driven by simhost. Generates the supply, the configuration and the scenario (twenty copies of
# the example's T junction), runs it, and reports controller-steps per second.
# Usage: bench/main_job.sh [BUILD_DIR] [CONTROLLERS] [SECONDS]
set -euo pipefail
cd "$(dirname "$0")/.."
build="${1:-build}"
count="${2:-20}"
seconds="${3:-3600}"
work="$(mktemp -d)"
trap '[ "${KEEP:-0}" = 1 ] || rm -rf "$work"' EXIT
scenario="$work/corridor"
mkdir -p "$scenario"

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
java ${JAVA_OPTS:-} -Dvelx.port="$port" -jar "$build/bin/Zolquin.jar" > "$work/server.log" 2>&1 &
server=$!
for _ in $(seq 1 100); do grep -q "listening" "$work/server.log" 2>/dev/null && break; sleep 0.1; done

runner=()
if [ "${PROFILE:-0}" = 1 ]; then runner=(perf record -o "$work/perf.data" --); fi
start_ticks=$(awk '{print $16 + $17}' /proc/$$/stat)
"${runner[@]}" "$build/bin/simhost" -DEBUG --console --quiet "$scenario/corridor.scenario.xml" \
    --output "$work/out"
client_ticks=$(( $(awk '{print $16 + $17}' /proc/$$/stat) - start_ticks ))
grep -E "steps:|wall time|controller steps" "$work/out/summary.txt"

ticks=$(getconf CLK_TCK)
read -r -a stat < "/proc/$server/stat"
echo "server CPU: $(( (stat[13] + stat[14]) * 1000 / ticks )) ms"
echo "client CPU (simhost with the three libraries): $(( client_ticks * 1000 / ticks )) ms"
kill "$server"
if [ "${PROFILE:-0}" = 1 ]; then
    perf report -i "$work/perf.data" --sort dso --stdio 2>/dev/null | grep -E "^ +[0-9]" | head -15
fi
