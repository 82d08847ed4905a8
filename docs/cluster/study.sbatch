#!/bin/bash
# A simhost study as a Slurm job array: task N runs line N of the plan. From the folder where the
# plan was made (the tasks start in the folder sbatch was called from):
#
#   simhost --runs 10 --plan --output studies/a scenario.xml > plan.txt
#   sbatch --array=1-10 study.sbatch plan.txt
#   simhost collect studies/a          (once every task has ended: squeue shows none)
#
#SBATCH --job-name=simhost-study
#SBATCH --ntasks=1
#SBATCH --cpus-per-task=2
#SBATCH --output=simhost-study-%A_%a.out
set -eu
plan=${1:?"give the plan file: sbatch --array=1-N study.sbatch plan.txt"}
task=${SLURM_ARRAY_TASK_ID:?"start it as a job array: sbatch --array=1-N"}
line=$(sed -n "${task}p" "$plan")
if [ -z "$line" ]; then
    echo "study.sbatch: $plan has no line $task" >&2
    exit 2
fi
# The plan's lines are shell words, quoted where a name needs it.
eval "exec $line"
