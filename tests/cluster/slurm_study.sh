#!/bin/bash
# A study on a real Slurm: a cluster of one node on this machine (scripts/slurm-local.sh), the
# plan of a study as a job array (docs/cluster/study.sbatch), collected; the result is the same
# study that --runs makes, figure for figure. The plan names its files as they were given.
#   slurm_study.sh SIMHOST SOURCE_DIR
set -euo pipefail
simhost=$1
source_dir=$2
work=$(mktemp -d "${TMPDIR:-/tmp}/slurm-study.XXXXXX")
cluster=$work/cluster
cleanup() {
    "$source_dir/scripts/slurm-local.sh" stop "$cluster" || true
    rm -rf "$work"
}
trap cleanup EXIT
fail() {
    echo "slurm_study: $*" >&2
    for log in "$cluster"/slurmctld.log "$cluster"/slurmd.log "$work"/simhost-study-*.out; do
        [ -f "$log" ] && { echo "--- $log" >&2; tail -n 20 "$log" >&2; }
    done
    exit 1
}

"$source_dir/scripts/slurm-local.sh" start "$cluster" || fail "the cluster did not start"
eval "$("$source_dir/scripts/slurm-local.sh" env "$cluster")"

cd "$work"
cp -r "$source_dir/examples/hauptstrasse" .
cp "$source_dir/docs/cluster/study.sbatch" .
"$simhost" -DEBUG --console --runs 3 --duration 120 --plan --output studies/planned \
    hauptstrasse/hauptstrasse.scenario.xml >plan.txt 2>plan.err || fail "no plan: $(cat plan.err)"
[ "$(wc -l <plan.txt)" -eq 3 ] || fail "the plan has not 3 lines: $(cat plan.txt)"
grep -q -- " --output studies/planned/run-002 hauptstrasse/hauptstrasse.scenario.xml\$" plan.txt ||
    fail "the plan does not name the files as given: $(cat plan.txt)"

timeout 600 sbatch --wait --array=1-3 study.sbatch plan.txt >sbatch.out 2>&1 ||
    fail "the job array failed: $(cat sbatch.out)"
"$simhost" collect studies/planned >collect.out 2>&1 || fail "collect failed: $(cat collect.out)"
grep -q "3 of 3 runs complete\|complete: 3" studies/planned/study.txt ||
    fail "not every run completed: $(head -n 5 studies/planned/study.txt)"

"$simhost" -DEBUG --console --runs 3 --duration 120 --output studies/direct \
    hauptstrasse/hauptstrasse.scenario.xml >direct.out 2>&1 || fail "--runs failed: $(cat direct.out)"
cmp studies/planned/study.csv studies/direct/study.csv ||
    fail "the job array's study differs from --runs"
echo "slurm_study: 3 runs as a Slurm job array, collected: the same study as --runs 3"
