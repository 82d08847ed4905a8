#!/usr/bin/env bash
# Fuzzes every harness of fuzz/ for SECONDS (default 60) each, with AddressSanitizer and
# UndefinedBehaviorSanitizer, in the sanitizer build folder. Each harness starts from its seed
# corpus (fuzz/corpus/<name>) and keeps what it finds in build-sanitize/fuzz/found/<name>, where
# crashing inputs land as well. Exits non-zero when a harness found a fault.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-60}"

scripts/setup.sh
scripts/sanitizers/build.sh build-sanitize
source scripts/sanitizers/env.sh
export QT_QPA_PLATFORM=offscreen

failed=()
# Fuzzes one libFuzzer program from its seeds; what it finds is kept in found/<name>.
run_fuzzer() {
    local name=$1 program=$2 seeds=$3
    local found="build-sanitize/fuzz/found/$name"
    mkdir -p "$found"
    echo "== $(basename "$program"): $seconds s"
    if ! "$program" -max_total_time="$seconds" -timeout=20 -print_final_stats=1 \
        -artifact_prefix="$found/" "$found" "$seeds"; then
        failed+=("$name")
    fi
}
for corpus in fuzz/corpus/*/; do
    name="$(basename "$corpus")"
    run_fuzzer "$name" "build-sanitize/bin/fuzz_$name" "$corpus"
done
# The scenario editing of "simhost edit --write" has its own harness and seeds.
run_fuzzer simhost_edit build-sanitize/bin/simhost_edit_libfuzzer fuzz/seeds
# The stand-in VELX server reads HTTP and run payloads itself; its harness is a Java program.
found="build-sanitize/fuzz/found/velx_server"
echo "== velx_server: $seconds s"
if ! java -cp build-sanitize/bin/Zolquin.jar:build-sanitize/bin/velx_server_fuzz.jar \
    velx.server.VelxFuzz --seconds "$seconds" --found "$found" velx_server/fuzz/seeds; then
    failed+=("velx_server")
fi
if ((${#failed[@]})); then
    echo "fuzz: faults found by ${failed[*]}; the inputs are in build-sanitize/fuzz/found/" >&2
    exit 1
fi
echo "fuzz: no faults found"
