#!/bin/bash
# A Slurm cluster of one node on this machine, to try a study's job array as on a real cluster:
# munge and Slurm's controller and node daemon with a configuration, keys, state and logs of
# their own in DIR, on free ports, so that nothing of the system's own set-up is touched.
#
#   scripts/slurm-local.sh start DIR   starts it (Debian's slurm-wlm and munge must be installed)
#   scripts/slurm-local.sh stop DIR    stops it and leaves DIR's logs
#   scripts/slurm-local.sh env DIR     prints the variable the Slurm commands need:
#                                        eval "$(scripts/slurm-local.sh env DIR)"; sinfo
set -euo pipefail

usage() {
    echo "usage: $0 start|stop|env DIR" >&2
    exit 2
}
[ $# -eq 2 ] || usage
action=$1
case "$action" in
start) mkdir -p "$2" ;;
stop | env)
    if [ ! -d "$2" ]; then
        echo "slurm-local: no cluster in $2" >&2
        [ "$action" = stop ] && exit 0
        exit 1
    fi
    ;;
*) usage ;;
esac
dir=$(cd "$2" && pwd)

# Waits up to 30 s for a condition (a command), saying what it waited for when it gives up.
wait_for() {
    local what=$1
    shift
    for _ in $(seq 1 300); do
        if "$@" >/dev/null 2>&1; then return 0; fi
        sleep 0.1
    done
    echo "slurm-local: $what did not come up within 30 s; see the logs in $dir" >&2
    return 1
}

free_port() {
    python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}

stop_pid_file() {
    local file=$1
    [ -f "$file" ] || return 0
    local pid
    pid=$(cat "$file")
    if [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null; then
        kill "$pid" 2>/dev/null || true
        for _ in $(seq 1 100); do
            kill -0 "$pid" 2>/dev/null || break
            sleep 0.1
        done
        kill -9 "$pid" 2>/dev/null || true
    fi
    rm -f "$file"
}

case "$action" in
start)
    for program in munged slurmctld slurmd sbatch; do
        command -v "$program" >/dev/null || [ -x "/usr/sbin/$program" ] || {
            echo "slurm-local: $program is missing: apt-get install slurm-wlm munge" >&2
            exit 1
        }
    done
    if [ -f "$dir/slurmctld.pid" ] && kill -0 "$(cat "$dir/slurmctld.pid")" 2>/dev/null; then
        echo "slurm-local: a cluster runs in $dir already" >&2
        exit 1
    fi
    mkdir -p "$dir/state" "$dir/spool" "$dir/munge"
    chmod 700 "$dir/munge"
    node=$(hostname -s)
    cpus=$(nproc)
    memory=$(awk '/MemTotal/ { print int($2 / 1024) }' /proc/meminfo)
    user=$(id -un)
    if [ ! -f "$dir/munge/munge.key" ]; then
        dd if=/dev/urandom of="$dir/munge/munge.key" bs=1024 count=1 status=none
        chmod 400 "$dir/munge/munge.key"
    fi
    /usr/sbin/munged --key-file="$dir/munge/munge.key" --socket="$dir/munge/munge.socket" \
        --pid-file="$dir/munge/munged.pid" --log-file="$dir/munge/munged.log" \
        --seed-file="$dir/munge/munged.seed" --force
    wait_for "munged" test -S "$dir/munge/munge.socket"
    cat >"$dir/slurm.conf" <<EOF
# Written by scripts/slurm-local.sh: one node, this machine.
ClusterName=simhost-local
SlurmctldHost=$node(127.0.0.1)
SlurmUser=$user
SlurmdUser=$user
SlurmctldPort=$(free_port)
SlurmdPort=$(free_port)
AuthType=auth/munge
AuthInfo=socket=$dir/munge/munge.socket
CredType=cred/munge
StateSaveLocation=$dir/state
SlurmdSpoolDir=$dir/spool
SlurmctldPidFile=$dir/slurmctld.pid
SlurmdPidFile=$dir/slurmd.pid
SlurmctldLogFile=$dir/slurmctld.log
SlurmdLogFile=$dir/slurmd.log
ProctrackType=proctrack/linuxproc
TaskPlugin=task/none
JobAcctGatherType=jobacct_gather/none
AccountingStorageType=accounting_storage/none
SchedulerType=sched/backfill
SelectType=select/cons_tres
SelectTypeParameters=CR_Core
MpiDefault=none
ReturnToService=2
NodeName=$node NodeAddr=127.0.0.1 CPUs=$cpus RealMemory=$memory State=UNKNOWN
PartitionName=main Nodes=$node Default=YES MaxTime=INFINITE State=UP
EOF
    export SLURM_CONF="$dir/slurm.conf"
    /usr/sbin/slurmctld -f "$SLURM_CONF"
    wait_for "slurmctld" scontrol ping
    /usr/sbin/slurmd -f "$SLURM_CONF"
    wait_for "the node" bash -c "sinfo -h -N -o '%T' | grep -qE '^(idle|mixed|allocated)'"
    echo "slurm-local: a cluster of one node ($node, $cpus CPUs) runs; its configuration is" \
        "$SLURM_CONF"
    ;;
stop)
    stop_pid_file "$dir/slurmd.pid"
    stop_pid_file "$dir/slurmctld.pid"
    stop_pid_file "$dir/munge/munged.pid"
    rm -f "$dir/munge/munge.socket" "$dir/munge/munge.socket.lock"
    ;;
env)
    echo "export SLURM_CONF=$(printf '%q' "$dir/slurm.conf")"
    ;;
*)
    usage
    ;;
esac
