#!/bin/sh
# Usage: check_exports.sh LIBRARY SYMBOL...
# Fails unless LIBRARY exports exactly the given symbols.
lib="$1"
shift
actual=$(nm -D --defined-only "$lib" | awk '{print $3}' | sort | tr '\n' ' ')
expected=$(printf '%s\n' "$@" | sort | tr '\n' ' ')
if [ "$actual" != "$expected" ]; then
    echo "exported:  $actual"
    echo "expected:  $expected"
    exit 1
fi
echo "exports ok: $actual"
