#!/bin/sh
# Runs line N (counted from 1) of a plan that "simhost --runs R --plan" wrote, in the folder the
# plan was made in: run-plan-line.sh N plan.txt. For job engines that start a program with
# arguments, such as HTCondor (study.sub).
set -eu
if [ $# -ne 2 ]; then
    echo "usage: run-plan-line.sh N PLAN" >&2
    exit 2
fi
line=$(sed -n "${1}p" "$2")
if [ -z "$line" ]; then
    echo "run-plan-line.sh: $2 has no line $1" >&2
    exit 2
fi
# The plan's lines are shell words, quoted where a name needs it.
eval "exec $line"
