#!/usr/bin/env bash
# The layer check passes on the sources and catches each kind of include it is there to stop.
set -euo pipefail
script="$1/scripts/check-layers.sh"
bash "$script" "$1"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
faults=0
for c in 'core/a.cpp|#include "panel/VissimBT.h"' \
    'core/b.cpp|#include <QWidget>' \
    'core/c.h|#include "support/MessageDlg.h"' \
    'server_client/d.cpp|#include "core/VissimSC.h"' \
    'support/e.cpp|#include <unistd.h>' \
    'config_gui/f.cpp|#include "simhost/Options.h"' \
    'simhost/g.cpp|#include "panel/VissimBT.h"'; do
    file=${c%%|*}
    rm -rf "${work:?}"/*
    mkdir -p "$work/$(dirname "$file")"
    echo "${c#*|}" >"$work/$file"
    if bash "$script" "$work" 2>/dev/null; then
        echo "not caught: $file: ${c#*|}" >&2
        faults=$((faults + 1))
    fi
done
exit $((faults > 0))
