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
    'simhost/g.cpp|#include "panel/VissimBT.h"' \
    'core/h.cpp|  #  include "panel/VissimBT.h"' \
    'core/i.cpp|#include<QWidget>' \
    'core/j.cpp|#include "../panel/VissimBT.h"' \
    'panel/k.cpp|#include "./core/VissimSC.h"' \
    'tests/l.cpp|#include "../core/VissimSC.h"' \
    'newlib/m.cpp|#include "support/StringUtils.h"' \
    'n.cpp|int n;' \
    'core/sub/o.cpp|#include "panel/VissimBT.h"' \
    'platform/p.cpp|#include "simhost/Options.h"'; do
    file=${c%%|*}
    rm -rf "${work:?}"/*
    mkdir -p "$work/$(dirname "$file")"
    echo "${c#*|}" >"$work/$file"
    if bash "$script" "$work" 2>/dev/null; then
        echo "not caught: $file: ${c#*|}" >&2
        faults=$((faults + 1))
    fi
done
# In a git work tree a file not yet added counts too; an ignored one does not.
rm -rf "${work:?}"/*
mkdir -p "$work/core"
(
    cd "$work"
    git init -q .
    echo '/build/' >.gitignore
    echo '#include "server_client/StgMavoDM.h"' >core/tracked.cpp
    git add .gitignore core/tracked.cpp
)
bash "$script" "$work" >/dev/null || {
    echo "refused a clean work tree" >&2
    faults=$((faults + 1))
}
mkdir -p "$work/build/core"
echo '#include "panel/VissimBT.h"' >"$work/build/core/ignored.cpp"
bash "$script" "$work" >/dev/null 2>&1 || {
    echo "an ignored file counted" >&2
    faults=$((faults + 1))
}
echo '#include "panel/VissimBT.h"' >"$work/core/untracked.cpp"
if bash "$script" "$work" 2>/dev/null; then
    echo "not caught: an untracked core/untracked.cpp" >&2
    faults=$((faults + 1))
fi
exit $((faults > 0))
